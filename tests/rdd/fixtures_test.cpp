// The reference tables of another xBase runtime, read field by field and walked in the order of
// each of their indexes, then updated here with every index kept consistent.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

#include "host/item/dates.h"
#include "host/rdd/ntx_file.h"
#include "rdd_support.h"

namespace rddtest {
namespace {

struct TableFiles {
  const char* table;
  bool memo;
};
const TableFiles kTables[] = {{"FIXT", true}, {"FIXM", true}, {"FIXB", false}};

class Fixtures : public RddTest, public ::testing::WithParamInterface<TableFiles> {
 protected:
  // Copies the table, its memo and its indexes; opens it shared in a new area.
  rdd::WorkArea* openCopy(const FixTable& t, bool shared = true) {
    std::vector<std::string> names = {std::string(GetParam().table) + ".dbf"};
    if (GetParam().memo) names.push_back(std::string(GetParam().table) + ".dbt");
    for (const auto& x : t.indexes) names.push_back(x.name + ".ntx");
    std::string dbf = copyFixtures(names);
    EXPECT_TRUE(rdd::use(dbf, "", true, rdd::OpenOptions{shared, false}));
    return rdd::area();
  }
};

// Checks every field of the current record against the reference values.
void expectRecord(rdd::WorkArea* a, const FixTable& t, const FixRecord& r) {
  EXPECT_EQ(a->deleted(), r.deleted) << "record " << r.recno;
  for (size_t i = 0; i < t.fields.size(); ++i) {
    const auto& f = t.fields[i];
    const std::string& want = r.values[i];
    Item v = a->getField(static_cast<int>(i + 1));
    SCOPED_TRACE("record " + std::to_string(r.recno) + " field " + f.name);
    switch (f.type) {
      case 'C':
      case 'M':
        EXPECT_EQ(v.textCopy(), want);
        break;
      case 'N':
        ASSERT_TRUE(v.isNumeric());
        EXPECT_DOUBLE_EQ(v.asDouble(), std::strtod(want.c_str(), nullptr));
        EXPECT_EQ(v.width(), f.len);
        EXPECT_EQ(v.decimals(), f.dec);
        break;
      case 'D':
        ASSERT_TRUE(v.isDate());
        EXPECT_EQ(host::dtos(v.asDate()), want);
        break;
      case 'L':
        ASSERT_TRUE(v.isLogical());
        EXPECT_EQ(v.asLogical(), want == "T");
        break;
    }
  }
}

TEST_P(Fixtures, ReadsEveryFieldAsTheReferenceDescribes) {
  FixTable t = loadFixture(GetParam().table);
  rdd::WorkArea* a = openCopy(t);
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->fieldCount(), static_cast<int>(t.fields.size()));
  Item st = a->structure();
  for (size_t i = 0; i < t.fields.size(); ++i) {
    Item f = st.get(i + 1);
    EXPECT_EQ(f.get(1).textCopy(), t.fields[i].name);
    EXPECT_EQ(f.get(2).textCopy(), std::string(1, t.fields[i].type));
    EXPECT_EQ(f.get(3).asInt(), t.fields[i].len);
    EXPECT_EQ(f.get(4).asInt(), t.fields[i].dec);
  }
  ASSERT_EQ(a->lastRec(), t.records.size());
  for (const auto& r : t.records) {
    a->goTo(r.recno);
    ASSERT_EQ(a->recNo(), r.recno);
    expectRecord(a, t, r);
  }
  EXPECT_TRUE(errors_.empty());
}

TEST_P(Fixtures, WalksEveryIndexInItsKeyOrder) {
  FixTable t = loadFixture(GetParam().table);
  rdd::WorkArea* a = openCopy(t);
  ASSERT_NE(a, nullptr);
  for (const auto& x : t.indexes) {
    SCOPED_TRACE(x.name);
    a->orderListClear();
    ASSERT_TRUE(a->orderListAdd(file(x.name + ".ntx")));
    EXPECT_EQ(a->orderKey(), x.expr);
    EXPECT_EQ(a->orderFor(), x.forExpr);
    std::vector<uint32_t> want;
    for (const auto& e : x.entries) want.push_back(e.recno);
    EXPECT_EQ(walk(a), want);
    // Backwards too, and the key this driver computes for each record is the stored one.
    std::vector<uint32_t> back;
    for (a->goBottom(); !a->bof(); a->skip(-1)) back.push_back(a->recNo());
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, want);
    for (const auto& e : x.entries) {
      a->goTo(e.recno);
      EXPECT_EQ(a->orderKeyValue(), e.key) << "record " << e.recno;
    }
  }
  EXPECT_TRUE(errors_.empty());
}

INSTANTIATE_TEST_SUITE_P(Reference, Fixtures, ::testing::ValuesIn(kTables),
                         [](const auto& p) { return std::string(p.param.table); });

