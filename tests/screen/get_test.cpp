// Entry fields and READ: pictures, exit states, navigation, readers, WHEN/VALID, key bindings.
#include <gtest/gtest.h>

#include "host/classkit/classkit.h"
#include "host/screen/get.h"
#include "host/screen/getsys.h"
#include "host/screen/keyboard.h"
#include "host/screen/keys.h"
#include "host/screen/picture.h"
#include "host/screen/settings.h"
#include "screen_fixture.h"

namespace screen_test {
namespace {

using namespace host::screen;
using host::Item;
using host::classkit::send;
using host::classkit::sendWith;

// Typing into a buffer: the keys of `typed` overwrite from the first position.
struct EditCase {
  // The starting value; its kind (text, number, integer, date or logical) gives the buffer's type,
  // and only numeric kinds make the first typed key clear the buffer.
  Item value;
  const char* picture;
  const char* typed;     // characters; '.' in a number jumps to the decimals
  const char* buffer;    // the buffer after typing
  Item expected;         // the value the buffer means
};

// Each case types from the first editable position, one overstrike per key. For numeric values,
// the first key that is not '.' clears the whole buffer first. Example: "12.5" into "999.99"
// clears on '1' and types "12" into the integer part. The '.' jumps to the decimals, "5" follows,
// and the result reads back as " 12.50".
TEST(EditBuffer, TypingOverPicturesGivesTheBufferAndTheValue) {
  const EditCase cases[] = {
      {Item::text("          "), "@!", "demo user", "DEMO USER ", Item::text("DEMO USER ")},
      {Item::text("abc"), "", "xy", "xyc", Item::text("xyc")},
      {Item::text("      "), "@R 999-999", "123456", "123-456", Item::text("123456")},
      {Item::text("      "), "999-999", "12a3", "123-   ", Item::text("123-   ")},  // "a" refused
      {Item::text("     "), "@A", "ab1cd", "abcd ", Item::text("abcd ")},
      {Item::text("    "), "!X9N", "aa1b", "Aa1b", Item::text("Aa1b")},
      {Item::number(0, 6, 2), "999.99", "12.5", " 12.50", Item::number(12.5, 6, 2)},
      {Item::number(3.5, 6, 2), "999.99", "-3.25", " -3.25", Item::number(-3.25, 6, 2)},
      {Item::integer(0, 4), "", "42", "  42", Item::integer(42, 4)},
      {Item::date(0), "", "123199", "12/31/99", Item::date(2451544)},
      {Item::date(0), "", "022900", "  /  /  ", Item::date(0)},  // 1900 was no leap year
      {Item::logical(false), "", "y", "T", Item::logical(true)},
      {Item::logical(true), "Y", "t", "Y", Item::logical(true)},  // T refused by a Y template
  };
  for (const EditCase& c : cases) {
    EditBuffer e(c.value, c.picture);
    size_t pos = e.firstEditable();
    // Mirrors the read, where a numeric field is cleared by the first key typed into it unless
    // another key moved the cursor first.
    bool cleared = c.value.isNumeric();
    for (const char* p = c.typed; *p; ++p) {
      // Only number buffers treat '.' as a jump; in a text picture it would be an ordinary
      // character.
      if (e.type() == 'N' && *p == '.') {
        pos = e.toDecimalPoint();
        continue;
      }
      // The clear comes after the '.' check, so a leading '.' only moves, and the digit after it
      // does the clearing.
      if (cleared) {
        e.clearAll();
        cleared = false;
      }
      e.overStrike(pos, *p);
    }
    // Every numeric case ends with a jump to the decimals, including those typed without a '.',
    // before the value is read.
    if (e.type() == 'N') e.toDecimalPoint();
    // The value is built from the buffer with the starting item passed in; each expected number
    // keeps that item's width and decimals.
    Item v = e.value(c.value);
    SCOPED_TRACE(std::string(c.picture) + " typed " + c.typed);
    // The buffer is rebuilt from the resulting value, so this checks the round trip. With "@R
    // 999-999" the display shows "123-456" while the value keeps only the six digits "123456".
    EXPECT_EQ(EditBuffer(v, c.picture).text(), c.buffer);
    // Only the content of the matching kind is compared below.
    EXPECT_EQ(v.valType(), c.expected.valType());
    if (v.isText()) {
      EXPECT_EQ(v.textCopy(), c.expected.textCopy());
    }
    if (v.isNumeric()) {
      EXPECT_DOUBLE_EQ(v.asDouble(), c.expected.asDouble());
    }
    if (v.isDate()) {
      EXPECT_EQ(v.asDate(), c.expected.asDate());
    }
    if (v.isLogical()) {
      EXPECT_EQ(v.asLogical(), c.expected.asLogical());
    }
  }
}

// insert shifts the rest right, drops the last character and moves pos past the new one, so
// "abcdef" with X at 2 gives "abXcde" and pos 3. deleteAt pulls the rest left and pads with a
// space, and deleteToEnd blanks from the given position.
TEST(EditBuffer, InsertDeleteAndBadDates) {
  EditBuffer e(Item::text("abcdef"), "");
  size_t pos = 2;
  e.insert(pos, 'X');
  EXPECT_EQ(e.text(), "abXcde");
  EXPECT_EQ(pos, 3u);
  e.deleteAt(0);
  EXPECT_EQ(e.text(), "bXcde ");
  e.deleteToEnd(3);
  EXPECT_EQ(e.text(), "bXc   ");
  EditBuffer d(Item::date(0), "");
  size_t p = 0;
  // Digits fill the date buffer skipping the slashes, so "1345" makes month 13 and day 45, which
  // badDate reports.
  for (char c : std::string("1345")) d.overStrike(p, c);
  EXPECT_EQ(d.text(), "13/45/  ");
  EXPECT_TRUE(d.badDate());
  EXPECT_FALSE(EditBuffer(Item::date(0), "").badDate());  // blank is the empty date
  // The @Z function shows a zero number as blanks across the picture's six columns.
  EXPECT_EQ(fieldText(Item::number(0, 6, 2), "@Z 999.99"), "      ");
  EXPECT_EQ(fieldText(Item::text("quillan"), "@!"), "QUILLAN");
}

class ReadTest : public ScreenTest {
 protected:
  // Two fields like a log-on dialog: user ID (15, "@!") and password (10, "@!").
  void SetUp() override {
    ScreenTest::SetUp();
    // The two blank strings set the field widths, 15 and 10; assigned values come back padded to
    // those widths.
    vars = Item::arrayOf({Item::text(std::string(15, ' ')), Item::text(std::string(10, ' '))});
    list = Item::array();
    // The standard colour set here is the one a field shows in without focus (0x9F); the second
    // pair of each get, "n/w" (0x70), marks the focused field.
    setColor("w+/b*");
    atGet(list, 12, 38, elementBlock(vars, 1), "cUserID", "@!", "w+/b*, n/w");
    atGet(list, 13, 38, elementBlock(vars, 2), "cPassword", "@!", "w+/b*, n/w");
  }
  std::string value(size_t i) const { return vars.get(i).textCopy(); }

