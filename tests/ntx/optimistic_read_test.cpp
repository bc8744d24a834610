// Reads in shared use that first run on cached pages without the semaphore: a cold cache
// (every page a miss, so every move goes on under the semaphore) still walks and seeks the
// whole tree right, a cursor whose pages are cached sees another opening's changes that came
// in between its moves, and a writer that slips in between an operation's look at the header
// and its first page read from the file makes the operation start again on the new tree.
// The page cache itself keeps the pages used last.
#include <gtest/gtest.h>

#include <random>

#include "fixture_data.h"
#include "host/dos/dos.h"
#include "host/rdd/ntx_file.h"
#include "host/rdd/ntx_format.h"
#include "host/rdd/ntx_page_cache.h"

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

TEST(OptimisticReads, AWriterBetweenTheHeaderLookAndAFileReadMakesTheOperationStartAgain) {
  namespace dos = host::dos;
  ntxtest::TempDir dir;
  std::string path = makeIndex(dir);
  auto reader = NtxFile::open(path, kShared);
  auto writer = NtxFile::open(path, kShared);
  ASSERT_TRUE(reader->seek(numKey(10)));  // caches the leftmost path only

  // The writer runs when the reader has read the header's counter, root and free list (still
  // the ones it knows) and asks for the counter's high part: its change then lands after the
  // reader judged the header unchanged.  It splits the leaf the reader is about to need.
  bool armed = true, fired = false;
  dos::setIoFaultHook([&](const dos::IoRequest& r) {
    if (armed && r.kind == dos::IoKind::Read && r.offset == host::rdd::ntx::kHdrCounterHigh) {
      armed = false;
      for (uint32_t k = 2501; k <= 2509; ++k) EXPECT_TRUE(writer->insert(numKey(k), 9000 + k));
      fired = true;
    }
    return 0;
  });
  bool found = reader->seek(numKey(2509));
  dos::setIoFaultHook(nullptr);
  ASSERT_TRUE(fired);
  ASSERT_TRUE(found);
  EXPECT_EQ(reader->recno(), 11509u);
  ASSERT_TRUE(reader->next());
  EXPECT_EQ(reader->recno(), 251u);
  ASSERT_TRUE(reader->previous());
  ASSERT_TRUE(reader->previous());
  EXPECT_EQ(reader->recno(), 11508u);
  EXPECT_EQ(ntxtest::walkForward(*reader).size(), kRecords + 9);
}

TEST(PageCacheTest, KeepsThePagesUsedLastAndLetsTheOldestGoOneAtATime) {
  using host::rdd::ntx::PageBytes;
  using host::rdd::ntx::PageCache;
  using host::rdd::ntx::PageRef;
  auto page = [](uint8_t fill) {
    auto p = std::make_shared<PageBytes>();
    p->fill(fill);
    return PageRef(p);
  };
  PageCache c(3);
  c.put(1024, page(1));
  c.put(2048, page(2));
  c.put(3072, page(3));
  ASSERT_NE(c.find(1024), nullptr);  // now the most recently used
  c.put(4096, page(4));               // lets 2048 go
  EXPECT_EQ(c.size(), 3u);
  EXPECT_EQ(c.find(2048), nullptr);
  ASSERT_NE(c.find(1024), nullptr);
  EXPECT_EQ((**c.find(1024))[0], 1);
  c.put(3072, page(33));  // a replacement is a use and takes no room
  c.put(5120, page(5));   // lets 4096 go
  EXPECT_EQ(c.find(4096), nullptr);
  EXPECT_EQ((**c.find(3072))[0], 33);

  c.eraseFrom(3072);  // pages cut off the file
  EXPECT_EQ(c.size(), 1u);
  EXPECT_EQ(c.find(5120), nullptr);
  ASSERT_NE(c.find(1024), nullptr);
  for (uint32_t off = 1024; off <= 10 * 1024; off += 1024) c.put(off, page(uint8_t(off / 1024)));
  EXPECT_EQ(c.size(), 3u);
  for (uint32_t off = 8 * 1024; off <= 10 * 1024; off += 1024) {
    ASSERT_NE(c.find(off), nullptr) << off;
    EXPECT_EQ((**c.find(off))[0], off / 1024);
  }
  c.clear();
  EXPECT_EQ(c.size(), 0u);
  EXPECT_EQ(c.find(10 * 1024), nullptr);
}

}  // namespace
