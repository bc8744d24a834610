// Tables on disk: creating, opening, checking and closing files, index files checked against
// their definitions, counting live records, emptiness, singleton rows, refused opens and their
// retries, index building with its progress block, and destroying a table.
#include <algorithm>
#include <string>
#include <vector>

#include "host/classkit/natives.h"
#include "host/dos/dos.h"
#include "host/error/error.h"
#include "host/rdd/work_areas.h"
#include "schema/index.h"
#include "schema/table.h"
#include "tests/schema/schema_fixture.h"

namespace {

using host::Item;
using host::classkit::send;
using host::classkit::sendWith;
using schematest::SchemaTest;
using tw::ColumnDef;
using tw::IndexDef;
using tw::Table;

class TableFilesTest : public SchemaTest {
 protected:
  // A table with a column of every kind and two indexes (the primary key and, through engage,
  // the autoincrement column's).
  Table declareParts() {
    Table t = Table::declare("parts", "", "Parts");
    t.column(ColumnDef("part_no", "C", 6).withNotNull());
    t.column("price", "NUM", 10, 2);
    t.column("since", "Date");
    t.column("active", "Logical");
    t.column("notes", "VLF");
    tw::Column::declareVirtual(t, "gross", Item::block([](host::Args) { return Item(); }));
    t.column(ColumnDef("serial").withAutoInc());
    t.index(IndexDef::on({"part_no"}).asPrimary());
    t.engage();
    return t;
  }

  // A table of one character key column (the primary key) and a number.
  Table declareStock(const std::string& name = "stock") {
    Table t = Table::declare(name);
    t.column("code", "C", 4);
    t.column("qty", "N", 5);
    t.index(IndexDef::on({"code"}).asPrimary());
    return t;
  }

  bool exists(const std::string& name) { return host::dos::exists(dosDir() + name); }

