// The multi-browser screens RI, TRANSACT and MVC and their engine MULTIBROWS, walked with
// scripted keys on the headless screen: what each screen draws (texts, colours, positions), the
// focus, parents moving their children, the handlers, the filter dialog and the help panel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browse_fixture.h"
#include "demo/browse_screens.h"
#include "demo/error_handler.h"
#include "demo/shipped_texts.h"
#include "demo/multi_browse.h"
#include "host/item/ascii.h"
#include "host/screen/screen.h"
#include "host/screen/settings.h"

namespace demo_test {
namespace {

using BrowseScreensTest = BrowseDemoTest;

constexpr const char* kFocused = "w+/r";
constexpr const char* kOther = "w/b";

TEST_F(BrowseScreensTest, RiDrawsItsFrameAndWindowsAndMovesTheFocusAndTheChildren) {
  walk({
      [&] {
        SCOPED_TRACE(screenDump());
        expectCells({
            // 42 and 80 characters, centred on column 40 (the status line on its trimmed 78).
            {0, 19, "R e f e r e n t i a l    I n t e g r i t y", "b/w"},
            {24, 1,
             " F2 : Source \xB3 Tab : Switch \xB3 Ins : Add \xB3 \x11\xD9 : Edit \xB3 Del : Delete "
             "\xB3 ESC : Exit",  // the last blank falls off the right edge
             "R/W"},
            // Captions: the tables' descriptions centred over the windows, the focus in red.
            {1, 1, "        Customers         ", kFocused},
            {1, 28, "        Invoices         ", kOther},
            {1, 54, "        Lineitems        ", kOther},
            // Separators crossing the heading separators.
            {2, 27, "\xB3", ""},
            {4, 27, "\xC5", ""},
            {4, 53, "\xC5", ""},
            {4, 1, "\xC4\xC4\xC4", ""},
        });
        // The first customer and its first invoice and line item.
        EXPECT_NE(text(5, 1, 26).find("QUILLAN"), std::string::npos);
        EXPECT_NE(text(5, 28, 25).find("1"), std::string::npos);
        EXPECT_EQ(text(7, 28, 25), std::string(25, ' '));  // QUILLAN has two invoices
        // Invoice 1 has two line items (the line number does not fit the window).
        EXPECT_EQ(text(5, 54, 25), text(6, 54, 25));
        EXPECT_NE(text(5, 54, 25).find("1         1"), std::string::npos);
        EXPECT_EQ(text(7, 54, 25), std::string(25, ' '));
        key(keys::kDown);
      },
      [&] {
        // ABBOT's one invoice (number 3) and its one line item.
        SCOPED_TRACE(screenDump());
        EXPECT_NE(text(6, 1, 26).find("ABBOT"), std::string::npos);
        EXPECT_NE(text(5, 28, 25).find("2         3"), std::string::npos);
        EXPECT_EQ(text(6, 28, 25), std::string(25, ' '));
        EXPECT_NE(text(5, 54, 25).find("2         3"), std::string::npos);
        EXPECT_EQ(text(6, 54, 25), std::string(25, ' '));
        key(keys::kTab);
      },
      [&] {
        expectCells({{1, 1, "        Customers         ", kOther},
                     {1, 28, "        Invoices         ", kFocused}});
        key(keys::kShiftTab);
      },
      [&] {
        key(keys::kShiftTab);  // from the first window to the last
      },
      [&] {
        expectCells({{1, 1, "        Customers         ", kOther},
                     {1, 54, "        Lineitems        ", kFocused}});
        // Keys that mean nothing here change nothing.
        before = hs::saveScreen();
        key('x');
        key(keys::kF5);
        key(keys::kAltF);
      },
      [&] {
        EXPECT_EQ(hs::saveScreen(), before);
        key(keys::kEsc);
      },
  });
  demo::ri();
  EXPECT_EQ(stepsLeft(), 0u);
  EXPECT_EQ(demo::keyHandlerCount(), 0u);
}

TEST_F(BrowseScreensTest, HandlersRegisteredByOneScreenAreGoneInTheNext) {
  demo::postKeyHandler(Item::integer('q'), Item::block([](host::Args) {
                         ADD_FAILURE() << "a handler of another screen ran";
                         return Item::logical(true);
                       }));
  demo::postKeyHandler(Item::text("q"), Item::block([](host::Args) { return Item(); }));
  demo::postKeyHandler(Item::integer('q'), Item::text("not a block"));
  EXPECT_EQ(demo::keyHandlerCount(), 1u);
  walk({[&] { key(keys::kEsc); }});
  demo::ri();
  // RI consumed the list; MVC does not know RI's keys.
  walk({[&] {
          before = hs::saveScreen();
          key(keys::kDel);
          key(keys::kIns);
          key('q');
        },
        [&] {
          EXPECT_EQ(hs::saveScreen(), before);
          key(keys::kEsc);
        }});
  demo::mvc();
  EXPECT_EQ(stepsLeft(), 0u);
  EXPECT_EQ(rowCount("cus"), 3);
}

}  // namespace
}  // namespace demo_test

