// The table maintenance browsers (parts, salesmen) with their in-line editors and the comments
// editor, the pick-lists of the invoice's and line item's domains, and the record editor's
// pages, walked with scripted keys on the headless screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browse_fixture.h"
#include "demo/error_handler.h"
#include "demo/pick_lists.h"
#include "demo/record_editor.h"
#include "demo/source_viewer.h"
#include "demo/table_maintenance.h"
#include "host/screen/screen.h"

namespace demo_test {
namespace {

class MaintenanceTest : public BrowseDemoTest {
 protected:
  static bool rowShows(int row, std::string_view what) {
    return text(row, 0, hs::kCols).find(what) != std::string::npos;
  }
};

TEST_F(MaintenanceTest, PartsAreAddedChangedAndDeletedInPlace) {
  // Below row 0 (where READ keeps its scoreboard) the screen is put back.
  before = hs::saveScreen(1, 0, hs::kMaxRow, hs::kMaxCol);
  walk({
      [&] {
        SCOPED_TRACE(screenDump());
        expectCells({
            {4, 4, "\xDB\xDF\xDF", "w+/b*"},
            {5, 5, "                    PARTS                    ", "g+/b*"},
            {7, 5, "\xCD\xCD", ""},
            {24, 10, "INS : Add  \xB3  Enter : Modify  \xB3  Del : Delete  \xB3  Esc : Exit", "R/W"},
        });
        EXPECT_TRUE(rowShows(8, "Number  Description"));
        EXPECT_TRUE(rowShows(10, "BOLT"));
        EXPECT_TRUE(rowShows(11, "NUT"));
        key(keys::kIns);
      },
      [&] {
        expectCells({{24, 27, "A d d i n g    R e c o r d", "R/W"}});
        type("washer\r1.75");  // the price typed full ends the read
      },
      [&] {
        SCOPED_TRACE(screenDump());
        // The new row is the browse's current row, at the top of the window.
        EXPECT_TRUE(rowShows(10, "WASHER"));
        EXPECT_TRUE(rowShows(10, "1.75"));
        expectCells({{6, 6, std::string(41, ' '), "w+/b*"}});  // the key area blanked
        key(keys::kEnter);
      },
      [&] {
        // The key of the row being changed, and its description to type over.
        expectCells({{24, 25, "C h a n g i n g    R e c o r d", "R/W"}});
        EXPECT_EQ(text(6, 11, 4), "   3");
        EXPECT_EQ(text(6, 17, 20), "WASHER              ");
        type("washers\r\r");
      },
      [&] {
        EXPECT_TRUE(rowShows(10, "WASHERS"));
        key(keys::kDel);
      },
      [&] {
        // The row before the deleted one is current.
        EXPECT_FALSE(rowShows(10, "WASHER"));
        EXPECT_TRUE(rowShows(10, "NUT"));
        key(keys::kEsc);
      },
  });
  demo::partsTable();
  EXPECT_EQ(stepsLeft(), 0u);
  EXPECT_EQ(hs::saveScreen(1, 0, hs::kMaxRow, hs::kMaxCol), before);
  EXPECT_EQ(rowCount("prt"), 2);
}

// A part that line items use is not deleted: the error handler shows the refusal in its own
// words (and logs it), Default goes on, and the part stays in the browser and in the table.
TEST_F(MaintenanceTest, APartInUseIsNotDeletedAndTheRefusalIsShown) {
  walk({
      [&] {
        EXPECT_TRUE(rowShows(10, "BOLT"));
        key(keys::kDel);
      },
      [&] {
        SCOPED_TRACE(screenDump());
        EXPECT_TRUE(screenHas("Tarnwick Warning"));
        EXPECT_TRUE(screenHas("This record is in use in another table"));
        EXPECT_TRUE(screenHas("Default"));
        key(keys::kEnter);
      },
      [&] {
        SCOPED_TRACE(screenDump());
        EXPECT_FALSE(screenHas("in use in another table"));
        EXPECT_TRUE(rowShows(10, "BOLT"));
        EXPECT_TRUE(rowShows(11, "NUT"));
        key(keys::kEsc);
      },
  });
  demo::partsTable();
  EXPECT_EQ(stepsLeft(), 0u);
  EXPECT_EQ(rowCount("prt"), 2);
  EXPECT_EQ(rowCount("line"), 3);
  EXPECT_NE(demo::readTextFile(std::string(demo::kErrorLogFile)).find("in use in another table"),
            std::string::npos);
}

TEST_F(MaintenanceTest, SalesmenGetCommentsAndAnEmptyTableGoesStraightToAdding) {
  walk({
      [&] {
        EXPECT_TRUE(rowShows(5, "SALESMEN"));
        EXPECT_TRUE(rowShows(10, "SMITH"));
        // The comments column shows whether there are any: SMITH has none.
        EXPECT_EQ(text(10, 5, 60).find_last_not_of(' '), text(10, 5, 60).rfind('N'));
        key(keys::kIns);
      },
      [&] { type("jones\rtom\r010203"); },
      [&] {
        SCOPED_TRACE(screenDump());
        expectCells({{12, 28, "\xDA\xC4", "n/g"},
                     {13, 29, "                    Comments                    ", "gr+/g"},
                     {14, 29, "\xC4\xC4", "n/g"}});
        type("Sells bolts");
        key(keys::kCtrlW);
      },
      [&] {
        SCOPED_TRACE(screenDump());
        EXPECT_TRUE(rowShows(10, "JONES"));
        EXPECT_TRUE(rowShows(10, "01/02/03"));
        EXPECT_EQ(text(10, 5, 60).find_last_not_of(' '), text(10, 5, 60).rfind('Y'));
        key(keys::kCtrlPgUp);
        key(keys::kDel);
      },
      [&] {
        EXPECT_TRUE(rowShows(10, "JONES"));
        key(keys::kDel);  // the last salesman: the browser closes
      },
  });
  demo::salesmenTable();
  EXPECT_EQ(stepsLeft(), 0u);
  EXPECT_EQ(rowCount("sm"), 0);

  walk({
      [&] {
        // Straight into adding; Esc leaves the browser.
        expectCells({{24, 27, "A d d i n g    R e c o r d", "R/W"}});
        key(keys::kEsc);
      },
  });
  demo::salesmenTable();
  EXPECT_EQ(stepsLeft(), 0u);
  EXPECT_EQ(rowCount("sm"), 0);
}

// Deleting a salesman empties the salesman of his invoices (the rule between them nullifies).
// The empty value goes through the invoice's domain, the salesmen pick-list, whose look-up of
// an empty key finds a row (the salesman being deleted is still there): no list is shown, also
// when the last salesman goes.
TEST_F(MaintenanceTest, DeletingASalesmanEmptiesHisInvoicesWithoutAskingForAnother) {
  addRow({"sm", {{"lname", Item::text("JONES")}, {"fname", Item::text("TOM")}}});
  addRow({"inv", {{"cust_id", Item::integer(3)},
                  {"date", Item::date(host::julianFromYmd(2024, 4, 1))},
                  {"sm_code", Item::integer(2)}}});
  // The salesman of each invoice in primary-key order; 0 for an empty (null) one.
  auto invoiceSalesmen = [&] {
    std::vector<int> codes;
    tw::Context invoices = tw::Context::open(tw::Table(db.table("inv")));
    const int count = invoices.numrecs();
    invoices.top();
    for (int row = 0; row < count; ++row, invoices.skip()) {
      const tw::Cell code = invoices.cell("sm_code");
      EXPECT_EQ(code.isNull(), code.value().asInt() == 0);
      codes.push_back(code.value().asInt());
    }
    invoices.destroy();
    return codes;
  };
  ASSERT_EQ(invoiceSalesmen(), (std::vector<int>{1, 1, 1, 2}));
  walk({
      [&] {
        EXPECT_TRUE(rowShows(10, "SMITH"));
        key(keys::kDel);
      },
      [&] {
        // Straight back to the browser: no pick-list over it.
        SCOPED_TRACE(screenDump());
        EXPECT_TRUE(rowShows(10, "JONES"));
        EXPECT_FALSE(screenHas("SMITH"));
        EXPECT_EQ(invoiceSalesmen(), (std::vector<int>{0, 0, 0, 2}));
        key(keys::kDel);  // the last salesman: the browser closes
      },
  });
  demo::salesmenTable();
  EXPECT_EQ(stepsLeft(), 0u);
  EXPECT_EQ(rowCount("sm"), 0);
  EXPECT_EQ(invoiceSalesmen(), (std::vector<int>{0, 0, 0, 0}));
}

TEST_F(MaintenanceTest, PickListsAcceptKnownKeysAndOfferTheRowsForOthers) {
  EXPECT_TRUE(demo::parts(Item::integer(2)).asLogical());
  EXPECT_TRUE(demo::salesmen(Item::integer(1)).asLogical());
  before = hs::saveScreen();
  walk({
      [&] {
        SCOPED_TRACE(screenDump());
        expectCells({{9, 39, "\xDA\xC4", "w+/n"}, {21, 63, "\xD9", "w+/n"}});
        EXPECT_NE(text(10, 40, 23).find("BOLT"), std::string::npos);
        EXPECT_NE(text(11, 40, 23).find("NUT"), std::string::npos);
        key(keys::kDown);
        key(keys::kEnter);
      },
  });
  const Item picked = demo::parts(Item::integer(99));
  ASSERT_TRUE(picked.isArray());
  EXPECT_EQ(picked.get(1).asInt(), 2);
  EXPECT_EQ(hs::saveScreen(), before);

  walk({
      [&] {
        EXPECT_NE(text(7, 20, 31).find("SMITH"), std::string::npos);
        key(keys::kEsc);
      },
  });
  const Item none = demo::salesmen(Item::integer(42));
  EXPECT_TRUE(none.isLogical() && !none.asLogical());
  EXPECT_EQ(hs::saveScreen(), before);
}

}  // namespace
}  // namespace demo_test

