// Positional reads and writes with their DOS error codes and the failure-injection hook, and
// the sharing rules of create and replace: no file that any handle has open is cut or put
// aside.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "host/dos/dos.h"
#include "temp_dir.h"
#include "tests/support/child_process.h"

namespace dos = host::dos;

namespace {

class IoTest : public TempDirTest {
 protected:
  void TearDown() override {
    dos::setIoFaultHook(nullptr);
    TempDirTest::TearDown();
  }
};

TEST_F(IoTest, PositionalTransfersLeaveThePositionAndStopAtTheEnd) {
  writeFile("f.dat", "0123456789");
  int h = openFile("f.dat", kShared);
  ASSERT_EQ(dos::seek(h, 2, dos::kSeekSet), 2);
  ASSERT_TRUE(dos::writeAt(h, 8, "XYZ", 3));  // past the end: the file grows
  EXPECT_EQ(dos::fileSize(h), 11);
  char buf[8] = {};
  EXPECT_EQ(dos::readAt(h, 7, buf, 8), 4u);  // a short count at the end, no error
  EXPECT_EQ(dos::lastError(), dos::kErrNone);
  EXPECT_EQ(std::string(buf, 4), "7XYZ");
  EXPECT_EQ(dos::seek(h, 0, dos::kSeekCur), 2);  // neither call moved the position
  ASSERT_TRUE(dos::setFileSize(h, 5));
  EXPECT_EQ(dos::fileSize(h), 5);
  dos::close(h);

  int r = openFile("f.dat", dos::kAccessRead | dos::kShareDenyNone);
  EXPECT_FALSE(dos::writeAt(r, 0, "x", 1));
  EXPECT_EQ(dos::lastError(), dos::kErrAccessDenied);
  dos::close(r);
  EXPECT_EQ(dos::readAt(77, 0, buf, 1), 0u);
  EXPECT_EQ(dos::lastError(), dos::kErrInvalidHandle);
}

// Reads come from a shared mapping of the file: they see writes made through other
// descriptors at once, follow a file that others make longer, and neither crash nor return
// stale bytes when another program cuts the file under the mapping.
TEST_F(IoTest, MappedReadsFollowOtherWritersAndSurviveAFileCutUnderThem) {
  constexpr uint32_t kPage = 4096;
  std::string bytes(3 * kPage + 100, '.');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
  writeFile("m.dat", bytes);
  int h = openFile("m.dat", kShared);
  int other = openFile("m.dat", kShared);
  char buf[32] = {};
  ASSERT_EQ(dos::readAt(h, 2 * kPage, buf, 4), 4u);
  EXPECT_EQ(std::string(buf, 4), bytes.substr(2 * kPage, 4));

  ASSERT_TRUE(dos::writeAt(other, 10, "WXYZ", 4));  // another handle's write shows at once
  ASSERT_EQ(dos::readAt(h, 8, buf, 8), 8u);
  EXPECT_EQ(std::string(buf, 8), bytes.substr(8, 2) + "WXYZ" + bytes.substr(14, 2));

  // Another program makes the file longer, then cuts it to less than two pages.
  int fd = dos::nativeFd(other);
  ASSERT_EQ(::pwrite(fd, "tail", 4, 5 * kPage), 4);
  ASSERT_EQ(dos::readAt(h, 5 * kPage, buf, 8), 4u);
  EXPECT_EQ(std::string(buf, 4), "tail");
  ASSERT_EQ(::ftruncate(fd, kPage + 50), 0);
  EXPECT_EQ(dos::readAt(h, 3 * kPage, buf, 8), 0u);  // whole pages gone: the end of the file
  EXPECT_EQ(dos::lastError(), dos::kErrNone);
  ASSERT_EQ(dos::readAt(h, kPage + 40, buf, 20), 10u);  // the size is known again: exact
  EXPECT_EQ(std::string(buf, 10), bytes.substr(kPage + 40, 10));
  ASSERT_EQ(dos::readAt(h, 3 * kPage, buf, 8), 0u);  // and again, without a fault this time

  // This process's own cut is known at once, to the byte.
  ASSERT_TRUE(dos::setFileSize(other, 20));
  EXPECT_EQ(dos::readAt(h, 16, buf, 8), 4u);
  dos::close(other);
  dos::close(h);
}

// The guard against files cut under the mapping takes only faults inside its own copies: a
// SIGBUS that a program sends still ends the process, as it did before any file was mapped.
TEST_F(IoTest, ASigbusSentByAProgramStillEndsTheProcessOnceFilesAreMapped) {
  writeFile("s.dat", std::string(100, 's'));
  std::string file = path("s.dat");
  twtest::ChildResult r = twtest::runInChild(
      [&] {
        int h = dos::open(file, kShared);
        char buf[8];
        if (h < 0 || dos::readAt(h, 0, buf, 8) != 8) return 2;  // the mapping and its guard
        ::raise(SIGBUS);
        return 0;  // reached only when the signal was swallowed
      },
      20, dir_);
  EXPECT_FALSE(r.exited && r.code == 0) << "exit code " << r.code;
  EXPECT_NE(r.code, 2);
}

// Injected system failures come back as the DOS codes a program sees, before any byte moves.
TEST_F(IoTest, InjectedFailuresGiveDosCodesAndChangeNothing) {
  writeFile("f.dat", "0123456789");
  int h = openFile("f.dat", kShared);
  std::vector<dos::IoRequest> asked;
  int inject = 0;
  dos::setIoFaultHook([&](const dos::IoRequest& r) {
    asked.push_back(r);
    return inject;
  });
  struct Case {
    int err;
    dos::IoKind kind;
    int code;
  } cases[] = {
      {ENOSPC, dos::IoKind::Write, dos::kErrDiskFull},
      {EDQUOT, dos::IoKind::Write, dos::kErrDiskFull},
      {EIO, dos::IoKind::Write, dos::kErrWriteFault},
      {EIO, dos::IoKind::Read, dos::kErrReadFault},
      {ENOSPC, dos::IoKind::SetSize, dos::kErrDiskFull},
      {EIO, dos::IoKind::Commit, dos::kErrWriteFault},
  };
  for (const Case& c : cases) {
    inject = c.err;
    char buf[4] = {};
    bool ok = true;
    switch (c.kind) {
      case dos::IoKind::Write: ok = dos::writeAt(h, 2, "ab", 2); break;
      case dos::IoKind::Read: ok = dos::readAt(h, 2, buf, 2) == 2; break;
      case dos::IoKind::SetSize: ok = dos::setFileSize(h, 3); break;
      case dos::IoKind::Commit: ok = dos::commit(h); break;
    }
    EXPECT_FALSE(ok) << c.err;
    EXPECT_EQ(dos::lastError(), c.code) << c.err;
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back().kind, c.kind);
    EXPECT_EQ(asked.back().path, dos::mapPath(path("f.dat")));
  }
  inject = 0;
  dos::setIoFaultHook(nullptr);
  EXPECT_EQ(twtest::slurp(path("f.dat")), "0123456789");
  dos::close(h);
}

