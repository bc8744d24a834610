// Byte-range locks: DOS rules inside the process, kernel arbitration between processes, at the
// offsets the table driver uses for records (1,000,000,000 + r) and the file lock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/dos/dos.h"
#include "host/dos/lock_probe.h"
#include "temp_dir.h"
#include "tests/support/child_process.h"

namespace dos = host::dos;

namespace {

constexpr uint32_t kRecordBase = 1000000000;
constexpr uint32_t kFileLockStart = 1000000001;
constexpr uint32_t kFileLockLength = 1000000000;

class LocksTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    writeFile("t.dbf", "0123456789");
  }
  // In a child with its own handle on the file: bit i of the exit code is set when attempt i
  // was refused with error 33.
  int refusedInChild(std::vector<std::pair<uint32_t, uint32_t>> ranges, bool shared = false) {
    twtest::ChildResult r = twtest::runInChild([&] {
      int h = dos::open(path("t.dbf"), kShared);
      if (h < 0) return 255;
      int refused = 0;
      for (size_t i = 0; i < ranges.size(); ++i) {
        bool ok = shared ? dos::lockShared(h, ranges[i].first, ranges[i].second)
                         : dos::lock(h, ranges[i].first, ranges[i].second);
        if (!ok && dos::lastError() == dos::kErrLockViolation) refused |= 1 << i;
        if (!ok && dos::lastError() != dos::kErrLockViolation) return 254;
      }
      return refused;
    });
    EXPECT_TRUE(r.exited);
    return r.code;
  }
};

TEST_F(LocksTest, RecordAndFileLocksConflictAcrossProcesses) {
  int h = openFile("t.dbf", kShared);
  ASSERT_TRUE(dos::lock(h, kRecordBase + 5, 1));

  // Record 5 and the file lock are refused elsewhere; record 6 is free.
  EXPECT_EQ(refusedInChild({{kRecordBase + 5, 1}, {kFileLockStart, kFileLockLength},
                            {kRecordBase + 6, 1}}),
            0b011);

  ASSERT_TRUE(dos::unlock(h, kRecordBase + 5, 1));
  EXPECT_EQ(refusedInChild({{kRecordBase + 5, 1}}), 0);
  EXPECT_EQ(refusedInChild({{kFileLockStart, kFileLockLength}}), 0);

  // The file lock held here refuses every record lock elsewhere, but not the header byte.
  ASSERT_TRUE(dos::lock(h, kFileLockStart, kFileLockLength));
  EXPECT_EQ(refusedInChild({{kRecordBase + 1, 1}, {kRecordBase + 999, 1}, {kRecordBase, 1}}),
            0b011);
  dos::close(h);
}

TEST_F(LocksTest, CloseReleasesLocksForOtherProcesses) {
  int h = openFile("t.dbf", kShared);
  ASSERT_TRUE(dos::lock(h, kRecordBase + 1, 1));
  ASSERT_TRUE(dos::close(h));
  EXPECT_EQ(refusedInChild({{kRecordBase + 1, 1}}), 0);
}

TEST_F(LocksTest, ChildCannotReleaseItsParentsLocks) {
  int h = openFile("t.dbf", kShared);
  ASSERT_TRUE(dos::lock(h, kRecordBase + 7, 1));
  // The child shares the handle's open file description; its unlock must still be refused,
  // or it would free the parent's lock in the kernel.
  twtest::ChildResult r = twtest::runInChild([&] {
    return dos::unlock(h, kRecordBase + 7, 1) ? 1 : dos::lastError();
  });
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.code, dos::kErrLockViolation);
  EXPECT_EQ(refusedInChild({{kRecordBase + 7, 1}}), 1);
  dos::close(h);
}

TEST_F(LocksTest, SharedLocksExcludeOnlyWriters) {
  int h = openFile("t.dbf", kShared);
  ASSERT_TRUE(dos::lockShared(h, kRecordBase, 1));
  EXPECT_EQ(refusedInChild({{kRecordBase, 1}}, /*shared=*/true), 0);
  EXPECT_EQ(refusedInChild({{kRecordBase, 1}}, /*shared=*/false), 1);
  dos::close(h);
}

