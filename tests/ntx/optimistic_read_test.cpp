// Reads in shared use that first run on cached pages without the semaphore: a cold cache
// (every page a miss, so every move goes on under the semaphore) still walks and seeks the
// whole tree right, a cursor whose pages are cached sees another opening's changes that came
// in between its moves, and a writer that slips in between an operation's look at the header
// and its first page read from the file makes the operation start again on the new tree.
// Once an opening has read many pages, a copy takes the pages around the one asked for too,
// and one look at the semaphore after all of them answers for the whole run.  The page cache
// itself keeps the pages used last.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "fixture_data.h"
#include "host/dos/dos.h"
#include "host/rdd/ntx_file.h"
#include "host/rdd/ntx_format.h"
#include "host/rdd/ntx_page_cache.h"
#include "host/rdd/ntx_page_pool.h"
#include "host/rdd/ntx_store.h"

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
std::string makeIndex(const ntxtest::TempDir& dir, uint32_t records = kRecords) {
  NtxDefinition d;
  d.keyExpr = "KEY";
  d.keySize = 100;  // 8 keys per page
  NtxBuilder b(d);
  for (uint32_t r = 1; r <= records; ++r) b.add(numKey(r * 10), r);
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

// A reader that copies a page from the file without the semaphore trusts the copy only when
// no writer held the semaphore after the copy: here another handle takes the semaphore and
// changes the page the reader is about to copy (a writer whose header write is still to
// come).  The reader must not answer from that page; it waits for the semaphore instead, and
// gives up when the writer keeps it.  Pages it has cached, under an unchanged header, still
// serve it meanwhile.  Once the writer writes the header and lets go, the change is seen.
TEST(OptimisticReads, APageCopiedWhileAWriterHoldsTheSemaphoreIsNotTrusted) {
  namespace dos = host::dos;
  namespace ntx = host::rdd::ntx;
  ntxtest::TempDir dir;
  std::string path = makeIndex(dir);
  auto reader = NtxFile::open(path, NtxOpenOptions{true, false, 300});
  ASSERT_TRUE(reader->seek(numKey(10)));  // caches the leftmost path only
  int writer = dos::open(path, dos::kAccessReadWrite | dos::kShareDenyNone);
  ASSERT_GE(writer, 0);

  // When the reader is about to copy the page that holds key 2500 (record 250), the writer
  // takes the semaphore and gives that entry another record number.
  const std::string target = numKey(2500);
  bool inHook = false, fired = false;
  dos::setIoFaultHook([&](const dos::IoRequest& r) {
    if (inHook || fired || r.kind != dos::IoKind::Read || r.length != ntx::kPageSize ||
        r.offset == 0)
      return 0;
    inHook = true;
    std::string page(ntx::kPageSize, '\0');
    if (dos::readAt(writer, r.offset, page.data(), ntx::kPageSize) == ntx::kPageSize) {
      size_t at = page.find(target);
      if (at != std::string::npos && at >= ntx::kItemKey) {
        EXPECT_TRUE(dos::lock(writer, ntx::kSemaphoreOffset, ntx::kSemaphoreLength));
        uint8_t recno[4];
        ntx::wr32(recno, 7777);
        EXPECT_TRUE(dos::writeAt(writer, r.offset + at - ntx::kItemKey + ntx::kItemRecno, recno, 4));
        fired = true;
      }
    }
    inHook = false;
    return 0;
  });
  try {
    bool found = reader->seek(target);
    ADD_FAILURE() << "answered from a page a writer was changing: found " << found << ", record "
                  << reader->recno();
  } catch (const host::rdd::NtxError& e) {
    EXPECT_EQ(e.failure(), host::rdd::NtxError::Failure::Lock) << e.what();
  }
  dos::setIoFaultHook(nullptr);
  ASSERT_TRUE(fired);
  ASSERT_TRUE(reader->seek(numKey(10)));  // cached pages, header unchanged: no semaphore needed
  EXPECT_EQ(reader->recno(), 1u);

  // The writer ends its operation: header (counter + 1) first, then the semaphore.
  uint8_t counter[2];
  ASSERT_EQ(dos::readAt(writer, ntx::kHdrCounter, counter, 2), 2u);
  ntx::wr16(counter, uint16_t(ntx::rd16(counter) + 1));
  ASSERT_TRUE(dos::writeAt(writer, ntx::kHdrCounter, counter, 2));
  ASSERT_TRUE(dos::unlock(writer, ntx::kSemaphoreOffset, ntx::kSemaphoreLength));
  ASSERT_TRUE(reader->seek(target));
  EXPECT_EQ(reader->recno(), 7777u);
  dos::close(writer);
}

// Read-ahead in the page store of a shared opening, with a second handle on the file as another
// process's writer.  The store has read pages 1 ... 100 one by one, so that its copies from the
// file now take runs; pages 128, 192 and 256 begin runs of any length.
class ReadAhead : public ::testing::Test {
 protected:
  using Failure = host::rdd::NtxError::Failure;
  static constexpr uint32_t K = host::rdd::ntx::kPageSize;

  void SetUp() override {
    path_ = makeIndex(dir_, 2400);  // 300 leaves and their parents
    writer_ = host::dos::open(path_, host::dos::kAccessReadWrite | host::dos::kShareDenyNone);
    ASSERT_GE(writer_, 0);
  }
  void TearDown() override {
    host::dos::setIoFaultHook(nullptr);
    store_.reset();
    if (reader_ >= 0) host::dos::close(reader_);
    host::dos::close(writer_);
  }

  void openStore() {
    reader_ = host::dos::open(path_, host::dos::kAccessRead | host::dos::kShareDenyNone);
    ASSERT_GE(reader_, 0);
    store_ = std::make_unique<host::rdd::ntx::PageStore>(path_, reader_, true, true, 300);
    store_->loadHeader();
    for (uint32_t p = 1; p <= 100; ++p) read(p * K);
  }
  host::rdd::ntx::PageRef read(uint32_t offset) {
    host::rdd::ntx::PageStore::Op op(*store_, false, true);
    return store_->read(offset);
  }
  std::optional<Failure> failure(uint32_t offset) {
    try {
      read(offset);
    } catch (const host::rdd::NtxError& e) {
      if (e.failure() == Failure::Malformed)
        EXPECT_NE(std::string(e.what()).find("page " + std::to_string(offset)), std::string::npos)
            << e.what();
      return e.failure();
    }
    return std::nullopt;
  }
  static uint32_t firstRecno(const uint8_t* page) {
    return host::rdd::ntx::rd32(page + host::rdd::ntx::rd16(page + 2) + host::rdd::ntx::kItemRecno);
  }
  // The writer takes the semaphore and gives the first entry of the page at `offset` record 7777.
  void writerBeginsAndChanges(uint32_t offset) {
    namespace ntx = host::rdd::ntx;
    EXPECT_TRUE(host::dos::lock(writer_, ntx::kSemaphoreOffset, ntx::kSemaphoreLength));
    uint8_t page[K], recno[4];
    EXPECT_EQ(host::dos::readAt(writer_, offset, page, K), K);
    ntx::wr32(recno, 7777);
    uint32_t at = offset + ntx::rd16(page + 2) + ntx::kItemRecno;
    EXPECT_TRUE(host::dos::writeAt(writer_, at, recno, 4));
  }
  // The writer ends its operation: the header (counter + 1), then the semaphore.
  void writerEnds() {
    namespace ntx = host::rdd::ntx;
    uint8_t counter[2];
    ASSERT_EQ(host::dos::readAt(writer_, ntx::kHdrCounter, counter, 2), 2u);
    ntx::wr16(counter, uint16_t(ntx::rd16(counter) + 1));
    ASSERT_TRUE(host::dos::writeAt(writer_, ntx::kHdrCounter, counter, 2));
    ASSERT_TRUE(host::dos::unlock(writer_, ntx::kSemaphoreOffset, ntx::kSemaphoreLength));
  }

  ntxtest::TempDir dir_;
  std::string path_;
  int writer_ = -1, reader_ = -1;
  std::unique_ptr<host::rdd::ntx::PageStore> store_;
};

// A page of a run that fails its check is left out of the cache; asked for itself, it is
// reported.
TEST_F(ReadAhead, APageOfTheRunThatFailsItsCheckIsLeftOut) {
  std::vector<uint8_t> junk(K, 0xEE);
  ASSERT_TRUE(host::dos::writeAt(writer_, 129 * K, junk.data(), K));
  openStore();
  std::vector<uint64_t> copied;
  host::dos::setIoFaultHook([&](const host::dos::IoRequest& r) {
    if (r.kind == host::dos::IoKind::Read && r.length == K) copied.push_back(r.offset);
    return 0;
  });
  EXPECT_NE(read(128 * K), nullptr);
  ASSERT_GE(copied.size(), 2u) << "no run was copied";
  EXPECT_EQ(copied[0], 128 * K);
  EXPECT_EQ(copied[1], 129 * K);
  EXPECT_EQ(failure(129 * K), Failure::Malformed);
}

// The pages of a run are trusted on one look at the semaphore, made after every copy: a writer
// that takes the semaphore and changes one of them while the run is being copied leaves the
// whole run untrusted, the page asked for as well, and the changed page is not served from the
// cache while the writer is still at work.
TEST_F(ReadAhead, AWriterBeforeTheLookLeavesTheWholeRunUntrusted) {
  openStore();
  bool began = false;
  host::dos::setIoFaultHook([&](const host::dos::IoRequest& r) {
    if (r.kind == host::dos::IoKind::Read && r.offset == 257 * K && !began) {
      began = true;  // just before the reader copies page 257
      writerBeginsAndChanges(257 * K);
    }
    return 0;
  });
  EXPECT_EQ(failure(256 * K), Failure::Lock);
  EXPECT_TRUE(began) << "the page after the one asked for was not copied with it";
  EXPECT_EQ(failure(257 * K), Failure::Lock);
  host::dos::setIoFaultHook(nullptr);
  writerEnds();
  EXPECT_EQ(firstRecno(read(257 * K)->data()), 7777u);
  EXPECT_NE(read(256 * K), nullptr);
}

// A writer that begins only after the look at the semaphore changed nothing the run copied:
// the run is the tree as it stood, and its pages serve (the writer's operation counts as not
// begun) until the writer ends, when its change is seen.
TEST_F(ReadAhead, AWriterAfterTheLookLeavesTheRunAsCopied) {
  openStore();
  uint32_t before = 0;
  {
    uint8_t page[K];
    ASSERT_EQ(host::dos::readAt(writer_, 193 * K, page, K), K);
    before = firstRecno(page);
  }
  bool copying = false, began = false;
  host::dos::setIoFaultHook([&](const host::dos::IoRequest& r) {
    if (r.kind != host::dos::IoKind::Read) return 0;
    if (r.offset == 192 * K) copying = true;
    // The reader looks at the header after the semaphore: the writer comes in just then.
    if (copying && !began && r.offset == host::rdd::ntx::kHdrCounterHigh) {
      began = true;
      writerBeginsAndChanges(193 * K);
    }
    return 0;
  });
  EXPECT_NE(read(192 * K), nullptr);
  ASSERT_TRUE(began);
  host::dos::setIoFaultHook(nullptr);
  EXPECT_EQ(firstRecno(read(193 * K)->data()), before);
  writerEnds();
  EXPECT_EQ(firstRecno(read(193 * K)->data()), 7777u);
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
  // Only page offsets are pages: nothing is found or kept between them.
  EXPECT_EQ(c.find(8 * 1024 + 1), nullptr);
  c.put(20 * 1024 + 512, page(99));
  EXPECT_EQ(c.find(20 * 1024 + 512), nullptr);
  EXPECT_EQ(c.find(20 * 1024), nullptr);
  EXPECT_EQ(c.size(), 3u);
  c.eraseFrom(9 * 1024 - 1);  // cuts inside page 8: 9 and 10 go, 8 stays
  EXPECT_EQ(c.size(), 1u);
  EXPECT_NE(c.find(8 * 1024), nullptr);
  c.clear();
  EXPECT_EQ(c.size(), 0u);
  EXPECT_EQ(c.find(10 * 1024), nullptr);
}

// Pages come from slabs: pages in use are distinct and keep their bytes, and once they are
// all let go the slabs go back but one.
TEST(PagePoolTest, PagesAreDistinctAndTheirMemoryGoesBack) {
  using host::rdd::ntx::newPage;
  using host::rdd::ntx::PageBytes;
  using host::rdd::ntx::pagePoolStats;
  auto before = pagePoolStats();
  std::vector<std::shared_ptr<PageBytes>> pages;
  for (int i = 0; i < 2000; ++i) {
    pages.push_back(newPage());
    pages.back()->fill(uint8_t(i));
  }
  for (int i = 0; i < 2000; ++i) {
    const PageBytes& p = *pages[i];
    ASSERT_EQ(p.front(), uint8_t(i)) << i;
    ASSERT_EQ(p.back(), uint8_t(i)) << i;
  }
  auto during = pagePoolStats();
  pages.clear();
  auto after = pagePoolStats();
#if defined(__SANITIZE_ADDRESS__)
  EXPECT_EQ(during.slabs, 0u);  // every page is its own heap block here
  EXPECT_EQ(after.pagesInUse, before.pagesInUse);
#else
  EXPECT_EQ(during.pagesInUse, before.pagesInUse + 2000);
  EXPECT_GE(during.slabs, 2000u / 240);
  EXPECT_EQ(after.pagesInUse, before.pagesInUse);
  EXPECT_LE(after.slabs, before.slabs + 1);
#endif
}

}  // namespace
