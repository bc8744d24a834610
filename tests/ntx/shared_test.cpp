// Shared use: two openings of one index see each other's changes through the change counter,
// a cursor survives another opening's changes, the semaphore keeps a reader in another process
// from seeing a tree in mid-change (also when it copies runs of pages ahead without the
// semaphore), and a held semaphore makes operations wait, then fail.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <memory>
#include <random>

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
namespace ntx = host::rdd::ntx;

constexpr NtxOpenOptions kShared{true, false, 2000};

std::string numKey(uint32_t n) {
  std::string s = std::to_string(n);
  return std::string(8 - s.size(), '0') + s;
}

std::string makeIndex(const ntxtest::TempDir& dir, uint32_t n, uint32_t step) {
  NtxDefinition d;
  d.keyExpr = "KEY";
  d.keySize = 100;  // 8 keys per page: changes split and merge often
  NtxBuilder b(d);
  for (uint32_t r = 1; r <= n; ++r) b.add(numKey(r * step), r);
  std::string path = dir.file("s.ntx");
  NtxFile::create(path, b).reset();
  return path;
}

uint16_t counterOf(const std::string& path) {
  std::string b = ntxtest::readFile(path);
  return ntx::rd16(reinterpret_cast<const uint8_t*>(b.data()) + ntx::kHdrCounter);
}

TEST(SharedUse, OpeningsSeeEachOthersChanges) {
  ntxtest::TempDir dir;
  std::string path = makeIndex(dir, 100, 10);
  auto a = NtxFile::open(path, kShared);
  auto b = NtxFile::open(path, kShared);
  ASSERT_EQ(ntxtest::walkForward(*b).size(), 100u);  // b has every page cached now
  ASSERT_TRUE(b->seek(numKey(500)));
  uint16_t c0 = counterOf(path);

  ASSERT_TRUE(a->insert(numKey(505), 1000));
  EXPECT_EQ(counterOf(path), c0 + 1);  // one bump per change in shared use
  ASSERT_TRUE(b->next());
  EXPECT_EQ(b->recno(), 1000u);

  // b's current entry removed by a: b keeps its place between the neighbours.
  ASSERT_TRUE(a->remove(numKey(505), 1000));
  EXPECT_FALSE(b->refresh());
  ASSERT_TRUE(b->next());
  EXPECT_EQ(b->key().substr(0, 8), numKey(510));
  // Enough changes by a to split and merge b's pages: b still finds its entry.
  for (uint32_t r = 1; r <= 60; ++r) a->insert(numKey(r * 10 + 5), 2000 + r);
  for (uint32_t r = 1; r <= 40; ++r) a->remove(numKey(r * 10), r);
  ASSERT_TRUE(b->refresh());
  ASSERT_TRUE(b->previous());
  EXPECT_EQ(b->key().substr(0, 8), numKey(505));
  EXPECT_EQ(ntxtest::walkForward(*b), ntxtest::walkForward(*a));
  EXPECT_TRUE(b->check().ok());
}

TEST(SharedUse, ExclusiveUseBumpsTheCounterOnlyForHeaderChanges) {
  ntxtest::TempDir dir;
  std::string path = makeIndex(dir, 3, 10);  // one root page
  EXPECT_EQ(counterOf(path), 1);              // 1 after a build
  auto f = NtxFile::open(path);
  f->insert(numKey(15), 10);
  EXPECT_EQ(counterOf(path), 1);  // a leaf change only
  for (uint32_t r = 0; r < 8; ++r) f->insert(numKey(100 + r), 20 + r);
  EXPECT_EQ(counterOf(path), 2);  // the root split: new root written to the header
}

TEST(SharedUse, ExclusiveAndSharedOpeningsConflict) {
  ntxtest::TempDir dir;
  std::string path = makeIndex(dir, 10, 10);
  auto a = NtxFile::open(path, kShared);
  try {
    NtxFile::open(path);
    ADD_FAILURE() << "opened exclusively";
  } catch (const NtxError& e) {
    EXPECT_EQ(e.dosError(), host::dos::kErrSharingViolation);
  }
}