namespace demo_test {
namespace {

// Where the record editor puts the customer's form: 8 fields, labels up to 14 characters
// ("Address Line 1"), fields up to 30: a box 51 wide and 10 high centred on the screen.
constexpr int kFormTop = 7, kFormLeft = 14, kFormBottom = 17, kFormRight = 65, kFieldCol = 33;

bool windowShows(int top, int left, int width, int rows, std::string_view what) {
  for (int r = top; r < top + rows; ++r) {
    if (host::screen::screenText(r, left, width).find(what) != std::string::npos) return true;
  }
  return false;
}

TEST_F(BrowseScreensTest, RiAddsChangesAndDeletesCustomersWithTheCascadeShownAndQuillanRefused) {
  walk({
      [&] { key(keys::kIns); },
      [&] {
        SCOPED_TRACE(screenDump());
        expectCells({
            {kFormTop, kFormLeft, "\xDA\xC4", "bg+/b"},
            {kFormBottom, kFormRight, "\xD9", "bg+/b"},
            {kFormTop + 1, kFormLeft + 2, "ID             : ", "bg+/b"},
            {kFormTop + 2, kFormLeft + 2, "Last Name      : ", "bg+/b"},
            {kFormTop + 8, kFormLeft + 2, "Zip            : ", "bg+/b"},
            {kFormTop + 2, kFieldCol, std::string(15, ' '), "w+/b"},
            {24, 21, "Press CTRL-Enter to save or ESC to exit.", "R/W"},
        });
        // The shadow under the box.
        EXPECT_EQ(attr(kFormBottom + 1, kFormLeft + 1), 8);
        // The first field has the focus (its selected colour).
        EXPECT_EQ(attr(kFormTop + 1, kFieldCol), colour("n/w"));
        type("4\rzed\rzoe\r\r\rely\rnv1234");
        key(keys::kCtrlEnter);
      },
      [&] {
        EXPECT_TRUE(screenHas("Are you ready to save this screen?"));
        key(keys::kEnter);  // " Yes "
      },
      [&] {
        SCOPED_TRACE(screenDump());
        EXPECT_TRUE(windowShows(5, 1, 26, 18, "ZED"));
        EXPECT_EQ(text(24, 2, 10), "F2 : Sourc");  // the screen's status line is back
        key(keys::kEnter);
      },
      [&] {
        // The form shows the row; Esc asks first, and the field's edit is dropped.
        EXPECT_EQ(text(kFormTop + 2, kFieldCol, 15), "ZED            ");
        key(keys::kDown);
        type("young");
        key(keys::kEsc);
      },
      [&] {
        EXPECT_TRUE(screenHas("Do you want to exit without saving?"));
        key(keys::kRight);
        key(keys::kEnter);  // " No ": the form again
      },
      [&] {
        EXPECT_EQ(text(kFormTop + 2, kFieldCol, 15), "ZED            ");
        key(keys::kDown);
        type("young");
        key(keys::kCtrlEnter);
      },
      [&] { key(keys::kEnter); },
      [&] {
        EXPECT_TRUE(windowShows(5, 1, 26, 18, "YOUNG"));
        EXPECT_FALSE(windowShows(5, 1, 26, 18, "ZED"));
        key(keys::kDel);
      },
      [&] {
        EXPECT_FALSE(windowShows(5, 1, 26, 18, "YOUNG"));
        // Typed ahead: the move after the go-top counts.
        key(keys::kCtrlPgUp);
        key(keys::kDown);
      },
      [&] {
        SCOPED_TRACE(screenDump());
        SCOPED_TRACE(screenDump());
        // ABBOT's invoice 3 and its line item; deleting ABBOT cascades to both.
        EXPECT_TRUE(windowShows(6, 1, 26, 1, "ABBOT"));
        EXPECT_NE(text(5, 28, 25).find("2         3"), std::string::npos);
        EXPECT_NE(text(5, 54, 25).find("2         3"), std::string::npos);
        key(keys::kDel);
      },
      [&] {
        SCOPED_TRACE(screenDump());
        EXPECT_FALSE(windowShows(5, 1, 26, 18, "ABBOT"));
        EXPECT_FALSE(windowShows(5, 28, 25, 18, "3"));
        EXPECT_EQ(rowCount("inv"), 2);
        EXPECT_EQ(rowCount("line"), 2);
        key(keys::kCtrlPgUp);
      },
      [&] {
        // QUILLAN may not be deleted: the error handler's own box.
        EXPECT_TRUE(windowShows(5, 1, 26, 1, "QUILLAN"));
        key(keys::kDel);
      },
      [&] {
        SCOPED_TRACE(screenDump());
        EXPECT_TRUE(screenHas("No Way"));
        key(keys::kEnter);
      },
      [&] {
        EXPECT_TRUE(windowShows(5, 1, 26, 1, "QUILLAN"));
        key(keys::kEsc);
      },
  });
  demo::ri();
  EXPECT_EQ(stepsLeft(), 0u);
  EXPECT_EQ(rowCount("cus"), 2);
  tw::Context customers = tw::Context::open(tw::Table(db.table("cus")));
  EXPECT_FALSE(customers.seek(Item::arrayOf({Item::integer(4)})));
  EXPECT_TRUE(customers.seek(Item::arrayOf({Item::integer(1)})));
  customers.destroy();
}

}  // namespace
}  // namespace demo_test

