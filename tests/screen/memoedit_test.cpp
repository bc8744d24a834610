// The text viewer and editor: display, wrapping, scrolling, editing keys, the user function.
#include <gtest/gtest.h>

#include "host/classkit/natives.h"
#include "host/screen/keyboard.h"
#include "host/screen/keys.h"
#include "host/screen/memoedit.h"
#include "host/screen/settings.h"
#include "screen_fixture.h"

namespace screen_test {
namespace {

using namespace host::screen;
using host::Item;

// One recorded call of the status routine or user function: mode, line and column.
struct Call {
  int mode, line, col;
  bool operator==(const Call& o) const { return mode == o.mode && line == o.line && col == o.col; }
};

// A status routine like a viewer's: records its calls and writes the line and column.
std::vector<Call> gCalls;
// Frame arguments 1 to 3 are the mode, line and column; the routine answers 0, as the user
// functions below do for keys they leave alone.
void statusRoutine(host::Frame& f) {
  gCalls.push_back({f.i32(1), f.i32(2), f.i32(3)});
  say(24, 50, " Line: " + std::to_string(f.i32(2)), "w/n");
  f.retInt(0);
}
// The routine is registered as "TESTSTATUS" and the editor is given "testStatus", so the lookup
// ignores case.
TW_NATIVE("TESTSTATUS", statusRoutine);

TEST_F(ScreenTest, ViewerShowsTheTextCallsTheStatusRoutineAndEscReturnsTheText) {
  gCalls.clear();
  setColor("w+/b");
  std::string original = "first line\r\nsecond\tx\r\nthird";
  std::vector<int> keys = {key::kDown, key::kRight, key::kEsc};
  // Pushing one key per idle call makes the editor call the routine in idle mode before each key.
  backend.setIdleHook([&](HeadlessBackend& b) {  // one key at a time, as a person types
    if (!keys.empty()) b.pushKey(keys.front());
    if (!keys.empty()) keys.erase(keys.begin());
  });
  Item result = memoEdit(Item::text(original), 0, 0, 23, 79, true, Item::text("testStatus"), 90);
  // Esc answers the original text even though keys moved the cursor.
  EXPECT_EQ(result.textCopy(), original);
  EXPECT_EQ(lastKey(), key::kEsc);
  EXPECT_EQ(text(0, 0, 12), "first line  ");
  EXPECT_EQ(text(1, 0, 9), "second  x");  // the tab to the next multiple of 4
  // The window is drawn in the standard colour set above, "w+/b" (0x1F).
  EXPECT_EQ(attr(2, 0), 0x1F);
  EXPECT_EQ(text(24, 50, 9), " Line: 2 ");
  // Init, then idle before each key; Esc goes to the routine as a configurable key.
  std::vector<Call> expected = {{kMeInit, 1, 0}, {kMeIdle, 1, 0}, {kMeIdle, 2, 0},
                                {kMeIdle, 2, 1}, {kMeUnkey, 2, 1}};
  // Lines count from 1 and columns from 0 in these calls.
  EXPECT_EQ(gCalls, expected);
}

TEST_F(ScreenTest, EditorTypesSplitsJoinsAndCtrlWReturnsTheNewText) {
  struct Case {
    std::vector<int> keys;
    bool insert;
    std::string expected;
  } cases[] = {
      {{'X', key::kCtrlW}, false, "Xbc\r\ndef"},
      {{'X', key::kCtrlW}, true, "Xabc\r\ndef"},
      {{key::kRight, key::kEnter, key::kCtrlW}, true, "a\r\nbc\r\ndef"},
      {{key::kDown, key::kBackspace, key::kCtrlW}, true, "abcdef"},
      {{key::kEnd, key::kDel, key::kCtrlW}, true, "abcdef"},
      {{key::kCtrlY, key::kCtrlW}, true, "def"},
      {{key::kDown, key::kEnd, key::kRight, key::kRight, 'z', key::kCtrlW}, false, "abc\r\ndef  z"},
      {{'X', key::kEsc}, false, "abc\r\ndef"},
  };
  for (const Case& c : cases) {
    set(kSetInsert, Item::logical(c.insert));
    backend.clearKeys();
    backend.pushKeys(c.keys);
    // Each case edits a fresh copy, with SET INSERT choosing overstrike or insert. Ctrl-W answers
    // the edited text and Esc drops the edits. The cursor can move past a line's end, and typing
    // there pads with spaces, as "def  z" shows.
    EXPECT_EQ(memoEdit(Item::text("abc\r\ndef"), 15, 30, 20, 75).textCopy(), c.expected);
  }
  backend.pushKeys({'X', key::kCtrlW});
  EXPECT_EQ(memoEdit(Item::text("abc"), 5, 9, 16, 70, false).textCopy(), "abc");  // read-only
}

TEST_F(ScreenTest, LongLinesWrapAtWordsAndScrollSideways) {
  std::vector<Call> calls;
  Item udf = Item::block([&](host::Args a) {
    calls.push_back({a[0].asInt(), a[1].asInt(), a[2].asInt()});
    return Item::integer(0);
  });
  backend.pushKeys({key::kCtrlPgDn, key::kEsc});
  memoEdit(Item::text("one two three four"), 0, 0, 3, 11, false, udf, 10);
  EXPECT_EQ(text(0, 0, 12), "one two     ");
  EXPECT_EQ(text(1, 0, 12), "three four  ");
  EXPECT_EQ(calls.back().line, 2);
  EXPECT_EQ(calls.back().col, 10);

  std::string wide(90, 'a');
  wide[89] = 'Z';
  backend.pushKeys({key::kEnd, key::kEsc});
  // End goes past the 'Z' at column 89 to column 90. The window scrolls right so that column 90
  // sits at screen column 79, which puts the 'Z' at 78.
  memoEdit(Item::text(wide + "\r\nshort"), 0, 0, 23, 79, false, Item(), 90);
  EXPECT_EQ(ch(0, 78), 'Z');  // the window moved right to show column 89
  EXPECT_EQ(backend.cursor().col, 79);
  backend.pushKeys({key::kEsc});
  // The two characters between "soft" and "break" do not appear on screen, so the words show
  // joined on one row.
  memoEdit(Item::text("soft\x8D\nbreak"), 0, 0, 3, 20, false);
  EXPECT_EQ(text(0, 0, 9), "softbreak");
}

TEST_F(ScreenTest, TheUserFunctionDecidesWhatUnknownKeysDo) {
  int unknown = 0;
  Item udf = Item::block([&](host::Args a) {
    if (a[0].asInt() != kMeUnkey && a[0].asInt() != kMeUnkeyX) return Item::integer(0);
    // The first F2 is ignored and the second answers Ctrl-W, which ends the edit and answers the
    // text as Ctrl-W would.
    if (lastKey() == key::kF2) return Item::integer(++unknown == 1 ? int{kMeIgnore} : int{key::kCtrlW});
    return Item::integer(0);
  });
  backend.pushKeys({key::kF2, key::kF2});
  EXPECT_EQ(memoEdit(Item::text("x"), 0, 0, 3, 20, true, udf).textCopy(), "x");
  EXPECT_EQ(unknown, 2);
  int bound = 0;  // a bound key runs its block, the editor goes on
  setKey(key::kAltX, Item::block([&](host::Args) { ++bound; return Item(); }));
  // Alt-X runs its binding without reaching the user function, and '#' then replaces the 'x'.
  backend.pushKeys({key::kAltX, '#', key::kCtrlW});
  EXPECT_EQ(memoEdit(Item::text("x"), 0, 0, 3, 20, true, udf).textCopy(), "#");
  EXPECT_EQ(bound, 1);
  backend.pushKeys({key::kCtrlW});
  // A logical false in place of a user function shows the text and returns without reading any
  // key.
  EXPECT_TRUE(memoEdit(Item::text("show"), 0, 0, 3, 20, true, Item::logical(false)).isText());
  EXPECT_EQ(backend.pendingKeys(), 1u);  // false: shown, nothing read
  EXPECT_EQ(text(0, 0, 4), "show");
}

}  // namespace
}  // namespace screen_test
