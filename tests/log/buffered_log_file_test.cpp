// The buffered log file: when bytes reach the disk, reading and writing across buffer
// boundaries and across mode switches, line reads, truncation, opening rules, and the natives'
// argument handling.
#include "native/log/buffered_log_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log_test_support.h"

namespace tw::logio {
namespace {

using host::Item;
using logtest::fileSize;
using logtest::slurp;
using logtest::TempDir;

// Bytes 0, 1, 2, ... as a recognisable pattern that has no CR LF pair in it.
std::string pattern(size_t n) {
  // Byte i is 'a' + i % 26, so any position predicts its byte: in a 26-byte pattern, positions
  // 23..25 are "xyz" and 16 is 'q'.
  std::string s;
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('a' + i % 26));
  return s;
}

std::string readN(int h, uint32_t n) {
  std::string s(n, '\0');
  // The string shrinks to the count read reports, so a short read near the end, or on an unknown
  // handle, gives only what was delivered.
  s.resize(read(h, s.data(), n));
  return s;
}

std::string readLineOf(int h, uint32_t maximum) {
  std::string s(maximum, '\0');
  // The length becomes the count readLine reports, so the line-ending CR LF never appears in the
  // result.
  s.resize(readLine(h, s.data(), maximum));
  return s;
}

class BufferedLogFileTest : public ::testing::Test {
 protected:
  TempDir dir;
  // Members start in the order they are declared, so dir exists before path is built from it.
  std::string path = dir.file("tw000001.twk");
};

// The buffer of size 8 holds 7 bytes, so the 7 bytes written next fill it exactly without reaching
// the disk; only the eighth byte needs room, which pushes those 7 out (size 7), and that byte
// stays in memory until the flush.
TEST_F(BufferedLogFileTest, FullBufferReachesDiskOnlyWhenAByteNeedsRoomOrAtFlush) {
  int h = open(path, 8);  // holds 7 bytes
  ASSERT_GT(h, 0);
  EXPECT_TRUE(write(h, "1234567"));
  EXPECT_EQ(fileSize(path), 0) << "a buffer that is just full stays in memory";
  EXPECT_TRUE(write(h, "8"));
  EXPECT_EQ(fileSize(path), 7);
  EXPECT_TRUE(flush(h));
  EXPECT_EQ(slurp(path), "12345678");
  close(h);
}

TEST_F(BufferedLogFileTest, ReadsAcrossBufferBoundariesInUnevenPieces) {
  int h = open(path, 8);
  std::string data = pattern(100);
  ASSERT_TRUE(write(h, data));
  ASSERT_EQ(seek(h, 0, kFromStart), 0);
  std::string back;
  // The pieces add up to 3+7+1+13+6+20 = 50 bytes, which span several refills of the 8-byte
  // buffer; the seek that follows must therefore report 50.
  for (uint32_t piece : {3u, 7u, 1u, 13u, 6u, 20u}) back += readN(h, piece);
  EXPECT_EQ(back, data.substr(0, back.size()));
  EXPECT_EQ(seek(h, 0, kFromCurrent), static_cast<int64_t>(back.size()));
  EXPECT_FALSE(eof(h));
  // Only 50 of the 100 bytes are left, so 50 come back and the short read sets the end-of-file
  // flag.
  back += readN(h, 500);  // more than is left
  EXPECT_EQ(back, data);
  EXPECT_TRUE(eof(h));
  close(h);
}

TEST_F(BufferedLogFileTest, ReadBackThenWriteContinuesAtTheLogicalPosition) {
  int h = open(path);
  ASSERT_TRUE(write(h, "0123456789"));
  ASSERT_EQ(seek(h, 0, kFromStart), 0);
  EXPECT_EQ(readN(h, 10), "0123456789");
  EXPECT_FALSE(eof(h)) << "reading exactly what is there is no read past the end";
  EXPECT_EQ(seek(h, 0, kFromCurrent), 10);
  // Position 10 is the end, so "AB" is appended and the file becomes "0123456789AB".
  ASSERT_TRUE(write(h, "AB"));
  // A write in the middle of a buffer that was filled for reading overwrites in place.
  ASSERT_EQ(seek(h, 3, kFromStart), 3);
  EXPECT_EQ(readN(h, 2), "34");
  // Reading "34" left the position at 5, so "xy" replaces bytes 5 and 6 and the position moves to
  // 7, giving "01234xy789AB".
  ASSERT_TRUE(write(h, "xy"));
  EXPECT_EQ(seek(h, 0, kFromCurrent), 7);
  close(h);
  EXPECT_EQ(slurp(path), "01234xy789AB");
}

TEST_F(BufferedLogFileTest, SeekFromEveryOrigin) {
  int h = open(path, 4);
  ASSERT_TRUE(write(h, pattern(26)));
  EXPECT_EQ(seek(h, -3, kFromEnd), 23);
  EXPECT_EQ(readN(h, 3), "xyz");
  // After "xyz" the position is 26; 26 - 10 = 16, which is 'q'.
  EXPECT_EQ(seek(h, -10, kFromCurrent), 16);
  EXPECT_EQ(readN(h, 2), "qr");
  // Unlike a bad handle, which gives 0, a move before the start gives -1 on a good handle. The
  // position stays 18 from reading "qr", which is 's'.
  EXPECT_EQ(seek(h, -1, kFromStart), -1) << "a failed move reports -1";
  EXPECT_EQ(readN(h, 1), "s") << "and leaves the position where it was";
  close(h);
}

TEST_F(BufferedLogFileTest, EndOfFileFlagIsSetByAReadPastTheEndAndClearedBySeek) {
  int h = open(path);
  ASSERT_TRUE(write(h, "abc"));
  char c;
  EXPECT_EQ(read(h, &c, 1), 0u) << "the position is at the end after writing";
  EXPECT_TRUE(eof(h));
  EXPECT_EQ(seek(h, 1, kFromStart), 1);
  EXPECT_FALSE(eof(h));
  // From position 1 only "bc" remain, so asking for 5 is a read past the end and sets the flag
  // again.
  EXPECT_EQ(readN(h, 5), "bc");
  EXPECT_TRUE(eof(h));
  ASSERT_TRUE(write(h, "d"));
  EXPECT_FALSE(eof(h)) << "writing leaves reading mode";
  close(h);
  EXPECT_EQ(slurp(path), "abcd");
}

TEST_F(BufferedLogFileTest, ReadLineSplitsOnCrLfOnly) {
  // The content splits into these lines: "AB", "C\nD", an empty line, "0123456789", "XYZ", and a
  // last line with no CR LF.
  logtest::spit(path, "AB\r\nC\nD\r\n\r\n0123456789\r\nXYZ\r\nlast");
  int h = open(path, 4);  // lines cross buffer refills
  EXPECT_EQ(readLineOf(h, 80), "AB");
  EXPECT_EQ(readLineOf(h, 80), "C\nD") << "a lone LF is part of the line";
  EXPECT_EQ(readLineOf(h, 80), "");
  EXPECT_EQ(readLineOf(h, 4), "0123") << "a longer line comes in pieces";
  EXPECT_EQ(readLineOf(h, 4), "4567");
  // Only "89" is left of the long line before its CR LF; it comes back without the CR, and the
  // next call starts at "XYZ" rather than at a stray LF.
  EXPECT_EQ(readLineOf(h, 3), "89") << "CR LF split by the maximum still ends the line";
  EXPECT_EQ(readLineOf(h, 80), "XYZ");
  EXPECT_EQ(readLineOf(h, 80), "last");
  EXPECT_TRUE(eof(h));
  EXPECT_EQ(readLineOf(h, 80), "");
  close(h);
}

TEST_F(BufferedLogFileTest, TruncateCutsTheFileAndWritingGoesOnAtTheCut) {
  int h = open(path, 8);
  ASSERT_TRUE(write(h, pattern(20)));
  // The size is 5 at once, and the final content shows that the bytes still buffered past the cut
  // never reach the disk later.
  truncate(h, 5);
  EXPECT_EQ(fileSize(path), 5);
  ASSERT_TRUE(write(h, "XY"));
  EXPECT_EQ(seek(h, 2, kFromStart), 2);
  EXPECT_EQ(readN(h, 2), "cd");  // reading mode with a buffer full of bytes before the cut
  // The position is 4 here, past the new end at 3; the Z lands at byte 3 and the position then
  // reads 4, so the cut moves the position back to itself.
  truncate(h, 3);
  ASSERT_TRUE(write(h, "Z"));
  EXPECT_EQ(seek(h, 0, kFromCurrent), 4);
  close(h);
  EXPECT_EQ(slurp(path), "abcZ");
}

TEST_F(BufferedLogFileTest, OpenCreatesAMissingFileKeepsAnExistingOneAndRefusesASecondOpen) {
  int h = open(path);
  ASSERT_GT(h, 0);
  EXPECT_EQ(fileSize(path), 0);
  ASSERT_TRUE(write(h, "kept"));
  EXPECT_EQ(open(path), 0) << "the file is open deny-all";
  // "kept" is still in the buffer, so the file stays empty.
  EXPECT_EQ(slurp(path), "") << "and the refused open did not recreate it";
  close(h);
  int again = open(path);
  ASSERT_GT(again, 0);
  // Closing wrote "kept" out; asking for 10 bytes gives the 4 that are there.
  EXPECT_EQ(readN(again, 10), "kept");
  close(again);
  EXPECT_EQ(open(dir.file("missing/folder/x.twk")), 0);
}

TEST_F(BufferedLogFileTest, BufferSizesOutsideTheUsableRangeAreRefused) {
  // A size of 1 is refused as well as the out-of-range ones, yet kMinBufferSize is accepted and
  // round-trips five bytes through a buffer this small.
  for (int size : {-1, 0, 1, kMaxBufferSize + 1}) EXPECT_EQ(open(path, size), 0) << size;
  int h = open(path, kMinBufferSize);  // one byte at a time still works
  ASSERT_GT(h, 0);
  ASSERT_TRUE(write(h, "hello"));
  ASSERT_EQ(seek(h, 0, kFromStart), 0);
  EXPECT_EQ(readN(h, 9), "hello");
  close(h);
}

TEST_F(BufferedLogFileTest, UnknownHandlesGiveNeutralValues) {
  int h = open(path);
  close(h);
  // The bad handles cover zero, a negative number, a handle already closed, and a number never
  // issued. truncate and close on them must simply do nothing.
  for (int bad : {0, -5, h, 99999}) {
    char c = 'q';
    EXPECT_FALSE(write(bad, "x"));
    EXPECT_FALSE(flush(bad));
    EXPECT_EQ(seek(bad, 5, kFromStart), 0);
    EXPECT_EQ(read(bad, &c, 1), 0u);
    EXPECT_EQ(readLine(bad, &c, 1), 0u);
    EXPECT_FALSE(eof(bad));
    EXPECT_EQ(dosHandle(bad), -1);
    truncate(bad, 0);
    close(bad);
  }
}

TEST_F(BufferedLogFileTest, FlushInReadingModeAnswersFalse) {
  int h = open(path);
  ASSERT_TRUE(write(h, "abc"));
  EXPECT_TRUE(flush(h));
  ASSERT_EQ(seek(h, 0, kFromStart), 0);
  EXPECT_EQ(readN(h, 1), "a");
  // After the read the handle is in reading mode, where flush answers false even though the
  // earlier write was already flushed.
  EXPECT_FALSE(flush(h));
  close(h);
}

// ---- the natives --------------------------------------------------------------------------

TEST_F(BufferedLogFileTest, NativesThroughTheirHostNames) {
  EXPECT_TRUE(host::callNativeWith("TWKIOOPEN").isNil());
  EXPECT_TRUE(host::callNativeWith("TWKIOOPEN", Item::integer(3)).isNil());
  // A text path with a NIL size is tried with size 0, which open refuses, so the answer is 0
  // rather than NIL.
  EXPECT_EQ(host::callNativeWith("TWKIOOPEN", Item::text(path), Item()).asInt(), 0)
      << "a second argument that is not a size gives size 0, which is refused";

  int h = host::callNativeWith("TWKIOOPEN", Item::text(path), Item::integer(16)).asInt();
  ASSERT_GT(h, 0);
  // _BIOHANDLE gives the underlying DOS handle of a buffered handle, the same value dosHandle
  // returns, and -1 for handle 0.
  int dosH = host::callNativeWith("_BIOHANDLE", Item::integer(h)).asInt();
  EXPECT_GE(dosH, 0);
  EXPECT_EQ(dosH, dosHandle(h));
  EXPECT_EQ(host::callNativeWith("_BIOHANDLE", Item::integer(0)).asInt(), -1);

  EXPECT_TRUE(host::callNativeWith("TWKIOWRITE", Item::integer(h), Item::text("AB\r\nCD"))
                  .asLogical());
  EXPECT_TRUE(host::callNativeWith("TWKIOWRITE", Item::integer(h), Item::text("EFGH"),
                                   Item::integer(99)).asLogical())
      << "a count beyond the text writes the text";
  // A count of 1 writes only "I" of "IJK".
  EXPECT_TRUE(host::callNativeWith("TWKIOWRITE", Item::integer(h), Item::text("IJK"),
                                   Item::integer(1)).asLogical());
  // A text argument that is not text makes the write answer false.
  EXPECT_FALSE(host::callNativeWith("TWKIOWRITE", Item::integer(h), Item::integer(7)).asLogical());
  EXPECT_TRUE(host::callNativeWith("TWKIOFLUSH", Item::integer(h)).asLogical());
  EXPECT_EQ(slurp(path), "AB\r\nCDEFGHI");

  EXPECT_EQ(host::callNativeWith("TWKIOSEEK", Item::integer(h), Item::integer(0),
                                 Item::integer(0)).asInt(), 0);
  std::vector<Item> gets{Item::integer(h), Item::text("12345678")};
  // Mask 0b10 passes argument 2, the 8-character buffer, by reference; TWKIOGETS stores the first
  // line "AB" in it and returns its length 2.
  EXPECT_EQ(logtest::callWithRefs("TWKIOGETS", gets, 0b10).asInt(), 2);
  EXPECT_EQ(gets[1].str(), "AB");

  std::vector<Item> rd{Item::integer(h), Item::text("....."), Item::integer(20)};
  // The line read stopped after "AB\r\n", so the next 5 bytes are "CDEFG"; the count of 20 is
  // capped by the 5-character buffer.
  EXPECT_EQ(logtest::callWithRefs("TWKIOREAD", rd, 0b10).asInt(), 5)
      << "no more than the buffer argument holds";
  EXPECT_EQ(rd[1].str(), "CDEFG");
  rd = {Item::integer(h), Item::text("....."), Item::integer(5)};
  // Only "HI" remain, so 2 bytes come back; this short read is what sets the end-of-file flag
  // tested next.
  EXPECT_EQ(logtest::callWithRefs("TWKIOREAD", rd, 0b10).asInt(), 2);
  EXPECT_EQ(rd[1].str(), "HI");
  EXPECT_TRUE(host::callNativeWith("TWKIOEOF", Item::integer(h)).asLogical());

  // Truncating to 2 and closing leaves "AB" of the 11 bytes written.
  EXPECT_TRUE(host::callNativeWith("TWKIOTRUNC", Item::integer(h), Item::integer(2)).isNil());
  EXPECT_TRUE(host::callNativeWith("TWKIOCLOSE", Item::integer(h)).isNil());
  EXPECT_EQ(slurp(path), "AB");
}

}  // namespace
}  // namespace tw::logio