namespace demo_test {
namespace {

TEST_F(BrowseScreensTest, MvcFiltersOneContextAndRefusesAnInvalidFilter) {
  addRow({"info", {{"screen", Item::text("MVC")}, {"text", Item::text("Three contexts, one table.")}}});
  walk({
      [&] {
        // The help panel first, over the screen, with its status line.
        SCOPED_TRACE(screenDump());
        expectCells({{4, 7, "\xDB\xDF\xDF", "g+/b"},
                     {5, 9, "Three contexts, one table.", "bg+/b"},
                     {24, 16, "Use \x18\x19 and PgUp/PgDn to scroll, press ESC to exit.", "R/W"}});
        key(keys::kEsc);
      },
      [&] {
        SCOPED_TRACE(screenDump());
        expectCells({{1, 1, "         Cust ID          ", "w+/r"},
                     {1, 28, "      Lname, Fname       ", "w/b"},
                     {1, 54, "       State, City        ", "w/b"}});
        // Three orders of the same rows.
        EXPECT_NE(text(5, 1, 26).find("QUILLAN"), std::string::npos);
        EXPECT_NE(text(5, 28, 25).find("ABBOT"), std::string::npos);
        EXPECT_NE(text(5, 54, 26).find("CO"), std::string::npos);
        key(keys::kAltF);
      },
      [&] {
        expectCells({{10, 35, "\xC9\xCD", "w+/br"},
                     {11, 37, "Filter Expression:", "gr+/br"},
                     {12, 37, std::string(30, ' '), "n/w"}});
        type("state = \"tx\"");
        key(keys::kEnter);
      },
      [&] {
        // "@!" made it STATE = "TX": only ABBOT in the first window; the others unchanged.
        SCOPED_TRACE(screenDump());
        EXPECT_NE(text(5, 1, 26).find("ABBOT"), std::string::npos);
        EXPECT_EQ(text(6, 1, 26), std::string(26, ' '));
        EXPECT_NE(text(6, 28, 25).find("BAKER"), std::string::npos);
        key(keys::kTab);
        key(keys::kAltF);
      },
      [&] {
        type("nosuchfield > 1");
        key(keys::kEnter);
      },
      [&] {
        EXPECT_TRUE(screenHas("The specified filter condition is invalid."));
        key(keys::kEnter);
      },
      [&] {
        key(keys::kAltF);
      },
      [&] { key(keys::kEsc); },  // Esc in the dialog: an empty answer, invalid too
      [&] {
        EXPECT_TRUE(screenHas("The specified filter condition is invalid."));
        key(keys::kEnter);
      },
      [&] {
        EXPECT_NE(text(7, 28, 25).find("QUILLAN"), std::string::npos);  // unfiltered
        key(keys::kEsc);
      },
  });
  demo::mvc();
  EXPECT_EQ(stepsLeft(), 0u);
}

TEST_F(BrowseScreensTest, TransactShowsRelatedColumnsAndNoIndicatorOutsideATransaction) {
  walk({
      [&] {
        SCOPED_TRACE(screenDump());
        expectCells({{0, 20, "T r a n s a c t i o n    T r a c k i n g ", "b/w"},
                     {13, 0, "\xC4\xC4", ""},
                     {13, 40, "\xC1", ""},
                     {12, 40, "\xB3", ""},
                     {0, 3, "             ", "b/w"}});
        // The part of each line item, through the relation of the parts to the line items.
        EXPECT_NE(text(18, 1, 78).find("BOLT"), std::string::npos);
        EXPECT_NE(text(19, 1, 78).find("NUT"), std::string::npos);
        // The salesman's column does not fit beside the invoice's three: it is panned to.
        EXPECT_EQ(text(3, 41, 38).find("Salesman"), std::string::npos);
        key(keys::kTab);
        for (int i = 0; i < 3; ++i) key(keys::kRight);
      },
      [&] {
        SCOPED_TRACE(screenDump());
        EXPECT_NE(text(3, 41, 38).find("Salesman"), std::string::npos);
        EXPECT_NE(text(5, 41, 38).find("SMITH"), std::string::npos);
        key(keys::kShiftTab);
        key(keys::kDown);
      },
      [&] {
        // ABBOT's invoice 3 and its line item with the bolt.
        EXPECT_NE(text(18, 1, 78).find("BOLT"), std::string::npos);
        EXPECT_EQ(text(19, 1, 78), std::string(78, ' '));
        expectCells({{0, 3, "             ", "b/w"}});
        // Roll back outside a transaction: no box, the windows are drawn again.
        key(keys::kAltR);
      },
      [&] {
        EXPECT_FALSE(screenHas("rolled back"));
        key(keys::kEsc);
      },
  });
  demo::transact();
  EXPECT_EQ(stepsLeft(), 0u);
}

}  // namespace
}  // namespace demo_test