// A look at a range takes nothing: it reports an exclusive lock held by another handle, of
// this process or of another, and nothing for shared locks or for the asking handle's own.
TEST_F(LocksTest, ProbingReportsOnlyExclusiveLocksOfOtherHandles) {
  using dos::LockProbe;
  int mine = openFile("t.dbf", kShared);
  int other = openFile("t.dbf", kShared);
  struct Case {
    const char* what;
    int holder;  // -1: a child process holds the lock
    bool shared;
    LockProbe expect;
  } cases[] = {
      {"nothing held", 0, false, LockProbe::Free},
      {"exclusive, another handle here", 2, false, LockProbe::Held},
      {"shared, another handle here", 2, true, LockProbe::Free},
      {"exclusive, the asking handle", 1, false, LockProbe::Free},
      {"exclusive, another process", -1, false, LockProbe::Held},
      {"shared, another process", -1, true, LockProbe::Free},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int h = c.holder == 1 ? mine : other;
    if (c.holder > 0) {
      ASSERT_TRUE(c.shared ? dos::lockShared(h, kRecordBase + 3, 1) : dos::lock(h, kRecordBase + 3, 1));
    }
    if (c.holder >= 0) {
      EXPECT_EQ(dos::probeExclusiveLock(mine, kRecordBase + 3, 1), c.expect);
      EXPECT_EQ(dos::probeExclusiveLock(mine, kRecordBase + 4, 1), LockProbe::Free);  // beside it
    } else {
      // The child holds the lock while the parent looks; the pipe orders the two.
      int ready[2], done[2];
      ASSERT_EQ(::pipe(ready), 0);
      ASSERT_EQ(::pipe(done), 0);
      pid_t pid = ::fork();
      if (pid == 0) {
        int ch = dos::open(path("t.dbf"), kShared);
        bool ok = ch >= 0 && (c.shared ? dos::lockShared(ch, kRecordBase + 3, 1)
                                       : dos::lock(ch, kRecordBase + 3, 1));
        char x = ok ? 'x' : 'e';
        if (::write(ready[1], &x, 1) != 1 || ::read(done[0], &x, 1) < 0) ::_exit(2);
        ::_exit(0);
      }
      char x = 0;
      ASSERT_EQ(::read(ready[0], &x, 1), 1);
      EXPECT_EQ(x, 'x');
      EXPECT_EQ(dos::probeExclusiveLock(mine, kRecordBase + 3, 1), c.expect);
      ASSERT_EQ(::write(done[1], "x", 1), 1);
      int status = 0;
      ::waitpid(pid, &status, 0);
      for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
      // The child is gone and so is its lock.
      EXPECT_EQ(dos::probeExclusiveLock(mine, kRecordBase + 3, 1), LockProbe::Free);
    }
    if (c.holder > 0) {
      ASSERT_TRUE(dos::unlock(h, kRecordBase + 3, 1));
    }
  }
  // No lock is taken by looking: the range can still be locked exclusively here.
  EXPECT_TRUE(dos::lock(mine, kRecordBase + 3, 1));
  EXPECT_EQ(dos::probeExclusiveLock(-5, kRecordBase, 1), LockProbe::Unknown);
  dos::close(mine);
  dos::close(other);
}

TEST_F(LocksTest, OverlapInsideTheProcessIsRefusedOnEveryHandle) {
  int a = openFile("t.dbf", kShared);
  int b = openFile("t.dbf", kShared);
  ASSERT_TRUE(dos::lock(a, 100, 10));  // bytes 100 ... 109

  struct Case {
    int handle;
    uint32_t offset, length;
    bool granted;
  } cases[] = {
      {a, 100, 10, false},  // the same range again, same handle
      {a, 105, 1, false},   // inside, same handle
      {b, 109, 5, false},   // overlapping the last byte, other handle
      {b, 90, 11, false},   // overlapping the first byte
      {b, 110, 1, true},    // adjacent after
      {a, 99, 1, true},     // adjacent before
  };
  for (const Case& c : cases) {
    bool ok = dos::lock(c.handle, c.offset, c.length);
    EXPECT_EQ(ok, c.granted) << c.offset << "+" << c.length;
    if (!c.granted) {
      EXPECT_EQ(dos::lastError(), dos::kErrLockViolation);
    }
  }
  dos::close(a);
  dos::close(b);
}

