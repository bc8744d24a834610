// DOS file calls: sharing modes between processes, 0-byte writes, handles and error codes.
#include <gtest/gtest.h>

#include <filesystem>

#include "host/dos/dos.h"
#include "temp_dir.h"
#include "tests/support/child_process.h"

namespace dos = host::dos;

namespace {

// Read access with the compatibility sharing mode, used as a second opener in the sharing cases
// and to try to open a folder.
constexpr int kReadOnly = dos::kAccessRead | dos::kShareCompat;

// Sharing conflicts are checked between processes, so the fixture adds a helper that tries the
// open in a child process.
class FilesTest : public TempDirTest {
 protected:
  // Opens the file with `mode` in a child; its exit code is the DOS error (0 when it opened).
  int openErrorInChild(const std::string& name, int mode) {
    // The lambda's return value becomes the child's exit code; the cases compare the 0 for a
    // successful open with dos::kErrNone, so they rely on that code being 0.
    twtest::ChildResult r = twtest::runInChild([&] {
      int h = dos::open(path(name), mode);
      return h >= 0 ? 0 : dos::lastError();
    });
    // A child that crashed or was killed leaves no exit code worth comparing.
    EXPECT_TRUE(r.exited);
    return r.code;
  }
};

TEST_F(FilesTest, SharingModesConflictBetweenProcesses) {
  writeFile("t.dbf", "data");
  // held is the mode this process keeps open while the child opens with other; error is the DOS
  // code the child should get.
  struct Case {
    int held, other, error;
  } cases[] = {
      {kExclusive, kShared, dos::kErrSharingViolation},
      {kExclusive, kReadOnly, dos::kErrSharingViolation},
      {kExclusive, kExclusive, dos::kErrSharingViolation},
      {kShared, kExclusive, dos::kErrSharingViolation},
      {dos::kAccessRead | dos::kShareDenyWrite, kShared, dos::kErrSharingViolation},
      {kShared, kShared, dos::kErrNone},
      {kShared, kReadOnly, dos::kErrNone},
  };
  // Each case opens and closes its own handle so no earlier mode lingers into the next case.
  for (const Case& c : cases) {
    int h = openFile("t.dbf", c.held);
    EXPECT_EQ(openErrorInChild("t.dbf", c.other), c.error) << c.held << " vs " << c.other;
    dos::close(h);
  }
  EXPECT_EQ(openErrorInChild("t.dbf", kExclusive), dos::kErrNone);  // all closed: free again
}

TEST_F(FilesTest, FileHeldExclusivelyIsNeitherRecreatedNorRemovedNorRenamed) {
  writeFile("t.dbf", "precious");
  int h = openFile("t.dbf", kExclusive);
  // The child counts refusals, so exit code 3 means all three were refused; create and remove
  // count only when the error is a sharing violation, rename on any failure.
  twtest::ChildResult r = twtest::runInChild([&] {
    int failures = 0;
    if (dos::create(path("t.dbf")) < 0 && dos::lastError() == dos::kErrSharingViolation) ++failures;
    if (!dos::remove(path("t.dbf")) && dos::lastError() == dos::kErrSharingViolation) ++failures;
    if (!dos::rename(path("t.dbf"), path("u.dbf"))) ++failures;
    return failures;
  });
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.code, 3);
  // 8 is the length of "precious": the refused create did not truncate the file.
  EXPECT_EQ(dos::fileSize(h), 8);
  dos::close(h);
  EXPECT_TRUE(dos::remove(path("t.dbf")));
  EXPECT_FALSE(dos::exists(path("t.dbf")));
}

TEST_F(FilesTest, ZeroByteWriteTruncatesAndExtendsAtThePosition) {
  int h = dos::create(path("f.dat"));
  ASSERT_GE(h, 0);
  ASSERT_EQ(dos::write(h, "0123456789", 10), 10u);

  // A zero-byte write at position 4 cuts the 10-byte file to 4 bytes without an error.
  ASSERT_EQ(dos::seek(h, 4, dos::kSeekSet), 4);
  EXPECT_EQ(dos::write(h, "", 0), 0u);
  EXPECT_EQ(dos::lastError(), dos::kErrNone);
  EXPECT_EQ(dos::fileSize(h), 4);

  // 4 + 6 = 10, past the new end of 4.
  ASSERT_EQ(dos::seek(h, 6, dos::kSeekCur), 10);  // position unchanged by the truncation
  // A zero-byte write at 10 makes the file 10 bytes again; the gap from 4 to 9 reads back as zero
  // bytes.
  EXPECT_EQ(dos::write(h, "", 0), 0u);
  EXPECT_EQ(dos::fileSize(h), 10);

  char buf[16] = {};
  ASSERT_EQ(dos::seek(h, 0, dos::kSeekSet), 0);
  ASSERT_EQ(dos::read(h, buf, sizeof buf), 10u);  // a short count at the end, no error
  EXPECT_EQ(std::string(buf, 10), std::string("0123") + std::string(6, '\0'));
  // Size 10 minus 3 gives 7; then 7 - 8 = -1 is refused with kErrNegativeSeek.
  EXPECT_EQ(dos::seek(h, -3, dos::kSeekEnd), 7);
  EXPECT_EQ(dos::seek(h, -8, dos::kSeekCur), -1);
  EXPECT_EQ(dos::lastError(), dos::kErrNegativeSeek);
  dos::close(h);
}

