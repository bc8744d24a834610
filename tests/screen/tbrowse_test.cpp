// The table browse over an in-memory data source: layout, colours, incremental stabilisation,
// scrolling, paging, hit flags, refreshes and panning.
#include <gtest/gtest.h>

#include "host/classkit/classkit.h"
#include "host/screen/tbrowse.h"
#include "screen_fixture.h"

namespace screen_test {
namespace {

using namespace host::screen;
using host::Item;
using host::classkit::send;
using host::classkit::sendWith;

// Rows of (number, name) with a current position, as a table would be.
struct Source {
  std::vector<std::pair<int, std::string>> rows;
  int current = 0;
  int reads = 0;  // evaluations of column blocks

  explicit Source(int n) {
    for (int i = 1; i <= n; ++i) rows.emplace_back(i, "name" + std::to_string(i));
  }
  bool valid() const { return current >= 0 && current < static_cast<int>(rows.size()); }
  int skip(int n) {
    int target = std::clamp(current + n, 0, std::max(0, static_cast<int>(rows.size()) - 1));
    int moved = target - current;
    current = target;
    return moved;
  }
};

class BrowseTest : public ScreenTest {
 protected:
  Item browse(Source& s, int top, int left, int bottom, int right, bool headings = true) {
    Item b = tbrowseNew(top, left, bottom, right);
    b.put(tbv::goTopBlock, Item::block([&s](host::Args) { s.current = 0; return Item(); }));
    b.put(tbv::goBottomBlock, Item::block([&s](host::Args) {
            s.current = std::max(0, static_cast<int>(s.rows.size()) - 1);
            return Item();
          }));
    b.put(tbv::skipBlock,
          Item::block([&s](host::Args a) { return Item::integer(s.skip(a[0].asInt())); }));
    sendWith(b, "addColumn", tbColumnNew(headings ? "ID" : "", Item::block([&s](host::Args) {
                                           ++s.reads;
                                           return s.valid() ? Item::integer(s.rows[static_cast<size_t>(s.current)].first, 4)
                                                            : Item::integer(0, 4);
                                         })));
    sendWith(b, "addColumn", tbColumnNew(headings ? "Last Name" : "", Item::block([&s](host::Args) {
                                           ++s.reads;
                                           return Item::text(s.valid() ? s.rows[static_cast<size_t>(s.current)].second : "");
                                         })));
    return b;
  }
  static void stable(const Item& b) { send(b, "forceStable"); }
  static int num(const Item& b, int v) { return b.get(static_cast<size_t>(v)).asInt(); }
};

TEST_F(BrowseTest, HeadingsSeparatorsColoursAndTheHighlightedCell) {
  Source s(50);
  Item b = browse(s, 3, 1, 22, 26);
  sendWith(b, "_colorSpec", Item::text("w+/b*, n/w, w+/r, n/w"));
  sendWith(b, "_headSep", Item::text("\xC4"));
  stable(b);
  // ID is 4 wide and "Last Name" 9 ("name1" is shorter): 4 + 1 + 9 = 14 of 26, centred.
  EXPECT_EQ(text(3, 1, 26), "      ID   Last Name      ");
  EXPECT_EQ(text(4, 1, 26), std::string(26, '\xC4'));
  EXPECT_EQ(text(5, 1, 26), "         1 name1          ");
  EXPECT_EQ(text(22, 1, 26), "        18 name18         ");
  EXPECT_EQ(num(b, tbv::rowCount), 18);
  EXPECT_EQ(attr(5, 7), 0x70);  // the current cell (row 1, column 1)
  EXPECT_EQ(attr(5, 12), 0x9F);
  EXPECT_EQ(attr(6, 7), 0x9F);
  EXPECT_EQ(attr(3, 7), 0x9F);
  EXPECT_EQ(s.current, 0);  // stable: the source is on the current row
}

TEST_F(BrowseTest, FootingsSitUnderTheirSeparatorAtTheBottom) {
  Source s(50);
  Item b = browse(s, 0, 0, 9, 19);
  Item name = sendWith(b, "getColumn", Item::integer(2));
  name.put(tbcol::footing, Item::text("Total;50"));
  sendWith(b, "_footSep", Item::text("\xCD"));
  sendWith(b, "_headSep", Item::text("\xC4"));
  stable(b);
  EXPECT_EQ(num(b, tbv::rowCount), 5);  // 10 rows less heading, two separators, two footings
  EXPECT_EQ(text(7, 0, 20), std::string(20, '\xCD'));
  EXPECT_EQ(text(8, 0, 20), "        Total       ");
  EXPECT_EQ(text(9, 0, 20), "        50          ");
  EXPECT_NE(text(6, 0, 20).find("name5"), std::string::npos);
}

TEST_F(BrowseTest, StabilisingDrawsOneRowPerStepAndScrollsByOneRow) {
  Source s(50);
  Item b = browse(s, 0, 0, 9, 39);  // 1 heading row, 9 data rows
  int steps = 1;
  while (!sendWith(b, "stabilize").asLogical()) ++steps;
  EXPECT_EQ(steps, 9);
  for (int i = 0; i < 8; ++i) send(b, "down");
  stable(b);
  EXPECT_EQ(num(b, tbv::rowPos), 9);
  EXPECT_EQ(s.current, 8);
  s.reads = 0;
  send(b, "down");  // off the bottom: the window scrolls, one new row is read
  stable(b);
  EXPECT_EQ(text(1, 0, 40).find("name2 "), 18u);
  EXPECT_NE(text(9, 0, 40).find("name10"), std::string::npos);
  EXPECT_EQ(s.current, 9);
  EXPECT_LE(s.reads, 2 * 3 + 2);  // the new row, the old current row, the highlight
  send(b, "up");
  stable(b);
  EXPECT_EQ(num(b, tbv::rowPos), 8);
}

TEST_F(BrowseTest, PagingGoingToTheEndsAndHitFlags) {
  Source s(25);
  Item b = browse(s, 0, 0, 10, 39);  // 10 data rows
  stable(b);
  send(b, "up");
  stable(b);
  EXPECT_TRUE(b.get(tbv::hitTop).asLogical());
  send(b, "pageDown");
  stable(b);
  EXPECT_FALSE(b.get(tbv::hitTop).asLogical());
  EXPECT_EQ(s.current, 10);
  EXPECT_EQ(num(b, tbv::rowPos), 1);
  EXPECT_NE(text(1, 0, 40).find("name11"), std::string::npos);
  send(b, "pageDown");  // only 5 rows left: the cursor goes to the last
  stable(b);
  EXPECT_EQ(s.current, 20);
  send(b, "pageDown");
  stable(b);
  EXPECT_EQ(s.current, 24);
  EXPECT_EQ(num(b, tbv::rowPos), 5);
  send(b, "down");
  stable(b);
  EXPECT_TRUE(b.get(tbv::hitBottom).asLogical());
  send(b, "goTop");
  stable(b);
  EXPECT_EQ(s.current, 0);
  EXPECT_NE(text(1, 0, 40).find("name1 "), std::string::npos);
  send(b, "goBottom");
  stable(b);
  EXPECT_EQ(s.current, 24);
  EXPECT_EQ(num(b, tbv::rowPos), 10);
  EXPECT_NE(text(10, 0, 40).find("name25"), std::string::npos);
  EXPECT_NE(text(1, 0, 40).find("name16"), std::string::npos);
  send(b, "pageUp");
  stable(b);
  EXPECT_EQ(s.current, 14);
  EXPECT_EQ(num(b, tbv::rowPos), 10);
  // Moves typed ahead of a go-top count from the top; moves before it are dropped.
  send(b, "down");
  send(b, "goTop");
  send(b, "down");
  send(b, "down");
  stable(b);
  EXPECT_EQ(s.current, 2);
  EXPECT_EQ(num(b, tbv::rowPos), 3);
  send(b, "goBottom");
  send(b, "up");
  stable(b);
  EXPECT_EQ(s.current, 23);
  EXPECT_EQ(num(b, tbv::rowPos), 9);
}

TEST_F(BrowseTest, RefreshAllRereadsAroundTheCurrentRowAndShortDataLeavesBlankRows) {
  Source s(3);
  Item b = browse(s, 0, 0, 6, 39);  // 6 data rows, 3 rows of data
  stable(b);
  EXPECT_NE(text(3, 0, 40).find("name3"), std::string::npos);
  EXPECT_EQ(text(4, 0, 40), std::string(40, ' '));
  send(b, "down");
  send(b, "down");
  stable(b);
  s.rows.erase(s.rows.begin() + 2);  // the current row goes away; the source is on the last
  s.current = 1;
  sendWith(b, "_rowPos", Item::integer(2));
  send(b, "refreshAll");
  stable(b);
  EXPECT_EQ(num(b, tbv::rowPos), 2);
  EXPECT_EQ(text(3, 0, 40), std::string(40, ' '));
  s.rows[0].second = "changed";
  send(b, "refreshAll");
  stable(b);
  EXPECT_NE(text(1, 0, 40).find("changed"), std::string::npos);
  s.rows.clear();
  s.current = 0;
  send(b, "refreshAll");
  stable(b);  // an empty source: one current row of empty values
  EXPECT_EQ(num(b, tbv::rowPos), 1);
  EXPECT_EQ(text(1, 0, 40).find("name"), std::string::npos);
  EXPECT_EQ(text(2, 0, 40), std::string(40, ' '));
}

TEST_F(BrowseTest, ColumnColoursCellColoursAndRectangles) {
  Source s(5);
  Item b = browse(s, 0, 0, 6, 39, false);  // no headings: data from row 0
  sendWith(b, "_colorSpec", Item::text("gr+/b*, n/w, w+/b*, n/w"));
  Item name = sendWith(b, "getColumn", Item::integer(2));
  name.put(tbcol::defColor, Item::arrayOf({Item::integer(3), Item::integer(4)}));
  Item id = sendWith(b, "getColumn", Item::integer(1));
  id.put(tbcol::colorBlock, Item::block([](host::Args a) {
    return a[0].asInt() == 2 ? Item::arrayOf({Item::integer(2), Item::integer(1)})
                             : Item::arrayOf({Item::integer(1), Item::integer(2)});
  }));
  sendWith(b, "_colSep", Item::text("  "));
  stable(b);
  int idCol = static_cast<int>(text(0, 0, 40).find('1'));
  int nameCol = static_cast<int>(text(0, 0, 40).find("name1"));
  EXPECT_EQ(nameCol - idCol, 3);  // two blanks between the columns
  EXPECT_EQ(attr(0, nameCol), 0x9F);
  EXPECT_EQ(attr(2, nameCol), 0x9F);
  EXPECT_EQ(attr(2, idCol), 0x9E);
  EXPECT_EQ(attr(1, idCol), 0x70);  // value 2: the colour block's first index
  EXPECT_EQ(attr(0, idCol), 0x70);  // highlighted current cell
  sendWith(b, "colorRect", Item::arrayOf({Item::integer(3), Item::integer(1), Item::integer(4),
                                          Item::integer(2)}),
           Item::arrayOf({Item::integer(2), Item::integer(1)}));
  stable(b);
  EXPECT_EQ(attr(2, nameCol), 0x70);  // data rows 3 and 4 are screen rows 2 and 3
  EXPECT_EQ(attr(3, idCol), 0x70);
  EXPECT_EQ(attr(4, nameCol), 0x9F);
  send(b, "deHilite");
  EXPECT_EQ(attr(0, idCol), 0x9E);
}

TEST_F(BrowseTest, ColumnsThatDoNotFitArePannedTo) {
  Source s(5);
  Item b = tbrowseNew(0, 0, 5, 19);
  b.put(tbv::skipBlock, Item::block([&s](host::Args a) { return Item::integer(s.skip(a[0].asInt())); }));
  for (int c = 1; c <= 6; ++c) {
    std::string h = "COL" + std::to_string(c);
    sendWith(b, "addColumn", tbColumnNew(h, Item::block([c](host::Args) {
                                           return Item::text(std::string(5, static_cast<char>('a' + c - 1)));
                                         })));
  }
  stable(b);
  EXPECT_EQ(text(0, 0, 20), " COL1  COL2  COL3   ");
  EXPECT_EQ(num(b, tbv::rightVisible), 3);
  send(b, "right");
  send(b, "right");
  send(b, "right");  // column 4 is not visible: the columns move
  stable(b);
  EXPECT_EQ(num(b, tbv::colPos), 4);
  EXPECT_EQ(num(b, tbv::leftVisible), 2);
  EXPECT_EQ(text(0, 0, 20), " COL2  COL3  COL4   ");
  EXPECT_EQ(attr(1, 13), 0x70);
  send(b, "panLeft");
  stable(b);
  EXPECT_EQ(num(b, tbv::leftVisible), 1);
  EXPECT_EQ(num(b, tbv::colPos), 3);  // the current column stays visible
  send(b, "panEnd");
  stable(b);
  EXPECT_EQ(text(0, 0, 20), " COL4  COL5  COL6   ");
  sendWith(b, "_freeze", Item::integer(1));
  stable(b);
  EXPECT_EQ(text(0, 0, 20), " COL1  COL5  COL6   ");
  send(b, "panHome");
  stable(b);
  EXPECT_EQ(num(b, tbv::colPos), 1);
}

}  // namespace
}  // namespace screen_test
