// Reads in shared use that first run on cached pages without the semaphore: a cold cache
// (every page a miss, so every move is cut short and run again under the semaphore) still walks
// and seeks the whole tree right, and a cursor whose pages are cached sees another opening's
// changes that came in between its moves.
#include <gtest/gtest.h>

#include <random>

#include "fixture_data.h"
#include "host/rdd/ntx_file.h"

namespace {

using host::rdd::NtxBuilder;
using host::rdd::NtxDefinition;
using host::rdd::NtxEntry;
using host::rdd::NtxFile;
using host::rdd::NtxOpenOptions;

constexpr NtxOpenOptions kShared{true, false, 2000};
constexpr uint32_t kRecords = 400;  // with 8 keys a page: a tree four levels deep

std::string numKey(uint32_t n) {
  std::string s = std::to_string(n);
  return std::string(8 - s.size(), '0') + s;
}

// Keys 10, 20, ... for records 1, 2, ...
std::string makeIndex(const ntxtest::TempDir& dir) {
  NtxDefinition d;
  d.keyExpr = "KEY";
  d.keySize = 100;  // 8 keys per page
  NtxBuilder b(d);
  for (uint32_t r = 1; r <= kRecords; ++r) b.add(numKey(r * 10), r);
  std::string path = dir.file("o.ntx");
  NtxFile::create(path, b).reset();
  return path;
}

std::vector<uint32_t> recnos(const std::vector<NtxEntry>& entries) {
  std::vector<uint32_t> r;
  for (const NtxEntry& e : entries) r.push_back(e.recno);
  return r;
}

std::vector<uint32_t> allRecords() {
  std::vector<uint32_t> r;
  for (uint32_t i = 1; i <= kRecords; ++i) r.push_back(i);
  return r;
}

TEST(OptimisticReads, ColdCachesWalkAndSeekTheWholeTree) {
  ntxtest::TempDir dir;
  std::string path = makeIndex(dir);
  EXPECT_EQ(recnos(ntxtest::walkForward(*NtxFile::open(path, kShared))), allRecords());
  EXPECT_EQ(recnos(ntxtest::walkBackward(*NtxFile::open(path, kShared))), allRecords());

  auto f = NtxFile::open(path, kShared);
  std::mt19937 rng(11);
  for (int i = 0; i < 200; ++i) {
    uint32_t r = 1 + rng() % kRecords;
    ASSERT_TRUE(f->seek(numKey(r * 10))) << r;
    EXPECT_EQ(f->recno(), r);
    if (r < kRecords) {  // a step from a freshly sought entry
      ASSERT_TRUE(f->next());
      EXPECT_EQ(f->recno(), r + 1);
    }
  }
  EXPECT_FALSE(f->seek(numKey(5)));  // no such key: the cursor stands on the next one
  EXPECT_EQ(f->recno(), 1u);
}

TEST(OptimisticReads, ACachedCursorSeesChangesMadeBetweenItsMoves) {
  ntxtest::TempDir dir;
  std::string path = makeIndex(dir);
  auto reader = NtxFile::open(path, kShared);
  auto writer = NtxFile::open(path, kShared);
  ASSERT_EQ(ntxtest::walkForward(*reader).size(), kRecords);  // every page cached

  ASSERT_TRUE(reader->seek(numKey(1000)));  // record 100
  ASSERT_TRUE(writer->insert(numKey(1005), 5000));
  ASSERT_TRUE(writer->remove(numKey(1010), 101));
  ASSERT_TRUE(reader->next());
  EXPECT_EQ(reader->recno(), 5000u);
  ASSERT_TRUE(reader->next());
  EXPECT_EQ(reader->recno(), 102u);  // 101 is gone

  // The reader's own changes keep its cache usable; the writer's, made after, still show.
  ASSERT_TRUE(reader->insert(numKey(2005), 6000));
  ASSERT_TRUE(writer->replace(numKey(2010), numKey(15), 201));
  ASSERT_TRUE(reader->seek(numKey(2005)));
  ASSERT_TRUE(reader->next());
  EXPECT_EQ(reader->recno(), 202u);
  ASSERT_TRUE(reader->first());
  ASSERT_TRUE(reader->next());
  EXPECT_EQ(reader->recno(), 201u);  // its new key 15 sorts second
  EXPECT_TRUE(reader->check().ok());
}

}  // namespace
