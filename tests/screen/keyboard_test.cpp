// The keyboard: typeahead, INKEY with and without waiting, NEXTKEY, LASTKEY, KEYBOARD,
// SETKEY bindings and SET CANCEL.
#include <gtest/gtest.h>

#include "host/error/error.h"
#include "host/screen/keyboard.h"
#include "host/screen/keys.h"
#include "host/screen/settings.h"
#include "screen_fixture.h"

namespace screen_test {
namespace {

using namespace host::screen;
using host::Item;

// Keys stuffed with keyboard() are taken before keys still waiting in the back end's script.
TEST_F(ScreenTest, InkeyTakesStuffedKeysBeforeTheKeyboardAndRemembersTheLast) {
  backend.pushKeys({key::kF2, 'x'});
  keyboard("ab");
  EXPECT_EQ(nextKey(), 'a');
  EXPECT_EQ(inkey(), 'a');
  EXPECT_EQ(inkey(), 'b');
  EXPECT_EQ(lastKey(), 'b');
  EXPECT_EQ(nextKey(), key::kF2);  // peeking moves the key into the typeahead
  EXPECT_EQ(backend.pendingKeys(), 1u);
  // A zero wait blocks with no time limit but returns at once here, because a key is already
  // pending.
  EXPECT_EQ(inkey(0), key::kF2);
  EXPECT_EQ(inkey(0.5), 'x');
  // With nothing pending, inkey() without a wait answers 0 at once.
  EXPECT_EQ(inkey(), 0);
  EXPECT_EQ(lastKey(), 'x');  // no key does not change LASTKEY()
}

TEST_F(ScreenTest, TimedWaitsPassVirtualTimeAndEndlessWaitsEndTheScript) {
  // Each timed wait that finds no key advances the virtual clock by its whole timeout: 0.2 + 0.2 =
  // 0.4.
  EXPECT_EQ(inkey(0.2), 0);
  EXPECT_EQ(inkey(0.2), 0);
  EXPECT_DOUBLE_EQ(backend.virtualSeconds(), 0.4);
  // An endless wait with no keys left and no idle hook throws instead of blocking.
  EXPECT_THROW(inkey(0), KeyScriptExhausted);
  int calls = 0;
  backend.setIdleHook([&](HeadlessBackend& b) {
    // The hook adds a key only on its first call. The second endless wait calls it again, gets
    // nothing and throws, so it runs twice.
    if (++calls == 1) b.pushKey(key::kEsc);
  });
  EXPECT_EQ(inkey(0), key::kEsc);
  EXPECT_THROW(inkey(0), KeyScriptExhausted);
  EXPECT_EQ(calls, 2);
}

TEST_F(ScreenTest, KeyboardReplacesTheTypeaheadAndRespectsItsSize) {
  keyboard("abc");
  // keyboard() replaces the typeahead rather than adding to it, so "abc" is gone.
  keyboard("xy");
  EXPECT_EQ(inkey(), 'x');
  set(kSetTypeahead, Item::integer(3));
  // With the typeahead limited to three, only "123" fit, and the pushed Alt-X finds the buffer
  // full, so the fourth inkey answers 0.
  keyboard("12345");
  pushKeys({key::kAltX});
  EXPECT_EQ(inkey(), '1');
  EXPECT_EQ(inkey(), '2');
  EXPECT_EQ(inkey(), '3');
  EXPECT_EQ(inkey(), 0);
  clearTypeahead();
  pushKeys({key::kAltX, key::kShiftTab});
  EXPECT_EQ(inkey(), key::kAltX);
  EXPECT_EQ(inkey(), key::kShiftTab);
}

TEST_F(ScreenTest, SetKeyBindsBlocksThatRunWithTheReadVariable) {
  std::vector<std::string> seen;
  Item block = Item::block([&](host::Args a) {
    // A bound block receives three arguments, and the third is the name set by setReadVar.
    seen.push_back(a.size() == 3 ? a[2].textCopy() : "?");
    return Item();
  });
  // setKey answers the previous binding: nil for a key not yet bound. With no block given, it
  // answers the current binding and leaves it in place.
  EXPECT_TRUE(setKey(key::kAltX, block).isNil());
  EXPECT_TRUE(setKey(key::kAltX).sameRef(block));
  setReadVar("nChoice");
  EXPECT_TRUE(runKeyBinding(key::kAltX));
  EXPECT_FALSE(runKeyBinding(key::kAltB));
  // Binding nil removes the key and answers the block it had.
  EXPECT_TRUE(setKey(key::kAltX, Item()).sameRef(block));
  EXPECT_FALSE(runKeyBinding(key::kAltX));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "nChoice");
}

TEST_F(ScreenTest, AltCEndsTheProgramWhileCancelIsOn) {
  backend.pushKeys({key::kAltC, key::kAltC});
  set(kSetCancel, Item::logical(false));
  // With cancel off, Alt-C is returned like any other key.
  EXPECT_EQ(inkey(), key::kAltC);
  set(kSetCancel, Item::logical(true));
  bool after = false;
  // With cancel on, the Alt-C ends the program run before inkey returns, so the line after it
  // never runs.
  host::error::run(0, nullptr, [&] {
    inkey();
    after = true;
    return 0;
  });
  EXPECT_FALSE(after);
}

TEST_F(ScreenTest, SettingsAnswerThePreviousValueAndIgnoreWrongKinds) {
  EXPECT_EQ(set(kSetWrap, Item::logical(true)).asLogical(), false);
  EXPECT_TRUE(set(kSetWrap).asLogical());
  set(kSetMessage, Item::text("23"));  // wrong kind: ignored
  EXPECT_EQ(set(kSetMessage).asInt(), 0);
  set(kSetMessage, Item::integer(23));
  EXPECT_EQ(settingNumber(kSetMessage), 23);
  set(kSetColor, Item::text("gr+/b"));
  // A single pair fills the first slot and the other slots keep their defaults; the answer is
  // upper-cased.
  EXPECT_EQ(set(kSetColor).textCopy(), "GR+/B,N/W,N/N,N/N,N/W");
  set(kSetCursor, Item::logical(false));
  EXPECT_EQ(cursorShape(), kCursorNone);
  // An unknown setting number answers nil.
  EXPECT_TRUE(set(999).isNil());
}

}  // namespace
}  // namespace screen_test
