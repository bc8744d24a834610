// The context's browser: a table browse over the context's own records (order, scope, parent),
// its columns chosen by position or name with the columns' descriptions and pictures, columns
// of type V left out, cells read and assigned through the field blocks.
#include <string>
#include <vector>

#include "host/screen/screen.h"
#include "host/screen/tbrowse.h"
#include "schema/schema_util.h"
#include "tests/context/context_fixture.h"

namespace {

using namespace contexttest;
using host::classkit::send;
using host::classkit::sendWith;
using tw::ColumnDef;
using tw::IndexDef;

class BrowserTest : public ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    host::screen::resetScreen();
    logOnAndOpen();
    notes = Table::declare("notes", "nt", "Notes");
    notes.column(ColumnDef("code", "C", 4).withDesc("Code").withPicture("@!"));
    notes.column(ColumnDef("body", "VLF").withDesc("Body"));
    notes.column(ColumnDef("qty", "N", 5, 1).withDesc("Quantity").withPicture("999.9"));
    tw::Column::declareVirtual(
        notes, "twice",
        Item::block([](host::Args a) {
          return Item::number(tw::Context(a[0]).value("QTY").asDouble() * 2, 6, 1);
        }),
        "Twice");
    notes.index(IndexDef::on({"code"}).asPrimary());
    notes.index(IndexDef::on({"qty"}).named("byqty"));
    ASSERT_TRUE(notes.open());
    for (auto [code, qty] : std::vector<std::pair<const char*, int>>{
             {"b1", 30}, {"a1", 10}, {"c1", 20}, {"a2", 40}}) {
      appendRow(areaOf(notes), {Item::text(code), Item(), Item::integer(qty)});
      tw::context::forgetCurrentContext();
    }
  }

  // The message itself, so that a NIL headings argument is what it is.
  static Item browser(Context& c, const Item& columns, const Item& headings = Item()) {
    Item argv[] = {columns,          Item::integer(2), Item::integer(0),
                   Item::integer(8), Item::integer(50), headings};
    return send(c.object(), "BROWSER", host::Args(argv, 6));
  }

  static std::vector<std::string> headings(const Item& b) {
    std::vector<std::string> out;
    const int n = send(b, "COLCOUNT").asInt();
    for (int i = 1; i <= n; ++i)
      out.emplace_back(sendWith(b, "GETCOLUMN", Item::integer(i)).get(host::screen::tbcol::heading).str());
    return out;
  }

  // The screen rows of the browse window, trimmed.
  static std::vector<std::string> rows(int from, int to) {
    std::vector<std::string> out;
    for (int r = from; r <= to; ++r) out.push_back(tw::schema::trim(host::screen::screenText(r)));
    return out;
  }

  Table notes{Item()};
};

TEST_F(BrowserTest, ColumnsByPositionOrNameWithTheirDescriptionsAndPictures) {
  Context c = Context::open(notes);
  struct Case {
    Item columns;
    Item headings;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      // Every column but the one of type V (body); the virtual column is shown.
      {Item::array(0), Item(), {"Code", "Quantity", "Twice"}},
      {Item::arrayOf({Item::integer(3), Item::integer(1)}), Item(), {"Quantity", "Code"}},
      {Item::arrayOf({Item::text("qty"), Item::text("CODE")}), Item(), {"Quantity", "Code"}},
      // A V column named on its own is left out as well.
      {Item::arrayOf({Item::text("body"), Item::integer(2), Item::text("code")}), Item(), {"Code"}},
      {Item::array(0), Item::logical(false), {"", "", ""}},
      // Not an array: a browse without columns, for the caller to fill.
      {Item(), Item(), {}},
  };
  for (const Case& k : cases) {
    Item b = browser(c, k.columns, k.headings);
    ASSERT_TRUE(b.isObject());
    EXPECT_EQ(headings(b), k.expected);
  }
  EXPECT_TRUE(codes().empty());
  // An unknown name is the table's 907 and is left out.
  Item b = browser(c, Item::arrayOf({Item::text("nosuch"), Item::text("code")}));
  EXPECT_EQ(headings(b), std::vector<std::string>{"Code"});
  EXPECT_EQ(codes(), std::vector<int>{907});
}

TEST_F(BrowserTest, ShowsTheContextsRecordsInItsOrderAndMovesIt) {
  Context c = Context::open(notes, "byqty");
  Item b = browser(c, Item::arrayOf({Item::text("code"), Item::text("qty"), Item::text("twice")}));
  send(b, "FORCESTABLE");
  // Headings on row 2, the rows below in quantity order, the picture applied ("@!", "999.9").
  EXPECT_EQ(rows(2, 7), (std::vector<std::string>{"Code Quantity Twice", "A1    10.0      20.0",
                                                  "C1    20.0      40.0", "B1    30.0      60.0",
                                                  "A2    40.0      80.0", ""}));
  send(b, "DOWN");
  send(b, "DOWN");
  send(b, "FORCESTABLE");
  EXPECT_EQ(tw::schema::trim(c.value("code").str()), "b1");
  send(b, "GOBOTTOM");
  send(b, "FORCESTABLE");
  EXPECT_EQ(tw::schema::trim(c.value("code").str()), "a2");
  send(b, "DOWN");
  send(b, "FORCESTABLE");
  EXPECT_TRUE(send(b, "HITBOTTOM").asLogical());
  // A scope narrows what the browse shows.
  c.setIndex(notes.primaryKey());
  c.setScope(Item::text("A"));  // key text of the case-insensitive primary key
  send(b, "GOTOP");
  send(b, "REFRESHALL");
  send(b, "FORCESTABLE");
  EXPECT_EQ(rows(3, 5), (std::vector<std::string>{"A1    10.0      20.0", "A2    40.0      80.0", ""}));
}

TEST_F(BrowserTest, AColumnsBlockAssignsTheCell) {
  Context c = Context::open(notes);
  Item b = c.browser(Item::arrayOf({Item::text("qty")}), 2, 0, 8, 50);
  Item block = sendWith(b, "GETCOLUMN", Item::integer(1)).get(host::screen::tbcol::block);
  EXPECT_EQ(block.eval().asInt(), 10);  // a1 comes first by code
  block.evalWith(Item::integer(12));
  EXPECT_EQ(c.value("qty").asInt(), 12);
  EXPECT_TRUE(c.cell("qty").changed());
  block.evalWith(Item());  // NIL reads: the cell keeps its value
  EXPECT_EQ(c.value("qty").asInt(), 12);
}

}  // namespace