namespace demo_test {
namespace {

// Every row of a table in primary-key order, a line per row: its values (texts trimmed,
// numbers and dates as numbers) separated by "|".
std::vector<std::string> tableRows(const char* alias) {
  tw::Context c = tw::Context::open(tw::Table(tw::Db().table(alias)));
  std::vector<std::string> rows;
  const int count = c.numrecs();
  c.top();
  for (int row = 0; row < count; ++row, c.skip()) {
    const Item values = c.fldarray();
    std::string line;
    for (size_t i = 1; i <= values.length(); ++i) {
      const Item v = values.get(i);
      line += v.isText() ? std::string(host::trimRight(v.str()))
                         : v.isNil() ? std::string("NIL") : std::to_string(v.asDouble());
      line += "|";
    }
    rows.push_back(line);
  }
  c.destroy();
  return rows;
}

struct Snapshot {
  std::vector<std::string> customers, invoices, lines;
  static Snapshot take() { return {tableRows("cus"), tableRows("inv"), tableRows("line")}; }
  bool operator==(const Snapshot&) const = default;
};

// TRANSACT's windows: the customers (3,1 to 12,39), the invoices (3,41 to 12,78) and the line
// items (16,1 to 22,78); the rows start below the heading and its separator.
constexpr int kCustomerRow = 5, kInvoiceRow = 5, kLineRow = 18;
constexpr const char* kIndicatorOn = "gr+/rb";

TEST_F(BrowseScreensTest, TransactRollsBackAnEditAndACascadeAndKeepsWhatWasCommitted) {
  // As the program's start-up does: Alt-C is the screen's commit, not the host's cancel.
  hs::set(hs::kSetCancel, Item::logical(false));
  const Snapshot start = Snapshot::take();
  ASSERT_EQ(start.invoices.size(), 3u);
  ASSERT_EQ(start.lines.size(), 3u);
  walk({
      [&] {
        expectCells({{0, 3, "             ", "b/w"}});
        key(keys::kAltB);
      },
      [&] {
        // The indicator shows the open transaction; ABBOT is edited in the record editor.
        expectCells({{0, 3, " TRANSACTION ", kIndicatorOn}});
        key(keys::kDown);
        key(keys::kEnter);
      },
      [&] {
        EXPECT_EQ(text(kFormTop + 2, kFieldCol, 15), "ABBOT          ");
        key(keys::kDown);
        type("zedekiah");
        key(keys::kCtrlEnter);
      },
      [&] { key(keys::kEnter); },  // " Yes "
      [&] {
        SCOPED_TRACE(screenDump());
        EXPECT_TRUE(windowShows(kCustomerRow, 1, 39, 8, "ZEDEKIAH"));
        EXPECT_TRUE(tableRows("cus")[1].starts_with(std::to_string(2.0) + "|ZEDEKIAH|"));
        // Deleting the edited customer takes its invoice 3 and that invoice's line item.
        EXPECT_NE(text(kInvoiceRow, 41, 38).find("2         3"), std::string::npos);
        EXPECT_NE(text(kLineRow, 1, 78).find("BOLT"), std::string::npos);
        key(keys::kDel);
      },
      [&] {
        SCOPED_TRACE(screenDump());
        EXPECT_FALSE(windowShows(kCustomerRow, 1, 39, 8, "ZEDEKIAH"));
        EXPECT_EQ(tableRows("cus").size(), 2u);
        EXPECT_EQ(tableRows("inv").size(), 2u);
        EXPECT_EQ(tableRows("line").size(), 2u);
        expectCells({{0, 3, " TRANSACTION ", kIndicatorOn}});
        key(keys::kAltR);
      },
      [&] {
        EXPECT_TRUE(screenHas("The transaction has been rolled back."));
        key(keys::kEnter);
      },
      [&] {
        // Every row as it was, in the files and in the windows; the indicator is gone.
        SCOPED_TRACE(screenDump());
        EXPECT_TRUE(Snapshot::take() == start);
        expectCells({{0, 3, "             ", "b/w"}});
        EXPECT_TRUE(windowShows(kCustomerRow, 1, 39, 8, "ABBOT"));
        EXPECT_FALSE(windowShows(kCustomerRow, 1, 39, 8, "ZEDEKIAH"));
        key(keys::kCtrlPgUp);
        key(keys::kDown);
      },
      [&] {
        SCOPED_TRACE(screenDump());
        EXPECT_NE(text(kInvoiceRow, 41, 38).find("2         3"), std::string::npos);
        EXPECT_NE(text(kLineRow, 1, 78).find("BOLT"), std::string::npos);
        // A committed change stays.
        key(keys::kAltB);
        key(keys::kDown);
        key(keys::kEnter);
      },
      [&] {
        key(keys::kDown);
        type("bakerman");
        key(keys::kCtrlEnter);
      },
      [&] { key(keys::kEnter); },
      [&] { key(keys::kAltC); },
      [&] {
        EXPECT_TRUE(screenHas("The transaction has been committed."));
        key(keys::kEnter);
      },
      [&] {
        expectCells({{0, 3, "             ", "b/w"}});
        key(keys::kAltR);  // nothing left to roll back
      },
      [&] {
        EXPECT_FALSE(screenHas("rolled back"));
        key(keys::kEsc);
      },
  });
  demo::transact();
  EXPECT_EQ(stepsLeft(), 0u);
  Snapshot end = Snapshot::take();
  EXPECT_EQ(end.invoices, start.invoices);
  EXPECT_EQ(end.lines, start.lines);
  ASSERT_EQ(end.customers.size(), 3u);
  EXPECT_TRUE(end.customers[2].starts_with(std::to_string(3.0) + "|BAKERMAN|"))
      << end.customers[2];
  EXPECT_FALSE(db.tx());
}

// A library error inside the transaction (the protected customer's delete refused by its
// trigger) makes the library roll the transaction back; TESTTRANS reports it once, after that
// key, and the indicator goes.
TEST_F(BrowseScreensTest, TransactReportsASystemRollbackOnceAndShowsTheRowsAsTheyWere) {
  const Snapshot start = Snapshot::take();
  walk({
      [&] {
        key(keys::kAltB);
        key(keys::kDown);
        key(keys::kDel);  // ABBOT and its invoice and line item go
      },
      [&] {
        EXPECT_EQ(tableRows("inv").size(), 2u);
        expectCells({{0, 3, " TRANSACTION ", kIndicatorOn}});
        key(keys::kCtrlPgUp);
        key(keys::kDel);
      },
      [&] {
        EXPECT_TRUE(screenHas("No Way"));
        key(keys::kEnter);
      },
      [&] {
        SCOPED_TRACE(screenDump());
        EXPECT_TRUE(screenHas("System Rollback"));
        EXPECT_TRUE(screenHas("Tarnwick has rolled back the transaction in"));
        EXPECT_TRUE(screenHas("response to a runtime error."));
        key(keys::kEnter);
      },
      [&] {
        SCOPED_TRACE(screenDump());
        expectCells({{0, 3, "             ", "b/w"}});
        EXPECT_TRUE(Snapshot::take() == start);
        EXPECT_FALSE(db.tx());
        key(keys::kDown);
      },
      [&] {
        // Reported once: the next key shows no box.
        SCOPED_TRACE(screenDump());
        EXPECT_FALSE(screenHas("System Rollback"));
        EXPECT_TRUE(windowShows(kCustomerRow, 1, 39, 8, "ABBOT"));
        EXPECT_NE(text(kInvoiceRow, 41, 38).find("2         3"), std::string::npos);
        key(keys::kEsc);
      },
  });
  demo::transact();
  EXPECT_EQ(stepsLeft(), 0u);
  EXPECT_TRUE(Snapshot::take() == start);
}

TEST_F(BrowseScreensTest, F2ShowsTheSourceOfTheScreenItWasPressedIn) {
  std::string error;
  ASSERT_TRUE(demo::writeShippedTexts(dir_, &error)) << error;
  for (auto [screen, firstLine] :
       {std::pair<void (*)(), const char*>{demo::ri, "// RI: the \"Referential Integrity\""},
        {demo::transact, "// TRANSACT: the \"Transaction Tracking\""},
        {demo::mvc, "// MVC: the \"Multiple Contexts\""}}) {
    SCOPED_TRACE(firstLine);
    walk({[&] { key(keys::kF2); },
          [&] {
            EXPECT_EQ(ch(3, 0), 0xC9);  // the viewer's double box
            EXPECT_EQ(text(4, 1, static_cast<int>(std::string_view(firstLine).size())),
                      firstLine);
            key(keys::kEsc);
          },
          [&] { key(keys::kEsc); }});
    screen();
    EXPECT_EQ(stepsLeft(), 0u);
  }
}

}  // namespace
}  // namespace demo_test