namespace demo_test {
namespace {

// A table with 13 editable columns (and an autoincrement key the form leaves out).
class WideFormTest : public MaintenanceTest {
 protected:
  void declareMore() override {
    tw::Table wide = tw::Table::declare("wide", "wide", "Wide");
    wide.column(tw::ColumnDef("id", "N", 4, 0).withAutoInc());
    for (int i = 1; i <= 13; ++i) wide.column(tw::ColumnDef("c" + std::to_string(i), "CHAR", 5, 0));
    wide.index(tw::IndexDef::on({"id"}).asPrimary());
    wide.engage();
  }
};

// Labels of at most 3 characters, fields of 5: a box 15 wide; 12 fields a page: 14 high.
constexpr int kTop = 5, kLeft = 32, kBottom = 19, kRight = 47, kField = 40;

TEST_F(WideFormTest, ThirteenFieldsMakeTwoPagesThatTurnRound) {
  tw::Context wide = tw::Context::open(tw::Table(db.table("wide")));
  walk({
      [&] {
        SCOPED_TRACE(screenDump());
        expectCells({{kTop, kLeft, "\xDA", "w/b"},
                     {kBottom, kRight, "\xD9", "w/b"},
                     {kTop + 1, kLeft + 2, "C1  : ", "w/b"},
                     {kTop + 12, kLeft + 2, "C12 : ", "w/b"}});
        key(keys::kPgDn);
      },
      [&] {
        // The second page: one field, the box as high as before.
        expectCells({{kTop + 1, kLeft + 2, "C13 : ", "w/b"},
                     {kTop + 2, kLeft + 2, "      ", "w/b"},
                     {kBottom, kLeft, "\xC0", "w/b"}});
        type("last");
        key(keys::kPgDn);
      },
      [&] {
        expectCells({{kTop + 1, kLeft + 2, "C1  : ", "w/b"}});
        EXPECT_EQ(text(kTop + 1, kField, 5), "     ");
        type("first");
        key(keys::kPgUp);  // from the first page back to the last
      },
      [&] {
        EXPECT_EQ(text(kTop + 1, kField, 5), "last ");
        key(keys::kCtrlEnter);
      },
      [&] { key(keys::kEnter); },
  });
  EXPECT_TRUE(demo::edcon(wide.object(), demo::EditMode::kAdd, "w+/b, n/w", "w/b"));
  EXPECT_EQ(stepsLeft(), 0u);
  ASSERT_EQ(wide.numrecs(), 1);
  wide.top();
  EXPECT_EQ(wide.value("c1").str(), "first");
  EXPECT_EQ(wide.value("c13").str(), "last ");
  EXPECT_EQ(wide.value("id").asInt(), 1);
  wide.destroy();
}

}  // namespace
}  // namespace demo_test