// DOS with file sharing refuses to truncate a file that is open; so does create, whether the
// other handle is this process's or another's, shared or exclusive.
TEST_F(IoTest, CreateRefusesAFileThatAnyHandleHasOpen) {
  writeFile("t.dbf", "five records");
  for (int mode : {kShared, kExclusive}) {
    int h = openFile("t.dbf", mode);
    twtest::ChildResult r = twtest::runInChild([&] {
      return dos::create(path("t.dbf")) < 0 ? dos::lastError() : 0;
    });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.code, dos::kErrSharingViolation) << mode;
    if (mode == kShared) {  // a second handle of this process
      EXPECT_EQ(dos::create(path("t.dbf")), -1);
      EXPECT_EQ(dos::lastError(), dos::kErrSharingViolation);
    }
    EXPECT_EQ(dos::fileSize(h), 12);
    dos::close(h);
  }
  int c = dos::create(path("t.dbf"));  // nobody has it open now
  ASSERT_GE(c, 0);
  EXPECT_EQ(dos::fileSize(c), 0);
  int other = dos::open(path("t.dbf"), kShared);  // the created handle shares
  EXPECT_GE(other, 0);
  dos::close(other);
  dos::close(c);
}

TEST_F(IoTest, ReplacePutsAFileInPlaceOnlyWhenNobodyHasEitherOpen) {
  writeFile("i.ntx", "old");
  writeFile("i.ntx.tmp", "new");
  int held = openFile("i.ntx", kShared);
  EXPECT_FALSE(dos::replace(path("i.ntx.tmp"), path("i.ntx")));
  EXPECT_EQ(dos::lastError(), dos::kErrSharingViolation);
  EXPECT_EQ(twtest::slurp(path("i.ntx")), "old");
  dos::close(held);
  held = openFile("i.ntx.tmp", kShared);
  EXPECT_FALSE(dos::replace(path("i.ntx.tmp"), path("i.ntx")));
  dos::close(held);

  EXPECT_TRUE(dos::replace(path("i.ntx.tmp"), path("i.ntx")));
  EXPECT_EQ(twtest::slurp(path("i.ntx")), "new");
  EXPECT_FALSE(dos::exists(path("i.ntx.tmp")));
  writeFile("j.tmp", "first");
  EXPECT_TRUE(dos::replace(path("j.tmp"), path("j.ntx")));  // no file there yet
  EXPECT_EQ(twtest::slurp(path("j.ntx")), "first");
}

}  // namespace
