// The demonstration's shared screen routines: message lines, the message box, the wait
// indicator, the status lines, the shadow and the index progress window.
#include <gtest/gtest.h>

#include "demo/index_progress.h"
#include "demo/screen_helpers.h"
#include "demo_fixture.h"
#include "host/item/ascii.h"
#include "host/rdd/work_areas.h"
#include "host/screen/keys.h"

namespace demo_test {
namespace {

namespace hs = host::screen;
using host::Item;

TEST(MessageLines, SemicolonsBlanksAndLongWordsBreakTheMessage) {
  struct Case {
    std::string message;
    std::vector<std::string> lines;
  };
  const std::string sixty(60, 'x');
  const std::string words =
      "This operation would create a duplicate or empty key in the table customer";
  const Case cases[] = {
      {"short message", {"short message"}},
      {"abc;def", {"abc", "def"}},
      {sixty, {std::string(50, 'x'), std::string(10, 'x')}},
      {words, {"This operation would create a duplicate or empty", "key in the table customer"}},
      {"  padded ;  kept  ", {"padded ", "  kept"}},  // the message is trimmed, lines are not
      {"a;;b", {"a", "", "b"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(demo::parseMsg(c.message), c.lines) << c.message;

  std::string rest = "one two three";
  EXPECT_EQ(demo::nextLine(rest, 8), "one two");
  EXPECT_EQ(rest, "three");
}

TEST_F(ScreenTest, MessageBoxPlacesTitleLinesButtonsAndShadowAndPutsEverythingBack) {
  hs::setColor("w/n");
  hs::say(10, 30, "underneath");
  const std::string before = hs::saveScreen();
  int seenChoice = -1;
  backend.setIdleHook([&](hs::HeadlessBackend& b) {
    // "Confirm" / "Exit Tarnwick Demo Application?": 31 + 4 = 35 wide (from 40 - 17.5), 6 high.
    const int top = 7, left = 22, bottom = top + 5, right = left + 34;
    EXPECT_EQ(text(top, left, 35), std::string(14, ' ') + "Confirm" + std::string(14, ' '));
    EXPECT_EQ(attr(top, left + 14), 0x1E);  // gr+/b
    EXPECT_EQ(text(top + 1, left, 35), "  Exit Tarnwick Demo Application?  ");
    EXPECT_EQ(attr(top + 1, left), 0x70);  // n/w
    EXPECT_EQ(text(bottom - 1, 35, 10), " Yes   No ");
    EXPECT_EQ(attr(bottom - 1, 35), 0xB0);  // the bar on the first button: n/bg*
    EXPECT_EQ(attr(bottom - 1, 41), 0x30);  // the other button: n/bg
    EXPECT_EQ(attr(bottom + 1, left + 1), 0x08);  // shadow under the box
    EXPECT_EQ(attr(top + 1, right + 1), 0x08);    // and to its right
    EXPECT_EQ(attr(top, right + 1), 0x07);        // the corner row above stays
    seenChoice = 0;
    b.pushKeys({hs::key::kRight, hs::key::kEnter});
  });
  EXPECT_EQ(demo::msgBox("Confirm", "Exit Tarnwick Demo Application?", {" Yes ", " No "}), 2);
  EXPECT_EQ(seenChoice, 0);
  EXPECT_EQ(hs::saveScreen(), before);
  EXPECT_EQ(hs::setColor(), hs::setColor("w/n"));  // the colour is as before

  backend.setIdleHook([](hs::HeadlessBackend& b) { b.pushKey(hs::key::kEsc); });
  EXPECT_EQ(demo::msgBox("No Way", "No one may delete Dana Quillan", {" OK "}), 0);
}

TEST_F(ScreenTest, WaitIndicatorNestsAndStatusLinesAnswerWhatTheyCovered) {
  hs::say(0, 70, "0123456789");
  demo::waitMsg(true);
  EXPECT_EQ(text(0, 72, 8), " WAIT 89");
  EXPECT_EQ(attr(0, 73), 0x4F);  // w+/r
  demo::waitMsg(true);
  demo::waitMsg(false);
  EXPECT_EQ(text(0, 72, 6), " WAIT ");
  demo::waitMsg(false);
  EXPECT_EQ(text(0, 70, 10), "0123456789");
  demo::waitMsg(false);  // one false too many changes nothing
  EXPECT_EQ(demo::waitDepth(), 0);
  EXPECT_EQ(text(0, 70, 10), "0123456789");

  hs::say(24, 0, "old status");
  const std::string saved = demo::statusLine("Press F2 for source");  // 19 long: 40 - 9.5 gives 30
  EXPECT_EQ(text(24, 30, 19), "Press F2 for source");
  EXPECT_EQ(text(24, 0, 30), std::string(30, ' '));
  EXPECT_EQ(attr(24, 0), 0x74);  // R/W
  EXPECT_EQ(demo::statusLine(), hs::saveScreen(24, 0, 24, hs::kMaxCol));  // no text: no change
  demo::restoreStatusLine(saved);
  EXPECT_EQ(text(24, 0, 10), "old status");

  const std::string top = demo::topLine(" Customers ");  // trimmed length 9: column 36
  EXPECT_EQ(text(0, 35, 11), " Customers ");
  EXPECT_EQ(attr(0, 0), 0x71);  // b/w
  demo::restoreTopLine(top);
  EXPECT_EQ(text(0, 70, 10), "0123456789");
}

TEST_F(ScreenTest, IndexProgressDrawsTheBarOnlyWhenItGrowsAndPutsTheScreenBack) {
  const std::string dir = twtest::makeTempDir("twdemo-progress");
  const Item field = Item::arrayOf({Item::text("N"), Item::text("N"), Item::integer(4), Item::integer(0)});
  ASSERT_TRUE(host::rdd::createTable(dir + "/p.dbf", Item::arrayOf({field})));
  ASSERT_TRUE(host::rdd::use(dir + "/p.dbf", "P", true, {}));
  host::rdd::WorkArea* area = host::rdd::area();
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(area->append());

  hs::setColor("w/n");
  const std::string before = hs::saveScreen();
  EXPECT_TRUE(demo::idxProgress(Item::logical(true), Item::text("CUSTOMER"), Item::text("CITY")));
  EXPECT_EQ(text(6, 21, 39), host::padCentre("CUSTOMER/CITY", 39));
  EXPECT_EQ(attr(6, 21), 0x70);
  EXPECT_EQ(text(10, 23, 33), "       25%     50%     75%       ");
  EXPECT_EQ(ch(9, 23), 0xC0);
  EXPECT_EQ(ch(9, 31), 0xC5);
  EXPECT_EQ(ch(9, 55), 0xD9);
  struct Step {
    uint32_t record;
    int cells;
  };
  // 33 cells over 100 records: 1 -> 0.33 (0 cells), 2 -> 0.66 (1), 3 -> 0.99 (1), 50 -> 16.5 (17).
  const Step steps[] = {{1, 0}, {2, 1}, {3, 1}, {50, 17}, {100, 33}};
  for (const Step& s : steps) {
    area->goTo(s.record);
    hs::say(8, 23, std::string(33, ' '));  // a redraw would put the bar back
    EXPECT_TRUE(demo::idxProgress(Item()));
    EXPECT_EQ(demo::idxProgressCells(), s.cells);
    const std::string bar = text(8, 23, 33);
    const size_t drawn = bar.find_first_not_of('\xDB');
    EXPECT_EQ(drawn == std::string::npos ? 33 : static_cast<int>(drawn),
              s.record == 3 ? 0 : s.cells)  // 3 rounds to what 2 drew: nothing is drawn
        << "record " << s.record;
  }
  EXPECT_EQ(attr(8, 23), 0xCF);  // w+/r*: bright red background with blink off
  EXPECT_TRUE(demo::idxProgress(Item::logical(false)));
  EXPECT_EQ(hs::saveScreen(), before);
  EXPECT_EQ(demo::idxProgressCells(), 0);
  host::rdd::closeAll();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace demo_test
