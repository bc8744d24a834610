// Path mapping, the tick counter, the command line and the environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "host/dos/dos.h"
#include "temp_dir.h"

namespace dos = host::dos;

namespace {

// Turns a host path into the DOS form the tests feed to mapPath: every slash becomes a backslash
// and "C:" goes in front, so "/tmp/x/a" becomes "C:\tmp\x\a".
std::string dosStyle(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return "C:" + path;
}

// Each test gets its own folder from TempDirTest, and TearDown removes it, so names that differ
// only in case never carry over from one test to the next.
class PathTest : public TempDirTest {};

// Every form must map to the file's real on-disk spelling: backslashes with a drive, or plain
// slashes, in any letter case.
TEST_F(PathTest, DosPathsFindFilesInAnyCase) {
  std::filesystem::create_directories(path("Data/Sub"));
  writeFile("Data/Sub/Table.DBF", "x");
  std::string real = path("Data/Sub/Table.DBF");
  struct Case {
    std::string dosPath, mapped;
  } cases[] = {
      {dosStyle(dir_) + "\\DATA\\sub\\table.dbf", real},
      {dosStyle(dir_) + "\\Data\\Sub\\Table.DBF", real},
      {dir_ + "/data/SUB/TABLE.DBF", real},
      // A new file keeps its name as written, in the existing folder's real case.
      {dosStyle(dir_) + "\\DATA\\SUB\\NEW.NTX", path("Data/Sub/NEW.NTX")},
      {dosStyle(dir_) + "\\DATA\\NOPE\\X.DBF", path("Data/NOPE/X.DBF")},
  };
  // The DOS path is streamed as the failure message, so a failing case names itself.
  for (const Case& c : cases) EXPECT_EQ(dos::mapPath(c.dosPath), c.mapped) << c.dosPath;

  // open and exists map their names the same way, so a wrongly cased name still reaches the file;
  // exists also takes a host prefix followed by backslashes.
  int h = dos::open(dosStyle(dir_) + "\\data\\SUB\\TABLE.dbf", dos::kAccessRead);
  EXPECT_GE(h, 0);
  dos::close(h);
  EXPECT_TRUE(dos::exists(dir_ + "\\DATA\\SUB\\TABLE.DBF"));
}

// The folder is renamed, then replaced by another case, then removed, and after each change
// mapPath must report what is on disk now.
TEST_F(PathTest, AFolderFoundInAnotherCaseIsFoundAgainAfterItChanges) {
  // The folder's case is remembered after the first look; the memory must follow the disk.
  std::filesystem::create_directories(path("Data"));
  writeFile("Data/T.DBF", "x");
  const std::string written = dir_ + "/DATA/T.DBF";
  EXPECT_EQ(dos::mapPath(written), path("Data/T.DBF"));
  EXPECT_EQ(dos::mapPath(dir_ + "/DATA/NEW.DBF"), path("Data/NEW.DBF"));

  // A stale remembered "Data" would give a path that no longer exists; the expected "data" shows
  // the lookup is checked again.
  std::filesystem::rename(path("Data"), path("data"));
  EXPECT_EQ(dos::mapPath(written), path("data/T.DBF"));

  std::filesystem::remove_all(path("data"));
  std::filesystem::create_directories(path("DATA"));  // now it exists as written
  writeFile("DATA/t.dbf", "y");
  // The file name inside the folder also matches in any case: "T.DBF" finds "t.dbf".
  EXPECT_EQ(dos::mapPath(written), path("DATA/t.dbf"));

  std::filesystem::remove_all(path("DATA"));  // gone in every case: the name stays as written
  EXPECT_EQ(dos::mapPath(written), written);
}

// A bare drive maps to ".", and a drive-relative path loses its drive letter, whatever the letter,
// with backslashes turned into slashes and no folder put in front.
TEST_F(PathTest, RelativePathsStayRelative) {
  EXPECT_EQ(dos::mapPath("C:"), ".");
  EXPECT_EQ(dos::mapPath("d:NOSUCH\\FILE.DBF"), "NOSUCH/FILE.DBF");
}

// Needs a case-sensitive host file system, because three names that differ only in case must exist
// side by side.
TEST_F(PathTest, CaseMatchIsDeterministicWhenSeveralNamesDiffer) {
  writeFile("b.txt", "lower");
  writeFile("B.TXT", "upper");
  writeFile("b.Txt", "mixed");
  EXPECT_EQ(dos::mapPath(path("b.txt")), path("b.txt"));  // an exact match wins
  // "B.tXT" matches no name exactly; by byte order "B.TXT" is the smallest of the three, since 'B'
  // sorts before 'b'.
  EXPECT_EQ(dos::mapPath(path("B.tXT")), path("B.TXT"));  // else the smallest name
}

// The value the fake tick source returns; tests set it to steer dos::ticks().
uint32_t gFakeTicks = 0;
uint32_t fakeTicks() { return gFakeTicks; }

// The tick count is taken between two wall-clock readings, so it must lie between before and
// after+1 seconds times kTicksPerSecond; the +1 covers the part of the second already under way at
// the second reading.
TEST(Clock, TicksCountFromLocalMidnightAtEighteenPointTwoHertz) {
  auto secondsSinceMidnight = [] {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  };
  int before = secondsSinceMidnight();
  uint32_t t = dos::ticks();
  int after = secondsSinceMidnight();
  // If midnight passed, after would be smaller than before and the bounds would mean nothing.
  ASSERT_LE(before, after) << "midnight passed during the test; run it again";
  EXPECT_GE(t, static_cast<uint32_t>(before * dos::kTicksPerSecond));
  EXPECT_LE(t, static_cast<uint32_t>((after + 1) * dos::kTicksPerSecond));
  EXPECT_LT(t, dos::kTicksPerDay);

  // With a fake source installed, ticks() returns its value as it is, even the day's last tick and
  // zero.
  dos::setTickSource(fakeTicks);
  gFakeTicks = dos::kTicksPerDay - 1;
  EXPECT_EQ(dos::ticks(), dos::kTicksPerDay - 1);
  gFakeTicks = 0;
  EXPECT_EQ(dos::ticks(), 0u);
  // Passing nullptr brings back the real clock, which again meets the earlier lower bound.
  dos::setTickSource(nullptr);
  EXPECT_GE(dos::ticks(), static_cast<uint32_t>(before * dos::kTicksPerSecond));
  // The two constants must agree with the ratio written here, so changing one without the other
  // fails this line.
  EXPECT_DOUBLE_EQ(dos::kTicksPerDay / dos::kTicksPerSecond, 1573040 / (1193180.0 / 65536));
}

TEST(CommandLine, ArgumentsAndEnvironment) {
  char prog[] = "C:\\TW\\DEMO.EXE";
  char a1[] = "/NOAUTOLOG";
  char a2[] = "/twpong";
  char* argv[] = {prog, a1, a2, nullptr};
  // argc counts the program name; argCount reports only the two arguments after it, while arg(0)
  // is the program name itself.
  dos::setCommandLine(3, argv);
  EXPECT_EQ(dos::argCount(), 2);
  EXPECT_EQ(dos::arg(0), prog);
  EXPECT_EQ(dos::arg(2), "/twpong");
  // An index past the last argument or below zero gives an empty string.
  EXPECT_EQ(dos::arg(3), "");
  EXPECT_EQ(dos::arg(-1), "");

  ::setenv("TWKCONFIG", "/etc/tw", 1);
  EXPECT_EQ(dos::getenv("TWKCONFIG"), "/etc/tw");
  // The lower-case query finds the upper-case variable.
  EXPECT_EQ(dos::getenv("twkconfig"), "/etc/tw");  // DOS names are upper case
  ::unsetenv("TWKCONFIG");
  // An unset variable reads as an empty string.
  EXPECT_EQ(dos::getenv("TWKCONFIG"), "");
}

}  // namespace
