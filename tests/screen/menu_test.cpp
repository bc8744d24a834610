// Light-bar menus and the alert box.
#include <gtest/gtest.h>

#include "host/screen/alert.h"
#include "host/screen/keyboard.h"
#include "host/screen/keys.h"
#include "host/screen/menu.h"
#include "host/screen/settings.h"
#include "screen_fixture.h"

namespace screen_test {
namespace {

using namespace host::screen;
using host::Item;

class MenuTest : public ScreenTest {
 protected:
  // Six prompts at rows 7-12, column 26, each with a message block that writes row 23 itself
  // (in "w+/n", padded to 80) and answers "".
  void placeMainMenu() {
    set(kSetMessage, Item::integer(23));
    set(kSetWrap, Item::logical(true));
    // Prompts are drawn in the first pair, "bg+/b" (0x1B), and the highlight uses the second,
    // "n/w" (0x70).
    setColor("bg+/b, n/w");
    const char* prompts[] = {"Referential Integrity", "Transaction Tracking", "Multiple Contexts",
                             "View Data Dictionary", "Table Maintenance", "Exit"};
    for (int i = 0; i < 6; ++i) {
      std::string text = prompts[i];
      // Centres each prompt in 29 columns: "Exit" gets (29 - 4) / 2 = 12 leading spaces and is
      // padded to 29.
      std::string padded = std::string((29 - text.size()) / 2, ' ') + text;
      padded.resize(29, ' ');
      std::string message = "message " + std::to_string(i + 1);
      // The message is captured by value, so each prompt's block keeps its own text after the loop
      // moves on.
      atPrompt(7 + i, 26, padded, Item::block([message](host::Args) {
                 std::string line = message;
                 line.resize(80, ' ');
                 say(23, 0, line, "w+/n");
                 return Item::text("");
               }));
    }
  }
};

TEST_F(MenuTest, TheHighlightMovesWrapsAndShowsEachPromptsMessage) {
  placeMainMenu();
  EXPECT_EQ(attr(7, 26), 0x1B);  // prompts drawn in the standard colour at once
  std::vector<std::string> seen;
  std::vector<int> highlighted;
  int step = 0;
  const std::vector<int> keys = {key::kUp, key::kDown, key::kDown, key::kEnter};
  // The hook runs before each key. It records row 23 and the rows showing the highlight (0x70 at
  // column 30, inside every prompt), then feeds the next key.
  backend.setIdleHook([&](HeadlessBackend& b) {
    seen.push_back(text(23, 0, 9));
    EXPECT_EQ(attr(23, 0), 0x0F);
    for (int r = 7; r <= 12; ++r)
      if (attr(r, 30) == 0x70) highlighted.push_back(r);
    if (step < static_cast<int>(keys.size())) b.pushKey(keys[static_cast<size_t>(step++)]);
  });
  // The menu starts at prompt 1 and answers the chosen prompt's number; "nChoice" names the
  // variable passed to key bindings.
  EXPECT_EQ(menuTo(1, "nChoice"), 2);
  // Up from the first prompt wraps to the last ("Exit"), Down wraps back, Down goes to 2.
  EXPECT_EQ(seen, (std::vector<std::string>{"message 1", "message 6", "message 1", "message 2"}));
  EXPECT_EQ(highlighted, (std::vector<int>{7, 12, 7, 8}));
  EXPECT_EQ(text(23, 0, 9), "         ");  // the message row is restored
  // "Transaction Tracking" has 20 characters, so it was centred with (29 - 20) / 2 = 4 leading
  // spaces.
  EXPECT_EQ(text(8, 26, 29), "    Transaction Tracking     ");
}

TEST_F(MenuTest, EscAnswersZeroLettersChooseAndWithoutWrapTheBarStops) {
  placeMainMenu();
  backend.pushKey(key::kEsc);
  // Esc answers 0 whatever prompt the menu started on.
  EXPECT_EQ(menuTo(3), 0);
  // A menu uses up its prompts, so each new menu places them again.
  placeMainMenu();
  backend.type("e");  // "Exit" is the first prompt starting with E
  EXPECT_EQ(menuTo(), 6);
  // The chosen prompt stays highlighted after the menu ends.
  EXPECT_EQ(attr(12, 40), 0x70);
  placeMainMenu();
  set(kSetWrap, Item::logical(false));
  // Without wrap, Up on the first prompt stays put, End goes to the last, Down stays there, and
  // PgDn chooses the current prompt.
  backend.pushKeys({key::kUp, key::kEnd, key::kDown, key::kPgDn});
  EXPECT_EQ(menuTo(1), 6);
  EXPECT_EQ(menuTo(), 0);  // no prompts pending
}

TEST_F(MenuTest, KeyBindingsRunWithTheVariableNameAndTheMessageRowIsRestored) {
  say(23, 0, "before", "w/n");
  placeMainMenu();
  std::string var;
  setKey(key::kF2, Item::block([&](host::Args a) {
           var = a[2].textCopy();
           return Item();
         }));
  backend.pushKeys({key::kF2, key::kEnter});
  // The bound block gets the variable name as its third argument, and the name is cleared once the
  // menu ends.
  EXPECT_EQ(menuTo(2, "nChoice"), 2);
  EXPECT_EQ(var, "nChoice");
  EXPECT_EQ(readVar(), "");
  EXPECT_EQ(text(23, 0, 6), "before");
}

TEST_F(MenuTest, ButtonsOnOneRowMoveWithLeftAndRight) {
  setColor("n/bg, n/bg*");
  atPrompt(12, 35, " Yes ");
  atPrompt(12, 41, " No ");
  // Prompts without a message block are written at once in the standard colour.
  EXPECT_EQ(text(12, 35, 10), " Yes   No ");
  backend.pushKeys({key::kRight, key::kEnter});
  EXPECT_EQ(menuTo(), 2);
  // The chosen button keeps the highlight, "n/bg*" (0xB0), while the other is back in "n/bg"
  // (0x30).
  EXPECT_EQ(attr(12, 41), 0xB0);
  EXPECT_EQ(attr(12, 35), 0x30);
}

TEST_F(ScreenTest, AlertShowsTheMessageAndButtonsAndRestoresTheScreen) {
  std::string before = saveScreen();
  std::vector<std::string> rows;
  backend.setIdleHook([&](HeadlessBackend& b) {
    // The hook copies the whole screen while the alert waits, then Right moves to the second
    // button and Enter chooses it.
    for (int r = 0; r < 25; ++r) rows.push_back(text(r, 0, 80));
    b.pushKeys({key::kRight, key::kEnter});
  });
  EXPECT_EQ(alert("Error in error handler ...", {"Quit", "Retry"}), 2);
  // The alert puts back every cell it covered.
  EXPECT_EQ(saveScreen(), before);
  bool message = false, buttons = false;
  for (const std::string& r : rows) {
    message |= r.find("Error in error handler ...") != std::string::npos;
    buttons |= r.find(" Quit    Retry ") != std::string::npos;
  }
  EXPECT_TRUE(message);
  EXPECT_TRUE(buttons);
  backend.setIdleHook(nullptr);
  // Typing a button's first letter chooses it.
  backend.type("r");
  EXPECT_EQ(alert("a;b", {"Quit", "Retry"}), 2);
  backend.pushKey(key::kEsc);
  // Called with no buttons, the alert still answers 0 for Esc.
  EXPECT_EQ(alert("x"), 0);
}

}  // namespace
}  // namespace screen_test
