// Contexts over the reference table FIXT and indexes written by another xBase runtime: deleted
// records, duplicate keys (also in distinct mode), a descending key, a compound key, a unique
// index and an index with a FOR condition, read through a data dictionary that matches them.
#include <filesystem>
#include <string>
#include <vector>

#include "tests/context/context_fixture.h"
#include "tests/support/files.h"

namespace {

using namespace contexttest;
using tw::IndexDef;

class FixtureContextTest : public ContextTest {
 protected:
  // The dictionary of FIXT, with its index files copied under the names the library gives them.
  Table fixt() {
    twtest::copyReference({"FIXT.dbf", "FIXT.dbt"}, dir_);
    const char* files[] = {"FXNAME.ntx", "FXDESC.ntx", "FXCOMP.ntx", "FXUNIQ.ntx", "FXFOR.ntx"};
    for (int i = 0; i < 5; ++i) {
      twtest::copyReference({files[i]}, dir_);
      std::filesystem::rename(dir_ + "/" + files[i], dir_ + "/FIXT.K0" + std::to_string(i + 1));
    }
    logOnAndOpen();
    Table t = Table::declare("fixt", "", "", false);
    t.column("name", "C", 20);
    t.column("code", "C", 10);
    t.column("flag", "C", 1);
    t.column("qty", "N", 4);
    t.column("amount", "N", 10, 2);
    t.column("born", "D");
    t.column("active", "L");
    t.column("notes", "V");
    t.index(IndexDef::on({"name"}).asPrimary());
    t.index(IndexDef::on({"name"}).withDescending({true}).named("desc"));
    t.index(IndexDef::on({"code", "amount", "born"}).named("comp"));
    t.index(IndexDef::on({"code"}).asUnique().named("uniq"));
    tw::Index forActive = t.index(IndexDef::on({"name"}).named("foractive"));
    tw::access::setText(forActive.object(), tw::idx::cFor, "ACTIVE");
    EXPECT_TRUE(t.open());
    EXPECT_TRUE(codes().empty());  // the files match the dictionary
    return t;
  }
};

TEST_F(FixtureContextTest, EachOrderShowsTheLiveRecordsOfItsIndexFile) {
  Table t = fixt();
  struct Case {
    const char* index;  // "" natural order
    bool distinct;
    std::vector<uint32_t> records;
  } cases[] = {
      {"primary", false, {8, 9, 2, 11, 4, 6, 1, 5, 12}},  // 3, 7, 10 are deleted
      {"", false, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {"desc", false, {12, 1, 5, 6, 4, 2, 11, 9, 8}},
      {"desc", true, {12, 1, 6, 4, 2, 9, 8}},  // one record per name
      {"comp", false, {8, 6, 1, 12, 2, 5, 9, 4, 11}},
      {"uniq", false, {8, 1, 2, 5, 9, 4, 11}},
      {"uniq", true, {8, 1, 2, 5, 9, 4, 11}},  // a unique index: the plain skip
      {"foractive", false, {9, 11, 6, 1, 5}},
      {"foractive", true, {9, 11, 6, 1}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.index) + (k.distinct ? " distinct" : ""));
    Context c = Context::open(t, k.index);
    if (!*k.index) c.natural();
    c.setDistinct(k.distinct);
    EXPECT_EQ(walk(c), k.records);
    if (k.distinct) continue;  // bottom is the last record, not the first of its key
    c.bottom();
    std::vector<uint32_t> back;
    do {
      back.insert(back.begin(), c.recno());
    } while (c.skip(-1) == -1);
    EXPECT_EQ(back, k.records);
    if (*k.index) {
      EXPECT_EQ(c.numrecs(), 9);  // the table's live records
    }
  }
}

TEST_F(FixtureContextTest, SeeksScopesAndPositionsOnTheReferenceKeys) {
  Table t = fixt();
  Context desc = Context::open(t, "desc");
  EXPECT_TRUE(desc.seek(Item::arrayOf({Item::text("smith")})));
  EXPECT_EQ(desc.recno(), 1u);  // SMITH in descending order: records 1 then 5
  EXPECT_EQ(desc.pos(), 2);
  EXPECT_EQ(desc.skip(1), 1);
  EXPECT_EQ(desc.recno(), 5u);
  Context comp = Context::open(t, "comp");
  EXPECT_TRUE(comp.seek(Item::arrayOf({Item::text("acme"), Item::integer(10)})));
  EXPECT_EQ(comp.recno(), 6u);
  EXPECT_TRUE(comp.found());
  comp.setScope(Item::arrayOf({Item::text("acme")}));
  EXPECT_EQ(walk(comp), (std::vector<uint32_t>{6, 1}));  // record 10 is deleted
  EXPECT_EQ(comp.numrecs(), 2);
  EXPECT_TRUE(comp.moveTo(2));
  EXPECT_EQ(comp.recno(), 1u);
  Context active = Context::open(t, "foractive");
  EXPECT_TRUE(active.moveTo(3));
  EXPECT_EQ(active.recno(), 6u);
  EXPECT_FALSE(active.movePhysical(3));  // deleted
  // The cells of a record with negative numbers, a date and a memo over two blocks.
  Context byName = Context::open(t);
  EXPECT_TRUE(byName.seek("SMITH"));
  EXPECT_EQ(byName.recno(), 1u);
  EXPECT_TRUE(byName.movePhysical(5));
  EXPECT_EQ(byName.value("qty").asInt(), -10);
  EXPECT_EQ(byName.value("amount").asDouble(), -1234.56);
  EXPECT_EQ(byName.value("notes").length(), 702u);
  EXPECT_TRUE(byName.movePhysical(4));
  EXPECT_TRUE(byName.cell("born").isNull());  // the empty date
  EXPECT_TRUE(codes().empty());
}

}  // namespace