  // Rebuilds an index file over the table's file with another key expression.
  void rebuildIndex(const std::string& table, const std::string& index, const std::string& key) {
    host::rdd::OpenOptions exclusive;
    exclusive.shared = false;
    ASSERT_TRUE(host::rdd::use(dosDir() + table, "RAW", true, exclusive));
    host::rdd::WorkArea* raw = host::rdd::areaByAlias("RAW");
    ASSERT_TRUE(raw->orderCreate(dosDir() + index, key, host::rdd::IndexOptions{}));
    host::rdd::closeArea(raw->number());
  }
};

std::vector<std::string> structureRows(host::rdd::WorkArea& a) {
  std::vector<std::string> rows;
  Item s = a.structure();
  for (size_t i = 1; i <= s.length(); ++i) {
    Item r = s.get(i);
    rows.push_back(std::string(r.get(1).str()) + " " + std::string(r.get(2).str()) + " " +
                   std::to_string(r.get(3).asInt()) + " " + std::to_string(r.get(4).asInt()));
  }
  return rows;
}

TEST_F(TableFilesTest, CreatedClosedAndReopenedTheFileMatchesItsDefinition) {
  logOnAndOpen();
  Table t = declareParts();
  EXPECT_EQ(t.handles(), 4);  // table, memo, two indexes
  ASSERT_TRUE(t.open());
  EXPECT_TRUE(t.status());
  for (const char* f : {"PARTS.DBF", "PARTS.DBT", "PARTS.K01", "PARTS.K02"}) EXPECT_TRUE(exists(f)) << f;
  host::rdd::WorkArea& a = areaOf(t);
  EXPECT_EQ(a.alias(), "PARTS");
  EXPECT_EQ(structureRows(a), (std::vector<std::string>{
                                  "PART_NO C 6 0", "PRICE N 10 2", "SINCE D 8 0", "ACTIVE L 1 0",
                                  "NOTES M 10 0", "SERIAL N 6 0", "___TWK C 5 0"}));
  EXPECT_TRUE(t.testStruct());
  // The indexes are open in declaration order; any can be made the controlling one.
  ASSERT_EQ(a.orderCount(), 2);
  EXPECT_EQ(a.orderFile(1), sessionDir() + "PARTS.K01");
  tw::Index pk = t.primaryKey(), serial = t.getIndex("INDEX2");
  pk.establish();
  EXPECT_TRUE(pk.isSet());
  EXPECT_FALSE(serial.isSet());
  EXPECT_EQ(a.order(), 1);
  appendRow(a, {Item::text("P1"), Item::number(12.5, 10, 2)});

  t.close();
  EXPECT_FALSE(t.status());
  EXPECT_EQ(t.area(), 0);
  EXPECT_EQ(host::rdd::aliasArea("PARTS"), 0);
  EXPECT_EQ(send(db.object(), "CURRENT").asInt(), 0);

  ASSERT_TRUE(t.open());
  EXPECT_TRUE(t.testStruct());
  host::rdd::WorkArea& again = areaOf(t);
  EXPECT_EQ(again.lastRec(), 1u);
  again.goTop();
  EXPECT_EQ(again.getField("PRICE").asDouble(), 12.5);
  EXPECT_TRUE(codes().empty());
  // Opening an open table changes nothing.
  const int area = t.area();
  EXPECT_TRUE(t.open());
  EXPECT_EQ(t.area(), area);
}

TEST_F(TableFilesTest, AChangedDefinitionNoLongerMatchesTheFile) {
  logOnAndOpen();
  ASSERT_TRUE(declareStock().open());
  redefine();
  logOnAndOpen();
  Table changed = Table::declare("stock");
  changed.column("code", "C", 4);
  changed.column("qty", "N", 6);  // was 5 wide
  changed.index(IndexDef::on({"code"}).asPrimary());
  EXPECT_FALSE(changed.open());
  ASSERT_EQ(codes(), std::vector<int>{915});
  EXPECT_EQ(errors.back().fileName, "STOCK");
  EXPECT_EQ(host::rdd::aliasArea("STOCK"), 0);
}

TEST_F(TableFilesTest, AFileThatDiffersFromItsDefinitionIsRefused) {
  logOnAndOpen();
  auto row = [](const char* name, const char* type, int len, int dec) {
    return Item::arrayOf({Item::text(name), Item::text(type), Item::integer(len), Item::integer(dec)});
  };
  const Item code = row("CODE", "C", 4, 0), qty = row("QTY", "N", 5, 0),
             notes = row("NOTES", "M", 10, 0), control = row("___TWK", "C", 5, 0);
  struct Case {
    const char* what;
    std::vector<Item> fields;
    bool matches;
  } cases[] = {
      {"the definition", {code, qty, notes, control}, true},
      {"wider column", {row("CODE", "C", 5, 0), qty, notes, control}, false},
      {"other name", {row("KODE", "C", 4, 0), qty, notes, control}, false},
      {"other type", {code, row("QTY", "C", 5, 0), notes, control}, false},
      {"other decimals", {code, row("QTY", "N", 5, 1), notes, control}, false},
      {"text for a memo", {code, qty, row("NOTES", "C", 10, 0), control}, false},
      {"no control field", {code, qty, notes}, false},
      {"control field too wide", {code, qty, notes, row("___TWK", "C", 6, 0)}, false},
      {"one field more", {code, qty, notes, row("EXTRA", "L", 1, 0), control}, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "T" + std::to_string(++n);
    Item structure = Item::array(0);
    for (const Item& f : c.fields) structure.append(f);
    ASSERT_TRUE(host::rdd::createTable(dosDir() + name + ".DBF", structure));
    Table t = declareStock(name);
    tw::Column::declare(t, ColumnDef("notes", "V"));
    errors.clear();
    EXPECT_EQ(t.open(), c.matches);
    EXPECT_EQ(t.status(), c.matches);
    EXPECT_EQ(host::rdd::aliasArea(name) != 0, c.matches);
    if (c.matches) {
      EXPECT_TRUE(codes().empty());
    } else {
      ASSERT_EQ(codes(), std::vector<int>{915});
      EXPECT_EQ(errors.back().fileName, name);
      EXPECT_EQ(t.area(), 0);
    }
  }
}

TEST_F(TableFilesTest, AnIndexFileOfAnotherDefinitionIsFoundOut) {
  logOnAndOpen();
  Table t = declareStock();
  tw::Index byQty = t.index(IndexDef::on({"qty"}));
  ASSERT_TRUE(t.open());
  t.close();
  // Rebuilt by another tool with the IIF prefix: still the same definition.
  rebuildIndex("STOCK.DBF", "STOCK.K02", "IIF(DELETED(),'Z','A')+STR(QTY,5,0)");
  ASSERT_TRUE(t.open());
  EXPECT_TRUE(codes().empty());
  t.close();
  const std::string good = file("good.ntx");
  std::filesystem::copy_file(file("STOCK.K02"), good);
  // Rebuilt on another key: error 908 and, when the handler says no, the open fails.
  rebuildIndex("STOCK.DBF", "STOCK.K02", "IF(DELETED(),'Z','A')+STR(QTY,6,0)");
  EXPECT_FALSE(t.open());
  ASSERT_EQ(codes(), std::vector<int>{908});
  EXPECT_EQ(errors.back().operation, "STOCK");
  EXPECT_EQ(errors.back().fileName, sessionDir() + "STOCK.K02");
  ASSERT_EQ(errors.back().args.length(), 1u);
  EXPECT_TRUE(errors.back().args.get(1).sameRef(byQty.object()));
  EXPECT_FALSE(t.status());
  EXPECT_EQ(host::rdd::aliasArea("STOCK"), 0);
  // A handler that puts the right file back and answers true gets the index compared again.
  errors.clear();
  respond = [&](const schematest::Recorded& r) {
    if (r.code != 908 || errors.size() > 1) return Item::logical(false);
    std::filesystem::copy_file(good, file("STOCK.K02"),
                               std::filesystem::copy_options::overwrite_existing);
    return Item::logical(true);
  };
  EXPECT_TRUE(t.open());
  EXPECT_EQ(codes(), std::vector<int>{908});
  EXPECT_EQ(areaOf(t).order(), 2);
  t.close();
  respond = nullptr;
  // A missing index file is built again from the definition.
  ASSERT_TRUE(host::dos::remove(dosDir() + "STOCK.K02"));
  errors.clear();
  EXPECT_TRUE(t.open());
  EXPECT_TRUE(codes().empty());
  EXPECT_EQ(areaOf(t).orderKey(2), byQty.expression());
}

TEST_F(TableFilesTest, OpenIsRefusedWithoutUserOpenDatabaseOrPrimaryKey) {
  Table stock = declareStock();
  Table loose = Table::declare("loose");
  loose.column("x", "C", 1);
  EXPECT_FALSE(stock.open());
  EXPECT_EQ(codes(), std::vector<int>{917});
  ASSERT_TRUE(db.logOn("ann", "pw"));
  EXPECT_FALSE(stock.open());  // the database is not open: nothing happens
  EXPECT_EQ(codes(), std::vector<int>{917});
  db.open();
  EXPECT_FALSE(loose.open());
  ASSERT_EQ(codes(), (std::vector<int>{917, 918}));
  EXPECT_EQ(errors.back().fileName, "LOOSE");
  EXPECT_FALSE(exists("LOOSE.DBF"));
  EXPECT_TRUE(stock.open());
}

TEST_F(TableFilesTest, NumrecsCountsLiveRecordsAndKeepsThePosition) {
  if (!host::findNative("NTXPOS")) GTEST_SKIP() << "NTXPOS is not linked yet";
  logOnAndOpen();
  Table t = declareStock();
  EXPECT_EQ(t.numrecs(), 0);  // closed
  ASSERT_TRUE(t.open());
  host::rdd::WorkArea& a = areaOf(t);
  for (const char* code : {"K05", "K02", "K09", "K01", "K07", "K03", "K10", "K04", "K08", "K06"})
    appendRow(a, {Item::text(code), Item::integer(1)});
  for (uint32_t rec : {2u, 5u, 9u}) {  // K02, K07, K08
    a.goTo(rec);
    a.deleteRecord();
  }
  a.flush();
  a.setOrder(0);
  a.goTo(6);
  EXPECT_EQ(t.numrecs(), 7);
  EXPECT_EQ(a.recNo(), 6u);
  EXPECT_EQ(a.order(), 0);
  // The primary key's positions: live keys first, in key order.
  tw::Index pk = t.primaryKey();
  EXPECT_EQ(pk.logPos(4), 1);  // K01
  EXPECT_EQ(pk.logRec(2), 6u);  // K03
  EXPECT_EQ(pk.logPos(2), 8);  // K02, deleted: after the 7 live keys
  // where: the first live record of a key.
  EXPECT_EQ(pk.where(Item::arrayOf({Item::text("k03")})), 6u);
  EXPECT_EQ(pk.where(Item::arrayOf({Item::text("K07")})), 0u);
  EXPECT_EQ(a.recNo(), 6u);
  EXPECT_EQ(a.order(), 0);
  EXPECT_TRUE(codes().empty());
}

// Keys of large numbers: the key the index stores (STR() of the field) and the key `where`
// builds from a value are the same text, so every row is found by its number.
TEST_F(TableFilesTest, WhereFindsLargeNumericKeys) {
  logOnAndOpen();
  Table t = Table::declare("ledger");
  t.column("amount", "N", 20, 4);
  t.index(IndexDef::on({"amount"}).asPrimary());
  ASSERT_TRUE(t.open());
  host::rdd::WorkArea& a = areaOf(t);
  const double values[] = {1e13, 500000000000000.0, 99999999999999.99, -1e13, 0.0001};
  for (double v : values) appendRow(a, {Item::number(v, 20, 4)});
  tw::Index pk = t.primaryKey();
  for (uint32_t r = 1; r <= 5; ++r) {
    EXPECT_EQ(pk.where(Item::arrayOf({Item::number(values[r - 1], 20, 4)})), r) << values[r - 1];
    a.goTo(r);
    EXPECT_EQ(a.getField(1).asDouble(), values[r - 1]);
  }
  EXPECT_TRUE(codes().empty());
}

// NEGATIVEINDEX=YES in the configuration: numeric key columns are keyed with TWIDXSTR, which
// the library makes known to the expression compiler itself, so the index builds, opens,
// orders negative numbers below positive ones and finds rows by their numbers.
class SignedKeysTest : public TableFilesTest {
 protected:
  std::string config() const override { return "MULTIUSER=NO\r\nTIMEOUT=2\r\nNEGATIVEINDEX=YES\r\n"; }
};

TEST_F(SignedKeysTest, NumericKeysBuildOpenAndOrder) {
  logOnAndOpen();
  Table t = Table::declare("signed");
  t.column("qty", "N", 6, 2);
  t.index(IndexDef::on({"qty"}).asPrimary());
  ASSERT_TRUE(t.open()) << "codes: " << codes().size();
  host::rdd::WorkArea& a = areaOf(t);
  EXPECT_NE(a.orderKey(1).find("TWIDXSTR(QTY,6,2)"), std::string::npos) << a.orderKey(1);
  const double values[] = {3, -5, 0, -12.5, 7.25};
  for (double v : values) appendRow(a, {Item::number(v, 6, 2)});
  a.setOrder(1);
  std::vector<double> walked;
  for (a.goTop(); !a.eof(); a.skip(1)) walked.push_back(a.getField(1).asDouble());
  EXPECT_EQ(walked, (std::vector<double>{-12.5, -5, 0, 3, 7.25}));
  tw::Index pk = t.primaryKey();
  for (uint32_t r = 1; r <= 5; ++r)
    EXPECT_EQ(pk.where(Item::arrayOf({Item::number(values[r - 1], 6, 2)})), r) << values[r - 1];
  EXPECT_TRUE(codes().empty());
}

TEST_F(TableFilesTest, IsEmptyLooksAtTheFirstRecordAndKeepsTheRecordNumber) {
  logOnAndOpen();
  Table t = declareStock();
  EXPECT_TRUE(t.isEmpty());  // closed
  ASSERT_TRUE(t.open());
  EXPECT_TRUE(t.isEmpty());
  host::rdd::WorkArea& a = areaOf(t);
  for (const char* code : {"B", "A", "C"}) appendRow(a, {Item::text(code)});
  a.goTo(3);
  EXPECT_FALSE(t.isEmpty());
  EXPECT_EQ(a.recNo(), 3u);
  // Deleted records sort last in the key order: once all are deleted the first one is.
  for (uint32_t rec : {1u, 2u, 3u}) {
    a.goTo(rec);
    a.deleteRecord();
  }
  a.goTo(2);
  EXPECT_TRUE(t.isEmpty());
  EXPECT_EQ(a.recNo(), 2u);
}

TEST_F(TableFilesTest, ASingletonGetsItsRowAndReportsASecondOne) {
  logOnAndOpen();
  Table one = Table::declare("settings", "", "", true, true);
  one.column("rate", "N", 5, 2);
  ASSERT_TRUE(one.open());
  EXPECT_EQ(areaOf(one).lastRec(), 1u);
  EXPECT_EQ(one.numrecs(), 1);
  appendRow(areaOf(one), {Item::number(1.5, 5, 2)});
  one.close();
  ASSERT_TRUE(one.open());  // still open after the report
  EXPECT_EQ(codes(), std::vector<int>{945});
  EXPECT_EQ(errors.back().fileName, "SETTINGS");
  EXPECT_EQ(areaOf(one).lastRec(), 2u);
  EXPECT_EQ(one.numrecs(), 1);
}

TEST_F(TableFilesTest, BuildingAnIndexReportsProgressBetweenStartAndEnd) {
  logOnAndOpen();
  std::vector<std::string> calls;
  Item progress = Item::block([&calls](host::Args a) {
    if (a.empty() || a[0].isNil()) {
      calls.push_back("step");
    } else {
      calls.push_back(std::string(a[0].asLogical() ? "start " : "end ") +
                      std::string(a[1].str()) + " " + std::string(a[2].str()));
    }
    return Item();
  });
  int busy = 0, busyMax = 0;
  db.waitBlock(Item::block([&](host::Args a) {
    busy += a[0].asLogical() ? 1 : -1;
    busyMax = std::max(busy, busyMax);
    return Item();
  }));
  Item ntx = host::classkit::classObject(tw::schema::ntxIndexClass());
  sendWith(ntx, "_BEVAL", progress);
  sendWith(ntx, "_NEVERY", Item::integer(10));
  Table t = declareStock();
  ASSERT_TRUE(t.open());
  for (int i = 1; i <= 25; ++i) appendRow(areaOf(t), {Item::text("C" + std::to_string(i))});
  t.close();
  ASSERT_TRUE(host::dos::remove(dosDir() + "STOCK.K01"));
  calls.clear();
  ASSERT_TRUE(t.open());
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(calls.front(), "start STOCK PRIMARY");
  EXPECT_EQ(calls.back(), "end STOCK PRIMARY");
  EXPECT_GE(std::count(calls.begin(), calls.end(), "step"), 2);  // every 10 of 25 records
  EXPECT_EQ(busy, 0);  // every switch-on has its switch-off
  EXPECT_EQ(busyMax, 2);  // the open, and the build inside it
  EXPECT_EQ(areaOf(t).orderCount(), 1);
  EXPECT_TRUE(codes().empty());
}

TEST_F(TableFilesTest, DestroyErasesTheTableAndItsIndexFiles) {
  logOnAndOpen();
  Table t = declareParts();
  ASSERT_TRUE(t.open());
  EXPECT_TRUE(t.destroy());
  for (const char* f : {"PARTS.DBF", "PARTS.K01", "PARTS.K02"}) EXPECT_FALSE(exists(f)) << f;
  EXPECT_TRUE(exists("PARTS.DBT"));  // the memo file stays
  EXPECT_EQ(send(db.object(), "ATABLES").length(), 0u);
  EXPECT_TRUE(codes().empty());
}

// ---- refused opens ---------------------------------------------------------------------------

class SharedOpenTest : public TableFilesTest {
 protected:
  std::string config() const override { return "MULTIUSER=YES\r\nTIMEOUT=2\r\n"; }
  void SetUp() override {
    TableFilesTest::SetUp();
    // Each tick read moves the clock a second on: the waits between retries are instant.
    host::dos::setTickSource([] {
      static uint32_t t = 0;
      return t += 20;
    });
  }
  void TearDown() override {
    host::dos::setTickSource(nullptr);
    TableFilesTest::TearDown();
  }
};

TEST_F(SharedOpenTest, AnOpenRefusedByAnExclusiveUserIsRetriedThenReported) {
  logOnAndOpen();
  int busy = 0;
  db.waitBlock(Item::block([&busy](host::Args a) {
    busy += a[0].asLogical() ? 1 : -1;
    return Item();
  }));
  Table t = declareStock();
  ASSERT_TRUE(t.open());
  t.close();
  host::rdd::OpenOptions exclusive;
  exclusive.shared = false;
  ASSERT_TRUE(host::rdd::use(dosDir() + "STOCK.DBF", "HOLDER", true, exclusive));
  EXPECT_FALSE(t.open());
  // Two attempts (the time-out), each refused by the driver, then the library's report.
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0].code, 0);
  EXPECT_EQ(errors[1].code, 0);
  EXPECT_EQ(codes(), std::vector<int>{910});
  EXPECT_EQ(errors.back().fileName, "STOCK");
  EXPECT_EQ(busy, 0);
  EXPECT_FALSE(t.status());
  // Once the other user is gone the table opens shared.
  host::rdd::closeArea(host::rdd::aliasArea("HOLDER"));
  ASSERT_TRUE(t.open());
  EXPECT_TRUE(areaOf(t).shared());
}

}  // namespace