TEST_F(FilesTest, CreateTruncatesAndAccessModesAreHonoured) {
  writeFile("f.dat", "old contents");
  int h = dos::create(path("f.dat"));
  ASSERT_GE(h, 0);
  EXPECT_EQ(dos::fileSize(h), 0);
  ASSERT_EQ(dos::write(h, "new", 3), 3u);
  ASSERT_TRUE(dos::commit(h));
  dos::close(h);

  int r = openFile("f.dat", dos::kAccessRead | dos::kShareDenyNone);
  EXPECT_EQ(dos::write(r, "x", 1), 0u);
  EXPECT_EQ(dos::lastError(), dos::kErrAccessDenied);
  // Offset 1000 lies well past the 3-byte file; locks need no data there.
  EXPECT_TRUE(dos::lock(r, 1000, 1));  // read-only handles lock too
  dos::close(r);

  int w = openFile("f.dat", dos::kAccessWrite | dos::kShareDenyNone);
  char c;
  EXPECT_EQ(dos::read(w, &c, 1), 0u);
  EXPECT_EQ(dos::lastError(), dos::kErrAccessDenied);
  dos::close(w);
}

TEST_F(FilesTest, HandlesAreSmallNumbersFromFiveAndTheLimitGivesErrorFour) {
  writeFile("a", "");
  int first = openFile("a", kShared);
  int second = openFile("a", kShared);
  EXPECT_EQ(first, dos::kFirstFileHandle);
  EXPECT_EQ(second, first + 1);
  dos::close(first);
  EXPECT_EQ(openFile("a", kShared), first);  // the lowest free number comes back

  // With handles 5 and 6 both open, a limit of 7 leaves no free number below it, so the next open
  // fails.
  dos::setHandleLimit(second + 1);
  EXPECT_EQ(dos::open(path("a"), kShared), -1);
  EXPECT_EQ(dos::lastError(), dos::kErrTooManyOpenFiles);
  // The limit is restored before the handles close so that later tests are not limited.
  dos::setHandleLimit(dos::kDefaultHandleLimit);
  dos::close(first);
  dos::close(second);
}

TEST_F(FilesTest, ErrorCodes) {
  std::filesystem::create_directory(path("sub"));
  writeFile("x", "1");
  writeFile("y", "2");
  EXPECT_EQ(dos::open(path("missing"), kShared), -1);
  EXPECT_EQ(dos::lastError(), dos::kErrFileNotFound);
  EXPECT_EQ(dos::open(path("nodir/missing"), kShared), -1);
  EXPECT_EQ(dos::lastError(), dos::kErrPathNotFound);
  EXPECT_EQ(dos::open(path("sub"), kReadOnly), -1);  // a folder is no file
  EXPECT_EQ(dos::lastError(), dos::kErrAccessDenied);
  // Handle 77 was never opened; even a read of 0 bytes on it sets kErrInvalidHandle.
  EXPECT_FALSE(dos::close(77));
  EXPECT_EQ(dos::lastError(), dos::kErrInvalidHandle);
  EXPECT_EQ(dos::read(77, nullptr, 0), 0u);
  EXPECT_EQ(dos::lastError(), dos::kErrInvalidHandle);
  EXPECT_FALSE(dos::remove(path("missing")));
  EXPECT_EQ(dos::lastError(), dos::kErrFileNotFound);

  // Renaming onto an existing file is refused with kErrAccessDenied, and the target keeps its
  // contents.
  EXPECT_FALSE(dos::rename(path("x"), path("y")));  // DOS never replaces the target
  EXPECT_EQ(dos::lastError(), dos::kErrAccessDenied);
  EXPECT_EQ(twtest::slurp(path("y")), "2");
  EXPECT_TRUE(dos::rename(path("x"), path("z")));
  EXPECT_EQ(twtest::slurp(path("z")), "1");
  EXPECT_FALSE(dos::exists(path("x")));
}

}  // namespace