TEST(SharedUse, HeldSemaphoreMakesOperationsWaitThenFail) {
  ntxtest::TempDir dir;
  std::string path = makeIndex(dir, 20, 10);
  auto f = NtxFile::open(path, NtxOpenOptions{true, false, 100});
  int toChild[2], toParent[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(toParent), 0);
  pid_t pid = fork();
  if (pid == 0) {
    // Holds the semaphore until told to let go (or until the parent's end of the pipe closes).
    close(toChild[1]);
    close(toParent[0]);
    int h = host::dos::open(path, host::dos::kAccessReadWrite | host::dos::kShareDenyNone);
    char c = h >= 0 && host::dos::lock(h, ntx::kSemaphoreOffset, 1) ? 'x' : 'e';
    if (write(toParent[1], &c, 1) != 1) _exit(2);
    if (read(toChild[0], &c, 1) < 0) _exit(2);
    host::dos::unlock(h, ntx::kSemaphoreOffset, 1);
    if (write(toParent[1], "x", 1) != 1) _exit(2);
    _exit(0);
  }
  close(toChild[0]);
  close(toParent[1]);
  char c = 0;
  bool held = read(toParent[0], &c, 1) == 1 && c == 'x';
  if (held) {
    try {
      f->seek(numKey(50));
      ADD_FAILURE() << "read under another process's write lock";
    } catch (const NtxError& e) {
      EXPECT_EQ(e.dosError(), host::dos::kErrLockViolation);
    }
    EXPECT_THROW(f->insert(numKey(55), 99), NtxError);
  }
  close(toChild[1]);  // lets the child go
  EXPECT_EQ(read(toParent[0], &c, 1), 1);
  close(toParent[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ASSERT_TRUE(held);
  EXPECT_TRUE(f->seek(numKey(50)));
  EXPECT_TRUE(f->insert(numKey(55), 99));
}

// This process seeks the stable keys 10, 20, ... (`keys` of them) at random while a child
// process, on its own opening, makes up to `changes` changes with `change`: one each time this
// process has sought `seeksPerChange` more keys, so that the two really interleave.  Seeking
// stops when the child has finished; the child must end well (`change` false or an exception
// is a failure).  Returns this process's opening and how its seeks went.
struct SeeksDuringChanges {
  std::unique_ptr<NtxFile> reader;
  int made = 0;
  int missed = 0;  // a stable key not found, or found with another record
};
SeeksDuringChanges seekWhileAChildChanges(const std::string& path, uint32_t keys, int changes,
                                          int seeksPerChange,
                                          const std::function<bool(NtxFile&, int)>& change) {
  SeeksDuringChanges out;
  int go[2], done[2];
  if (pipe(go) != 0 || pipe(done) != 0) {
    ADD_FAILURE() << "pipe";
    return out;
  }
  pid_t pid = fork();
  if (pid == 0) {
    close(go[1]);
    close(done[0]);
    host::dos::setIoFaultHook(nullptr);  // the child runs without this process's I/O hook
    int rc = 0;
    try {
      auto w = NtxFile::open(path, kShared);
      char c;
      for (int round = 0; round < changes && read(go[0], &c, 1) == 1; ++round)
        if (!change(*w, round)) rc = 4;
    } catch (...) {
      rc = 3;
    }
    _exit(rc);
  }
  close(go[0]);
  close(done[1]);
  auto oldPipe = ::signal(SIGPIPE, SIG_IGN);  // the child may be gone when we nudge it
  out.reader = NtxFile::open(path, kShared);
  std::mt19937 rng(5);
  for (;;) {
    uint32_t r = 1 + rng() % keys;
    if (!out.reader->seek(numKey(r * 10)) || out.reader->recno() != r) ++out.missed;
    if (++out.made % seeksPerChange == 0 && write(go[1], "x", 1) != 1) break;
    // Stop once the child has finished (its end of the `done` pipe closed).
    fd_set set;
    FD_ZERO(&set);
    FD_SET(done[0], &set);
    timeval tv{0, 0};
    if (select(done[0] + 1, &set, nullptr, nullptr, &tv) > 0) break;
  }
  close(go[1]);
  close(done[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ::signal(SIGPIPE, oldPipe);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  return out;
}

// A child process inserts and removes keys (splits and merges) while this process keeps
// seeking keys that never change: under the semaphore every one of them is always found.  The
// child works in rounds, each started by the reader, so that the two really interleave.
TEST(SharedUse, ReaderNeverSeesATreeInMidChange) {
  ntxtest::TempDir dir;
  std::string path = makeIndex(dir, 300, 10);  // stable keys 10, 20, ... 3000
  auto seeks = seekWhileAChildChanges(path, 300, 40, 5, [](NtxFile& w, int round) {
    uint32_t from = 1 + uint32_t(round % 10) * 30;
    for (uint32_t r = from; r < from + 30; ++r) w.insert(numKey(r * 10 + 5), 1000 + r);
    for (uint32_t r = from; r < from + 30; ++r) w.remove(numKey(r * 10 + 5), 1000 + r);
    return true;
  });
  EXPECT_EQ(seeks.missed, 0) << "of " << seeks.made << " reads";
  auto rep = seeks.reader->check();
  ASSERT_TRUE(rep.ok()) << rep.problems[0];
  EXPECT_EQ(rep.entries.size(), 300u);
}

// A reader that seeks a large index copies runs of pages ahead without the semaphore once it
// has read many; a child process changes the tree (splits and merges) in between.  The child
// makes each change when the reader has sought 40 more keys (so that the reader always has
// time to read enough pages for runs) and the reader goes on seeking meanwhile, so that some
// changes begin while a run is being copied.  Every stable key is always found with its record.
TEST(SharedUse, AReaderCopyingRunsAheadNeverSeesATreeInMidChange) {
  namespace dos = host::dos;
  ntxtest::TempDir dir;
  constexpr uint32_t kKeys = 4000;  // 500 leaves
  std::string path = makeIndex(dir, kKeys, 10);
  uint64_t last = 0;
  int runs = 0;  // pages copied right after the page before them: read-ahead at work
  dos::setIoFaultHook([&](const dos::IoRequest& r) {
    if (r.kind == dos::IoKind::Read && r.length == ntx::kPageSize) {
      if (r.offset == last + ntx::kPageSize) ++runs;
      last = r.offset;
    }
    return 0;
  });
  std::mt19937 rng(17);
  auto seeks = seekWhileAChildChanges(path, kKeys, 300, 40, [&rng](NtxFile& w, int) {
    uint32_t r = 1 + rng() % kKeys;
    bool inserted = w.insert(numKey(r * 10 + 5), kKeys + r);
    usleep(rng() % 300);
    return w.remove(numKey(r * 10 + 5), kKeys + r) && inserted;
  });
  dos::setIoFaultHook(nullptr);
  EXPECT_EQ(seeks.missed, 0) << "of " << seeks.made << " reads";
  EXPECT_GT(runs, 0) << "no run of pages was copied";
  auto rep = seeks.reader->check();
  ASSERT_TRUE(rep.ok()) << rep.problems[0];
  EXPECT_EQ(rep.entries.size(), size_t(kKeys));
}

}  // namespace