TEST_F(LocksTest, UnlockMustNameExactlyAHeldRangeOfThatHandle) {
  int a = openFile("t.dbf", kShared);
  int b = openFile("t.dbf", kShared);
  ASSERT_TRUE(dos::lock(a, 100, 10));

  EXPECT_FALSE(dos::unlock(a, 100, 5));   // part of the range
  EXPECT_FALSE(dos::unlock(a, 200, 10));  // never locked
  EXPECT_FALSE(dos::unlock(b, 100, 10));  // held, but by the other handle
  EXPECT_EQ(dos::lastError(), dos::kErrLockViolation);
  EXPECT_FALSE(dos::lock(b, 100, 10));    // still held after the refused unlocks

  EXPECT_TRUE(dos::unlock(a, 100, 10));
  EXPECT_FALSE(dos::unlock(a, 100, 10));  // only once
  EXPECT_TRUE(dos::lock(b, 100, 10));
  dos::close(a);
  dos::close(b);
}

TEST_F(LocksTest, ClosingOneHandleKeepsTheLocksOfAnother) {
  int a = openFile("t.dbf", kShared);
  int b = openFile("t.dbf", kShared);
  ASSERT_TRUE(dos::lock(a, kRecordBase + 1, 1));
  ASSERT_TRUE(dos::lock(b, kRecordBase + 2, 1));
  ASSERT_TRUE(dos::close(a));
  EXPECT_EQ(refusedInChild({{kRecordBase + 1, 1}, {kRecordBase + 2, 1}}), 0b10);
  EXPECT_TRUE(dos::lock(b, kRecordBase + 1, 1));  // a's range is free in this process too
  dos::close(b);
}

TEST_F(LocksTest, BadRequests) {
  int h = openFile("t.dbf", kShared);
  EXPECT_FALSE(dos::lock(h, 10, 0));
  EXPECT_EQ(dos::lastError(), dos::kErrInvalidFunction);
  EXPECT_FALSE(dos::lock(h + 1, 10, 1));
  EXPECT_EQ(dos::lastError(), dos::kErrInvalidHandle);
  EXPECT_FALSE(dos::lock(1, 10, 1));  // standard output is no file
  dos::close(h);
}

TEST_F(LocksTest, LocksWorkOnTheDescriptorTheDriverUses) {
  int h = openFile("t.dbf", kShared);
  ASSERT_TRUE(dos::lock(h, kRecordBase + 3, 1));
  int fd = dos::nativeFd(h);
  ASSERT_GE(fd, 0);
  // The lock lives on the handle's own description: it conflicts with another description of
  // the file but not with the descriptor the driver gets.
  auto conflictSeenFrom = [](int probeFd) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kRecordBase + 3;
    fl.l_len = 1;
    EXPECT_EQ(::fcntl(probeFd, F_OFD_GETLK, &fl), 0);
    return fl.l_type != F_UNLCK;
  };
  int other = ::open(path("t.dbf").c_str(), O_RDWR);
  EXPECT_TRUE(conflictSeenFrom(other));
  EXPECT_FALSE(conflictSeenFrom(fd));
  ::close(other);
  // ...and positioned writes land in the file the handle reads, without moving it.
  ASSERT_TRUE(dos::writeAt(h, 3, "AB", 2));
  char buf[10] = {};
  ASSERT_EQ(dos::seek(h, 0, dos::kSeekSet), 0);
  ASSERT_EQ(dos::read(h, buf, 10), 10u);
  EXPECT_EQ(std::string(buf, 10), "012AB56789");
  dos::close(h);
}

}  // namespace
