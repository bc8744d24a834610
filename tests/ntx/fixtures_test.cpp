// The reference files of another xBase runtime: every index opens and walks in exactly the
// described order with exactly the described keys, seeks land where that runtime's order says,
// a fresh build reproduces its pages, and replaying the recorded history of the maintained
// indexes reproduces their files byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "fixture_data.h"
#include "host/rdd/ntx_file.h"

namespace {

using host::rdd::NtxBuilder;
using host::rdd::NtxDefinition;
using host::rdd::NtxEntry;
using host::rdd::NtxFile;
using host::rdd::NtxOpenOptions;
using ntxtest::FixIndex;
using ntxtest::FixTable;

// The reference index's bytes as that runtime wrote them.
std::string referenceBytes(const FixIndex& x) {
  return ntxtest::readFile(twtest::referencePath(x.name + ".ntx"));
}

// The reference index opened read-only, from a copy in `dir`: an open takes a sharing lock,
// and tests running at the same time must not meet on one file.
std::unique_ptr<NtxFile> openCopy(const ntxtest::TempDir& dir, const FixIndex& x) {
  NtxOpenOptions o;
  o.readOnly = true;
  return NtxFile::open(dir.copyReference(x.name + ".ntx"), o);
}

NtxDefinition definitionOf(const FixIndex& x) {
  NtxDefinition d;
  d.keyExpr = x.expr;
  d.forExpr = x.forExpr;
  d.keySize = x.keySize;
  d.unique = x.unique;
  d.descending = x.descending;
  return d;
}

// Index in `entries` of the first entry whose key prefix does not sort before `search`, or -1.
int expectedSeek(const std::vector<NtxEntry>& entries, const std::string& search, bool desc) {
  for (size_t i = 0; i < entries.size(); ++i) {
    int c = entries[i].key.compare(0, search.size(), search);
    if (desc) c = -c;
    if (c >= 0) return int(i);
  }
  return -1;
}

class ReferenceTables : public ::testing::TestWithParam<const char*> {};

TEST_P(ReferenceTables, EveryIndexWalksInTheDescribedOrder) {
  FixTable t = ntxtest::loadFixture(GetParam());
  ntxtest::TempDir dir;
  ASSERT_FALSE(t.indexes.empty());
  for (const FixIndex& x : t.indexes) {
    SCOPED_TRACE(x.name);
    auto f = openCopy(dir, x);
    const NtxDefinition& d = f->definition();
    EXPECT_EQ(d.keyExpr, x.expr);
    EXPECT_EQ(d.forExpr, x.forExpr);
    EXPECT_EQ(d.keySize, x.keySize);
    EXPECT_EQ(d.unique, x.unique);
    EXPECT_EQ(d.descending, x.descending);
    EXPECT_EQ(ntxtest::walkForward(*f), x.entries);
    EXPECT_TRUE(f->atEnd());
    EXPECT_EQ(ntxtest::walkBackward(*f), x.entries);
    EXPECT_TRUE(f->atBeginning());
    auto report = f->check();
    EXPECT_TRUE(report.ok()) << (report.problems.empty() ? "" : report.problems[0]);
    EXPECT_EQ(report.entries, x.entries);
    EXPECT_EQ(f->count(), x.entries.size());
  }
}

TEST_P(ReferenceTables, SeeksLandWhereTheIndexOrderSays) {
  FixTable t = ntxtest::loadFixture(GetParam());
  ntxtest::TempDir dir;
  for (const FixIndex& x : t.indexes) {
    SCOPED_TRACE(x.name);
    auto f = openCopy(dir, x);
    // Search keys: every stored key whole, cut to 1, 2 and 5 bytes, and just above and below
    // each (last byte changed), plus keys beyond both ends.
    std::vector<std::string> searches = {std::string(1, '\0'), std::string(x.keySize, '\xFF'), "M"};
    for (const NtxEntry& e : x.entries) {
      searches.push_back(e.key);
      for (size_t n : {1, 2, 5}) searches.push_back(e.key.substr(0, n));
      std::string up = e.key, down = e.key;
      if (uint8_t(up.back()) < 255) up.back() = char(uint8_t(up.back()) + 1);
      if (uint8_t(down.back()) > 0) down.back() = char(uint8_t(down.back()) - 1);
      searches.push_back(up);
      searches.push_back(down);
    }
    for (const std::string& s : searches) {
      int want = expectedSeek(x.entries, s, x.descending);
      bool found = f->seek(s);
      if (want < 0) {
        EXPECT_FALSE(found);
        EXPECT_TRUE(f->atEnd());
        EXPECT_FALSE(f->seekLast(s));
        EXPECT_TRUE(f->atEnd());
        continue;
      }
      ASSERT_TRUE(f->valid()) << "search " << s;
      EXPECT_EQ(f->recno(), x.entries[size_t(want)].recno) << "search " << s;
      bool matches = x.entries[size_t(want)].key.compare(0, s.size(), s) == 0;
      EXPECT_EQ(found, matches);
      // The last entry with the key, when there is one; else where seek() goes.
      size_t lastMatch = size_t(want);
      while (matches && lastMatch + 1 < x.entries.size() &&
             x.entries[lastMatch + 1].key.compare(0, s.size(), s) == 0)
        ++lastMatch;
      EXPECT_EQ(f->seekLast(s), matches);
      ASSERT_TRUE(f->valid());
      EXPECT_EQ(f->recno(), x.entries[lastMatch].recno) << "search " << s;
    }
  }
}

TEST_P(ReferenceTables, FindLocatesEveryEntryAndRejectsOthers) {
  FixTable t = ntxtest::loadFixture(GetParam());
  ntxtest::TempDir dir;
  for (const FixIndex& x : t.indexes) {
    SCOPED_TRACE(x.name);
    auto f = openCopy(dir, x);
    for (size_t i = 0; i < x.entries.size(); ++i) {
      const NtxEntry& e = x.entries[i];
      ASSERT_TRUE(f->find(e.key, e.recno));
      EXPECT_EQ(f->recno(), e.recno);
      // The neighbours in order, reached from here.
      if (i + 1 < x.entries.size()) {
        ASSERT_TRUE(f->next());
        EXPECT_EQ(f->recno(), x.entries[i + 1].recno);
      }
      // A record that has no entry under this key is not found.
      EXPECT_FALSE(f->find(e.key, 100000 + e.recno));
      EXPECT_FALSE(f->valid());
    }
  }
}

// A fresh build from the same entries gives the same header and the same pages, page by page
// (fill of every leaf and interior page, including the shared fill of the last two leaves).
TEST_P(ReferenceTables, FreshBuildReproducesTheReferencePages) {
  FixTable t = ntxtest::loadFixture(GetParam());
  ntxtest::TempDir dir;
  for (const FixIndex& x : t.indexes) {
    SCOPED_TRACE(x.name);
    NtxBuilder b(definitionOf(x));
    std::vector<NtxEntry> byRecord = x.entries;
    std::sort(byRecord.begin(), byRecord.end(), [](auto& a, auto& c) { return a.recno < c.recno; });
    for (const NtxEntry& e : byRecord) b.add(e.key, e.recno);
    std::string out = dir.file(x.name + ".ntx");
    NtxFile::create(out, b).reset();
    std::string ours = ntxtest::readFile(out), theirs = referenceBytes(x);
    ASSERT_EQ(ours.size(), theirs.size());
    EXPECT_EQ(ours.substr(0, 1024), theirs.substr(0, 1024)) << "header";
    for (uint32_t off = 1024; off < theirs.size(); off += 1024)
      EXPECT_EQ(ntxtest::decodePage(ours, off), ntxtest::decodePage(theirs, off)) << "page " << off;
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ReferenceTables, ::testing::Values("FIXT", "FIXM", "FIXB"));

// ---- replaying the maintained indexes ----------------------------------------------------------

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return s;
}

std::string descend(std::string s) {
  for (char& c : s)
    if (c != 0) c = char(256 - uint8_t(c));
  return s;
}

// Field positions of FIXM: NAME CODE FLAG QTY AMOUNT BORN ACTIVE NOTES.
enum { kName, kCode, kFlag, kQty, kAmount, kBorn, kActive };

struct RecState {
  std::vector<std::string> v;
  bool deleted = false;
};

// The key of a record in the FIXM index `name` (its expression written out in C++); empty when
// the FOR condition excludes it.
std::string keyOf(const std::string& name, const RecState& r) {
  std::string m = r.deleted ? "Z" : "A";
  if (name == "FMNAME" || name == "FMDSCC") return m + upper(r.v[kName]);
  if (name == "FMQTY") return m + r.v[kQty];
  if (name == "FMDATE") return m + r.v[kBorn];
  if (name == "FMCOMP") return m + upper(r.v[kCode]) + r.v[kAmount] + r.v[kBorn];
  if (name == "FMDESC") return m + descend(upper(r.v[kName]));
  if (name == "FMUNIQ") return m + upper(r.v[kCode]);
  if (name == "FMFOR") return r.v[kActive] == "T" ? m + upper(r.v[kName]) : "";
  ADD_FAILURE() << "unknown index " << name;
  return "";
}

// FIXM.txt: 12 records appended with the indexes open (on an empty table), records 3, 7, 10
// deleted, then record 4 NAME Brown->Carter, record 12 NAME Young->Baker, record 2 CODE
// beta->OMEGA, record 7 recalled and deleted again.  Every change replaces a record's key
// (remove the old, insert the new) where it changed.
TEST(MaintainedReference, ReplayingTheHistoryGivesIdenticalFiles) {
  FixTable t = ntxtest::loadFixture("FIXM");
  ASSERT_EQ(t.records.size(), 12u);
  ntxtest::TempDir dir;
  for (const FixIndex& x : t.indexes) {
    SCOPED_TRACE(x.name);
    std::map<uint32_t, RecState> recs;
    for (const auto& r : t.records) recs[r.recno] = RecState{r.values, false};
    recs[4].v[kName] = "Brown               ";
    recs[12].v[kName] = "Young               ";
    recs[2].v[kCode] = "beta      ";

    std::string out = dir.file(x.name + ".ntx");
    NtxBuilder empty(definitionOf(x));
    auto f = NtxFile::create(out, empty);
    auto change = [&](uint32_t recno, auto edit) {
      std::string before = keyOf(x.name, recs[recno]);
      edit(recs[recno]);
      std::string after = keyOf(x.name, recs[recno]);
      if (before == after) return;
      if (!before.empty()) f->remove(before, recno);
      if (!after.empty()) f->insert(after, recno);
    };
    for (uint32_t r = 1; r <= 12; ++r) {
      std::string k = keyOf(x.name, recs[r]);
      if (!k.empty()) f->insert(k, r);
    }
    for (uint32_t r : {3u, 7u, 10u}) change(r, [](RecState& s) { s.deleted = true; });
    change(4, [](RecState& s) { s.v[kName] = "Carter              "; });
    change(12, [](RecState& s) { s.v[kName] = "Baker               "; });
    change(2, [](RecState& s) { s.v[kCode] = "OMEGA     "; });
    change(7, [](RecState& s) { s.deleted = false; });
    change(7, [](RecState& s) { s.deleted = true; });
    f.reset();
    EXPECT_EQ(ntxtest::readFile(out), referenceBytes(x));
  }
}

}  // namespace