// Every index against the records: the entries of a plain index are exactly the keys the
// records have now; a unique index holds distinct keys, each its record's key now (a maintained
// unique index may lack a key whose first holder changed, as the other runtime's does too).
// The engine's full walk must find each tree sound.  Closes every area.
void expectIndexesMatchRecords(rdd::WorkArea* a) {
  using Entries = std::multiset<std::pair<std::string, uint32_t>>;
  std::vector<std::string> files;
  std::vector<Entries> wanted;
  for (int o = 1; o <= a->orderCount(); ++o) {
    files.push_back(a->orderFile(o));
    Entries want;
    for (uint32_t r = 1; r <= a->lastRec(); ++r) {
      a->goTo(r);
      std::string key = a->orderKeyValue(o);
      if (!key.empty()) want.insert({key, r});  // empty: the FOR condition leaves it out
    }
    wanted.push_back(want);
  }
  rdd::closeAll();
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    host::rdd::NtxOpenOptions opt;
    opt.readOnly = true;
    auto file = host::rdd::NtxFile::open(files[i], opt);
    host::rdd::NtxCheckReport rep = file->check();
    EXPECT_TRUE(rep.ok()) << (rep.problems.empty() ? "" : rep.problems.front());
    Entries got;
    std::set<std::string> keys;
    for (const auto& e : rep.entries) {
      got.insert({e.key, e.recno});
      keys.insert(e.key);
    }
    if (!file->definition().unique) {
      EXPECT_EQ(got, wanted[i]);
      continue;
    }
    EXPECT_EQ(keys.size(), rep.entries.size());
    for (const auto& e : rep.entries)
      EXPECT_TRUE(wanted[i].count({e.key, e.recno})) << "stale entry of record " << e.recno;
  }
}

class FixtureUpdates : public RddTest {};

TEST_F(FixtureUpdates, KeyChangesGiveTheIndexesTheOtherRuntimeKept) {
  // FIXM holds the same records after these changes, made with its indexes open by the other
  // runtime: the same changes here must leave our copies of FIXT's indexes like FIXM's.
  FixTable fixt = loadFixture("FIXT");
  FixTable fixm = loadFixture("FIXM");
  std::vector<std::string> names = {"FIXT.dbf", "FIXT.dbt"};
  for (const auto& x : fixt.indexes) names.push_back(x.name + ".ntx");
  ASSERT_TRUE(rdd::use(copyFixtures(names), "T", true, rdd::OpenOptions{true, false}));
  rdd::WorkArea* a = rdd::area();
  for (const auto& x : fixt.indexes) ASSERT_TRUE(a->orderListAdd(file(x.name + ".ntx")));
  a->setOrder(0);
  auto change = [&](uint32_t r, const char* field, const char* value) {
    a->goTo(r);
    ASSERT_TRUE(a->lockRecord());
    ASSERT_TRUE(a->putField(field, Item::text(value)));
    a->unlockAll();
  };
  change(4, "NAME", "Carter");
  change(12, "NAME", "Baker");
  change(2, "CODE", "OMEGA");
  a->goTo(7);
  ASSERT_TRUE(a->lockRecord());
  a->recall();
  a->skip(0);
  a->deleteRecord();
  a->unlockAll();
  EXPECT_TRUE(errors_.empty());

  for (size_t i = 0; i < fixt.indexes.size(); ++i) {
    SCOPED_TRACE(fixt.indexes[i].name);
    a->setOrder(static_cast<int>(i + 1));
    std::vector<std::string> keys, wantKeys;
    std::multiset<uint32_t> recs, wantRecs;
    for (a->goTop(); !a->eof(); a->skip(1)) {
      keys.push_back(a->orderKeyValue());
      recs.insert(a->recNo());
    }
    for (const auto& e : fixm.indexes[i].entries) {
      wantKeys.push_back(e.key);
      wantRecs.insert(e.recno);
    }
    EXPECT_EQ(keys, wantKeys);
    EXPECT_EQ(recs, wantRecs);
  }
  for (const auto& r : fixm.records) {  // and the records are FIXM's
    a->goTo(r.recno);
    expectRecord(a, fixm, r);
  }
}

TEST_F(FixtureUpdates, AppendsDeletesRecallsAndKeyChangesKeepEveryIndexConsistent) {
  FixTable fixt = loadFixture("FIXT");
  std::vector<std::string> names = {"FIXT.dbf", "FIXT.dbt"};
  for (const auto& x : fixt.indexes) names.push_back(x.name + ".ntx");
  for (bool shared : {true, false}) {
    SCOPED_TRACE(shared ? "shared" : "exclusive");
    ASSERT_TRUE(rdd::use(copyFixtures(names), "T", true, rdd::OpenOptions{shared, false}));
    rdd::WorkArea* a = rdd::area();
    for (const auto& x : fixt.indexes) ASSERT_TRUE(a->orderListAdd(file(x.name + ".ntx")));
    a->setOrder(1);
    const char* newNames[] = {"Zed", "adams", "Mallory", "smith", "Able", "Quinn"};
    for (int i = 0; i < 6; ++i) {
      ASSERT_TRUE(a->append());
      a->putField("NAME", Item::text(newNames[i]));
      a->putField("CODE", Item::text(i % 2 ? "ACME" : "beta"));
      a->putField("QTY", Item::integer(i * 7 - 20));
      a->putField("ACTIVE", Item::logical(i % 3 == 0));
      a->putField("BORN", Item::date(host::julianFromYmd(1990 + i, 1, 1)));
    }
    a->unlockAll();
    for (uint32_t r : {1u, 5u, 14u, 18u}) {  // delete, and change the key of a deleted record
      a->goTo(r);
      ASSERT_TRUE(a->lockRecord());
      a->deleteRecord();
      a->putField("NAME", Item::text("Renamed"));
    }
    for (uint32_t r : {3u, 14u}) {  // recall old and new deleted records
      a->goTo(r);
      ASSERT_TRUE(a->lockRecord());
      a->recall();
    }
    a->goTo(9);
    ASSERT_TRUE(a->lockRecord());
    a->putField("ACTIVE", Item::logical(false));  // leaves the FOR ACTIVE index
    a->putField("CODE", Item::text("ACME"));      // a duplicate in the unique index
    a->unlockAll();
    EXPECT_TRUE(errors_.empty());
    EXPECT_EQ(a->lastRec(), 18u);
    expectIndexesMatchRecords(a);
  }
}

}  // namespace
}  // namespace rddtest
