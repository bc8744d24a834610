// The index engine under failures: a change counter that has wrapped is not taken for an
// unchanged index, a failed write (the header's included) and a failed read reach the caller as
// such with their DOS codes, and a build that fails or is killed leaves the old index whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "fixture_data.h"
#include "host/dos/dos.h"
#include "host/rdd/ntx_file.h"
#include "host/rdd/ntx_format.h"

namespace {

using host::rdd::NtxBuilder;
using host::rdd::NtxDefinition;
using host::rdd::NtxError;
using host::rdd::NtxFile;
using host::rdd::NtxOpenOptions;
namespace dos = host::dos;
namespace ntx = host::rdd::ntx;

constexpr NtxOpenOptions kShared{true, false, 2000};

std::string key(const std::string& s) { return s + std::string(8 - s.size(), ' '); }

NtxDefinition definition() {
  NtxDefinition d;
  d.keyExpr = "KEY";
  d.keySize = 8;
  return d;
}

std::string makeIndex(const ntxtest::TempDir& dir, const std::string& name, int n) {
  NtxBuilder b(definition());
  for (int r = 1; r <= n; ++r) b.add(key("K" + std::to_string(1000 + r)), uint32_t(r));
  std::string path = dir.file(name);
  NtxFile::create(path, b).reset();
  return path;
}

bool has(NtxFile& f, const std::string& k, uint32_t recno) { return f.find(key(k), recno); }

// Clears the failure hook however the test ends.
struct HookGuard {
  ~HookGuard() { dos::setIoFaultHook(nullptr); }
};

// Another opening makes exactly 65,536 changes that leave root, free list and file size as
// they were: the 16-bit counter is back where the first opening last saw it, yet its cached
// page is stale.  Writing through it would drop the other opening's key.
TEST(IndexFailures, AWrappedCounterIsNotTakenForAnUnchangedIndex) {
  ntxtest::TempDir dir;
  std::string path = makeIndex(dir, "w.ntx", 10);  // one page, room for 54 keys
  auto a = NtxFile::open(path, kShared);
  auto b = NtxFile::open(path, kShared);
  ASSERT_TRUE(has(*a, "K1005", 5));  // a has the root page cached
  ASSERT_TRUE(b->insert(key("X"), 100));
  for (int i = 0; i < 65535; ++i)  // flip one key back and forth: one header write each
    ASSERT_TRUE(b->replace(key(i % 2 ? "FLIP1" : "FLIP0"), key(i % 2 ? "FLIP0" : "FLIP1"), 200));
  std::string bytes = ntxtest::readFile(path);
  EXPECT_EQ(ntx::rd16(reinterpret_cast<const uint8_t*>(bytes.data()) + ntx::kHdrCounter), 1)
      << "the counter wrapped to where a saw it";
  ASSERT_TRUE(a->insert(key("Y"), 101));
  EXPECT_TRUE(has(*a, "X", 100));
  EXPECT_TRUE(has(*a, "Y", 101));
  EXPECT_TRUE(has(*b, "FLIP1", 200));
  EXPECT_TRUE(a->check().ok());
  EXPECT_EQ(a->count(), 13u);
}

// Failed writes, the header's too, reach the caller as write failures with the DOS code, and
// the failed change is undone: every key there before is still found, the tree sound.  A
// failed page read is a read failure, not a malformed file.
TEST(IndexFailures, WriteAndReadFailuresReachTheCallerWithTheirCodes) {
  ntxtest::TempDir dir;
  HookGuard guard;
  for (bool shared : {true, false}) {
    std::string path = makeIndex(dir, shared ? "s.ntx" : "e.ntx", 200);
    auto f = NtxFile::open(path, NtxOpenOptions{shared, false, 2000});
    struct Case {
      bool header;  // fail the header write, else the first page write
      int err, code;
    } cases[] = {{true, ENOSPC, dos::kErrDiskFull},
                 {true, EIO, dos::kErrWriteFault},
                 {false, ENOSPC, dos::kErrDiskFull},
                 {false, EIO, dos::kErrWriteFault}};
    int n = 0;
    uint64_t keys = 200;
    for (const Case& c : cases) {
      int writes = 0;
      dos::setIoFaultHook([&](const dos::IoRequest& r) {
        if (r.kind != dos::IoKind::Write || (r.offset == 0) != c.header) return 0;
        // Page failures strike the second page write of an operation that writes several.
        return c.header || ++writes == 2 ? c.err : 0;
      });
      // Keys that split pages until the root changes (in exclusive use only that, or a change
      // of the free list, writes the header).
      bool thrown = false;
      for (int i = 0; i < 2000 && !thrown; ++i) {
        writes = 0;
        try {
          ++n;
          f->insert(key("N" + std::to_string(n)), uint32_t(5000 + n));
          ++keys;
        } catch (const NtxError& e) {
          thrown = true;
          EXPECT_EQ(e.failure(), NtxError::Failure::Write) << e.what();
          EXPECT_EQ(e.dosError(), c.code) << e.what();
        }
      }
      EXPECT_TRUE(thrown) << "shared " << shared << " header " << c.header << " err " << c.err;
      dos::setIoFaultHook(nullptr);
      EXPECT_TRUE(has(*f, "K1001", 1));
      EXPECT_FALSE(has(*f, "N" + std::to_string(n), uint32_t(5000 + n)));  // the failed one
      EXPECT_EQ(f->count(), keys);
      EXPECT_TRUE(f->check().ok());
    }
    f.reset();
    dos::setIoFaultHook([](const dos::IoRequest& r) {
      return r.kind == dos::IoKind::Read && r.offset != 0 ? EIO : 0;
    });
    auto cold = NtxFile::open(path, NtxOpenOptions{shared, true, 2000});  // nothing cached
    try {
      cold->seek(key("K1100"));
      ADD_FAILURE() << "a failed read went unnoticed";
    } catch (const NtxError& e) {
      EXPECT_EQ(e.failure(), NtxError::Failure::Read);
      EXPECT_EQ(e.dosError(), dos::kErrReadFault);
    }
    dos::setIoFaultHook(nullptr);
  }
}

// An undone change leaves the file byte for byte as it was, but for the change counter: in
// shared use it moves on (a reader that copied a page while it held the undone change, without
// the semaphore, must find the header changed), in exclusive use it is put back.
TEST(IndexFailures, AnUndoneChangeMovesTheCounterOnInSharedUseOnly) {
  ntxtest::TempDir dir;
  HookGuard guard;
  for (bool shared : {true, false}) {
    SCOPED_TRACE(shared ? "shared" : "exclusive");
    std::string path = makeIndex(dir, shared ? "us.ntx" : "ue.ntx", 200);
    auto f = NtxFile::open(path, NtxOpenOptions{shared, false, 2000});
    int writes = 0;
    dos::setIoFaultHook([&](const dos::IoRequest& r) {
      // The second page write of an operation (one that splits a page) fails.
      return r.kind == dos::IoKind::Write && r.offset != 0 && ++writes == 2 ? ENOSPC : 0;
    });
    std::string before;
    bool thrown = false;
    for (int n = 1; n <= 2000 && !thrown; ++n) {
      before = ntxtest::readFile(path);
      writes = 0;
      try {
        f->insert(key("N" + std::to_string(n)), uint32_t(5000 + n));
      } catch (const NtxError& e) {
        thrown = true;
        EXPECT_EQ(e.dosError(), dos::kErrDiskFull);
      }
    }
    dos::setIoFaultHook(nullptr);
    ASSERT_TRUE(thrown);
    std::string after = ntxtest::readFile(path);
    ASSERT_EQ(after.size(), before.size());
    uint16_t counterBefore = ntx::rd16(reinterpret_cast<const uint8_t*>(before.data()) + ntx::kHdrCounter);
    uint16_t counterAfter = ntx::rd16(reinterpret_cast<const uint8_t*>(after.data()) + ntx::kHdrCounter);
    if (shared)
      EXPECT_EQ(counterAfter, uint16_t(counterBefore + 1));
    else
      EXPECT_EQ(counterAfter, counterBefore);
    after.replace(ntx::kHdrCounter, 2, before, ntx::kHdrCounter, 2);
    EXPECT_TRUE(after == before) << "the undone change left other bytes changed";
    EXPECT_TRUE(f->check().ok());
  }
}

// A build that fails half-way leaves the old index as it was and no file beside it; one that
// would replace an index open elsewhere is refused before any work.
TEST(IndexFailures, AFailedOrRefusedBuildLeavesTheOldIndex) {
  ntxtest::TempDir dir;
  HookGuard guard;
  std::string path = makeIndex(dir, "b.ntx", 50);
  std::string before = ntxtest::readFile(path);
  NtxBuilder big(definition());
  for (int r = 1; r <= 20000; ++r) big.add(key("B" + std::to_string(r)), uint32_t(r));

  int writes = 0;
  dos::setIoFaultHook([&](const dos::IoRequest& r) {
    return r.kind == dos::IoKind::Write && ++writes == 3 ? ENOSPC : 0;
  });
  try {
    NtxFile::create(path, big);
    ADD_FAILURE() << "the build did not fail";
  } catch (const NtxError& e) {
    EXPECT_EQ(e.failure(), NtxError::Failure::Write);
    EXPECT_EQ(e.dosError(), dos::kErrDiskFull);
  }
  dos::setIoFaultHook(nullptr);
  EXPECT_EQ(ntxtest::readFile(path), before);
  EXPECT_FALSE(std::filesystem::exists(path + std::string(host::rdd::kBuildSuffix)));

  auto reader = NtxFile::open(path, kShared);
  try {
    NtxFile::create(path, big, kShared);
    ADD_FAILURE() << "an index open elsewhere was replaced";
  } catch (const NtxError& e) {
    EXPECT_EQ(e.failure(), NtxError::Failure::Create);
    EXPECT_EQ(e.dosError(), dos::kErrSharingViolation);
  }
  EXPECT_TRUE(has(*reader, "K1050", 50));
  reader.reset();
  auto rebuilt = NtxFile::create(path, big);
  EXPECT_EQ(rebuilt->count(), 20000u);
}

// Killed at any moment of a build, the index is the old one or the new one.  The child builds
// and reports its progress through a pipe; it is killed after a chosen report.
TEST(IndexFailures, AKillDuringABuildLeavesTheOldIndexOrTheNew) {
  ntxtest::TempDir dir;
  std::string path = makeIndex(dir, "k.ntx", 50);
  for (int stopAfter : {1, 3, 6}) {
    int pipeFd[2];
    ASSERT_EQ(::pipe(pipeFd), 0);
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(pipeFd[0]);
      NtxBuilder b(definition());
      for (int r = 1; r <= 60000; ++r) b.add(key("C" + std::to_string(r)), uint32_t(r));
      NtxFile::create(path, b, {}, [&](uint64_t, uint64_t) {
        char c = 'p';
        if (::write(pipeFd[1], &c, 1) != 1) ::_exit(3);
      }, 5000);
      ::_exit(0);
    }
    ::close(pipeFd[1]);
    char c;
    int reports = 0;
    while (reports < stopAfter && ::read(pipeFd[0], &c, 1) == 1) ++reports;
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(pipeFd[0]);
    ASSERT_EQ(reports, stopAfter);
    auto f = NtxFile::open(path, kShared);
    uint64_t n = f->count();
    EXPECT_TRUE(n == 50 || n == 60000) << n;
    EXPECT_TRUE(f->check().ok());
  }
}

}  // namespace