  Item vars, list;
};

TEST_F(ReadTest, FieldsAreShownTypedIntoAndAssigned) {
  // 0x9F is the attribute of "w+/b*", as the colour tests show, so the get is drawn in that colour
  // as soon as it is placed.
  EXPECT_EQ(attr(12, 38), 0x9F);
  std::vector<int> focusAttr;
  // The hook fires only while the read waits for a key. It types everything at once, so it runs a
  // single time and records the attribute of the field that has focus.
  backend.setIdleHook([&](HeadlessBackend& b) {
    focusAttr.push_back(attr(12, 38));
    b.type("demouser\rsecret\r");
  });
  EXPECT_TRUE(readModal(list));
  // One entry shows the hook ran once; 0x70 is "n/w", the focus colour of the first get.
  EXPECT_EQ(focusAttr, (std::vector<int>{0x70}));
  // The "@!" picture upper-cases every letter typed, and the untouched rest keeps its spaces.
  EXPECT_EQ(value(1), "DEMOUSER       ");
  EXPECT_EQ(value(2), "SECRET    ");
  EXPECT_EQ(text(12, 38, 15), "DEMOUSER       ");
  // When focus leaves a field it is redrawn in its unfocused colour.
  EXPECT_EQ(attr(13, 38), 0x9F);
  EXPECT_EQ(lastKey(), key::kEnter);
  // updated() is true because typed keys changed the variables.
  EXPECT_TRUE(updated());
}

TEST_F(ReadTest, ExitStatesMoveBetweenFieldsAndEndTheRead) {
  struct Case {
    std::vector<int> keys;
    std::string user, password;
    int lastKey;
  } cases[] = {
      // Down, type, Up, type, Enter, Enter: both fields, READ ends after the last.
      {{key::kDown, 'p', key::kUp, 'u', key::kEnter, key::kEnter}, "U", "P", key::kEnter},
      // Up on the first field stays there (SET EXIT off); PgDn ends as a write.
      {{key::kUp, 'a', key::kPgDn}, "A", "", key::kPgDn},
      // Esc ends the READ and puts the field's value back.
      {{'a', key::kTab, 'b', key::kEsc}, "A", "", key::kEsc},
      // Ctrl-W writes; Shift-Tab goes back; Ctrl-Home to the first.
      {{key::kTab, key::kShiftTab, key::kTab, 'x', key::kCtrlHome, 'y', key::kCtrlW}, "Y", "X",
       key::kCtrlW},
  };
  // Both variables and the typeahead are reset so that no value or key carries over from the
  // previous case.
  for (const Case& c : cases) {
    vars.put(1, Item::text(std::string(15, ' ')));
    vars.put(2, Item::text(std::string(10, ' ')));
    backend.clearKeys();
    backend.pushKeys(c.keys);
    readModal(list);
    // Expected texts are padded with spaces to the field widths, 15 and 10.
    EXPECT_EQ(value(1), c.user + std::string(15 - c.user.size(), ' '));
    EXPECT_EQ(value(2), c.password + std::string(10 - c.password.size(), ' '));
    EXPECT_EQ(lastKey(), c.lastKey);
  }
}

TEST_F(ReadTest, InsertModeBackspaceAndDelete) {
  vars.put(1, Item::text("ABCD" + std::string(11, ' ')));
  // Right moves to B and Ins turns insert on, so 'x' goes in as "AXBCD". After Ins turns it off,
  // End and Backspace remove D, and Home then Del remove A, leaving "XBC". Enter assigns the field
  // and moves on, and Esc ends the read.
  backend.pushKeys({key::kRight, key::kIns, 'x', key::kIns, key::kEnd, key::kBackspace,
                    key::kHome, key::kDel, key::kEnter, key::kEsc});
  readModal(list);
  EXPECT_EQ(value(1), "XBC" + std::string(12, ' '));
  // Ins was pressed twice, so insert mode is off again after the read.
  EXPECT_FALSE(readInsert());
  vars.put(1, Item::text("ABC DEF GH" + std::string(5, ' ')));
  // Ctrl-Right jumps to "DEF" and Ctrl-T removes that word. Ctrl-Left returns to the start and
  // Ctrl-Y blanks from there, so the whole field ends empty.
  backend.pushKeys({key::kCtrlRight, key::kCtrlT, key::kCtrlLeft, key::kCtrlY, key::kEnter,
                    key::kEsc});
  readModal(list);
  EXPECT_EQ(value(1), std::string(15, ' '));
  vars.put(1, Item::text("ABC DEF GH" + std::string(5, ' ')));
  // Ctrl-T alone removes "DEF " and closes the gap, leaving "ABC GH".
  backend.pushKeys({key::kCtrlRight, key::kCtrlT, key::kEnter, key::kEsc});
  readModal(list);
  EXPECT_EQ(value(1), "ABC GH" + std::string(9, ' '));
}

TEST_F(ReadTest, ScoreboardShowsInsertAndInvalidDates) {
  set(kSetScoreboard, Item::logical(true));
  // A one-element array holds the date so the get block can write it back.
  Item date = Item::arrayOf({Item::date(0)});
  Item dateList = Item::array();
  atGet(dateList, 5, 10, elementBlock(date, 1), "dHired");
  std::vector<std::string> scoreboard;
  int step = 0;
  // The hook runs each time the read waits. The first wait types the invalid "13/45" and Enter,
  // which is refused. The second turns insert on, and the third turns it off and types a good
  // date. The scoreboard row is recorded before each of these.
  backend.setIdleHook([&](HeadlessBackend& b) {
    scoreboard.push_back(text(0, 60, 12));
    // step is incremented in the comparison, so the later branches see 2 and then 3.
    if (step++ == 0) {
      b.type("1345");
      b.pushKeys({key::kEnter});
    } else if (step == 2) {
      b.pushKeys({key::kIns});
    } else if (step == 3) {
      b.pushKeys({key::kIns});
      b.type("010200\r");
    }
  });
  readModal(dateList);
  EXPECT_EQ(scoreboard,
            (std::vector<std::string>{"            ", "Invalid date", "Ins         "}));
  // The "Ins" mark is cleared from the scoreboard once insert mode is off.
  EXPECT_EQ(text(0, 60, 3), "   ");
  EXPECT_EQ(date.get(1).asDate(), 2415022);  // 01/02/00 is 2 January 1900
}

TEST_F(ReadTest, ReadersWhenValidAndKeyBindings) {
  // A reader that types a script into its field, as an automatic log-on does.
  std::string script = "demouser\rpw\r";
  // A reader replaces the read's own key loop for its get. It sets focus, edits until exitState
  // leaves kGeNoExit, then assigns and kills focus itself.
  Item reader = Item::block([&](host::Args a) {
    Item g = a[0];
    g.put(getv::exitState, Item::integer(kGeNoExit));
    send(g, "setFocus");
    while (g.get(getv::exitState).asInt() == kGeNoExit) {
      if (!script.empty()) {
        // getApplyKey edits the buffer as a typed key would, and '\r' sets an exit state that ends
        // the loop.
        getApplyKey(g, static_cast<unsigned char>(script[0]));
        script.erase(0, 1);
        // Each script character is followed by a 0.2 second timed wait with no key pending, which
        // advances the virtual clock.
        inkey(0.2);
      } else {
        // Once the script is used up, the field ends as Enter would end it.
        g.put(getv::exitState, Item::integer(kGeEnter));
      }
    }
    send(g, "assign");
    send(g, "killFocus");
    return Item();
  });
  // Both gets share one reader and one script, so the first field uses "demouser\r" and the second
  // "pw\r".
  for (size_t i = 1; i <= 2; ++i) list.get(i).put(getv::reader, reader);
  readModal(list);
  EXPECT_EQ(value(1), "DEMOUSER       ");
  EXPECT_EQ(value(2), "PW        ");
  // Twelve script characters with one 0.2 second wait each give 2.4 virtual seconds.
  EXPECT_NEAR(backend.virtualSeconds(), 0.2 * 12, 1e-9);
  readModal(list);  // the script is used up: both fields are left as by Enter
  EXPECT_EQ(backend.pendingKeys(), 0u);

  // WHEN refuses the first field; VALID refuses an empty second one.
  for (size_t i = 1; i <= 2; ++i) list.get(i).put(getv::reader, Item());
  // A WHEN block answering false skips the first field, so the read starts at the second one.
  list.get(1).put(getv::preBlock, Item::block([](host::Args) { return Item::logical(false); }));
  list.get(2).put(getv::postBlock, Item::block([](host::Args a) {
    // varGet reads the field's variable; any character other than a space passes.
    return Item::logical(send(a[0], "varGet").str().find_first_not_of(' ') != std::string::npos);
  }));
  vars.put(2, Item::text(std::string(10, ' ')));
  // The first Enter on the blank second field is refused by VALID and the field stays active. 'z'
  // then Enter passes.
  backend.pushKeys({key::kEnter, 'z', key::kEnter});
  readModal(list);
  EXPECT_EQ(value(2), "Z         ");

  // A binding ends the page as a write; the typed text was assigned before it ran.
  list.get(1).put(getv::preBlock, Item());
  std::string seenBefore;
  // The bound block runs after the field's text has been assigned to the variable, so it sees the
  // typed change.
  setKey(key::kCtrlEnter, Item::block([&](host::Args) {
           seenBefore = value(1);
           // Putting kGeWrite in the active get's exit state ends the read as a write.
           getActive().put(getv::exitState, Item::integer(kGeWrite));
           return Item();
         }));
  backend.pushKeys({'q', key::kCtrlEnter});
  readModal(list);
  // 'q' overstrikes only the first letter of the earlier "DEMOUSER", since text fields are not
  // cleared by the first key.
  EXPECT_EQ(seenBefore, "QEMOUSER       ");
  EXPECT_EQ(lastKey(), key::kCtrlEnter);
  // After the read ends, no get is active.
  EXPECT_TRUE(getActive().isNil());
}

TEST_F(ScreenTest, NumericFieldsClearOnTheFirstKeyAndJumpToTheDecimals) {
  Item price = Item::arrayOf({Item::number(9.99, 6, 2)});
  Item list = Item::array();
  atGet(list, 8, 40, elementBlock(price, 1), "price", "999.99", "gr+/b*, n/w");
  // The "999.99" picture shows 9.99 right-aligned with two decimals.
  EXPECT_EQ(text(8, 40, 6), "  9.99");
  // '2' clears the old value, "25" fills the integer part, and '.' jumps to the decimals for the
  // '5'.
  backend.type("25.5\r");
  readModal(list);
  EXPECT_DOUBLE_EQ(price.get(1).asDouble(), 25.5);
  EXPECT_EQ(text(8, 40, 6), " 25.50");
  backend.pushKeys({key::kRight, '1', key::kEnter});  // a move first: no clearing
  readModal(list);
  // Right moves onto the '2' of " 25.50", and '1' overstrikes it, giving 15.50.
  EXPECT_DOUBLE_EQ(price.get(1).asDouble(), 15.5);
}

}  // namespace
}  // namespace screen_test
