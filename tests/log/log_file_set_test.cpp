// The exit clean-up of the log file set, seen from outside: each test runs a whole program in a
// forked child (host::error::run) that prepares the log files as the session does and ends in
// some state; the parent then looks at what is left on disk.
#include "native/log/log_file_set.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "host/dos/dos.h"
#include "host/error/error.h"
#include "host/rdd/work_areas.h"
#include "log_test_support.h"
#include "native/log/array_serialiser.h"
#include "native/log/buffered_log_file.h"

namespace tw::logio {
namespace {

using host::Item;
using logtest::fileExists;

// Runs main as a whole program in a child process with standard error silenced; the child's
// exit code, or -1 when it did not exit normally.
int runChild(const std::function<int()>& main) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (!::getenv("TW_TEST_CHILD_STDERR")) {  // set it to see what a child printed
      int devNull = ::open("/dev/null", O_WRONLY);
      ::dup2(devNull, 2);
    }
    char name[] = "child";
    char* argv[] = {name, nullptr};
    ::_exit(host::error::run(1, argv, main));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct LogHandles {
  int table;  // DOS handle of the log table
  int image;  // buffered handle of the image file
};

// The log files as the session opens them with the default driver: the log table (here a
// plain file), the image file through the buffered layer, then _TWKINIT.
LogHandles openLogFiles(const std::string& base) {
  int table = host::dos::create(base + ".log");
  int image = host::callNativeWith("TWKIOOPEN", Item::text(base + ".twk"),
                                   Item::integer(kDefaultBufferSize)).asInt();
  int imageDos = host::callNativeWith("_BIOHANDLE", Item::integer(image)).asInt();
  host::callNativeWith("_TWKINIT", Item::integer(table), Item::integer(imageDos),
                       Item::text(base));
  return {table, image};
}

void beginTransaction() { host::callNativeWith("_TWINTX", Item::logical(true)); }
void endTransaction() { host::callNativeWith("_TWINTX", Item::logical(false)); }

[[noreturn]] void runTimeError() {
  host::error::ErrorSpec spec;
  spec.genCode = host::error::kGenArg;
  spec.operation = "test";
  host::error::raise(spec);
  ::_exit(99);  // the default handler ends the program; reaching here is a failure
}

class LogFileSetTest : public ::testing::Test {
 protected:
  bool exists(const char* ext) const { return fileExists(base + ext); }

  logtest::TempDir dir;
  std::string base = dir.file("TW000001");
};

TEST_F(LogFileSetTest, FilesAreDeletedOutsideATransactionAndKeptInsideOne) {
  struct Case {
    const char* what;
    std::function<int()> program;
    int exitCode;
    bool kept;
  } cases[] = {
      {"returns outside a transaction", [&] { openLogFiles(base); return 0; }, 0, false},
      {"returns inside a transaction",
       [&] { openLogFiles(base); beginTransaction(); return 0; }, 0, true},
      {"returns after the transaction ended",
       [&] { openLogFiles(base); beginTransaction(); endTransaction(); return 0; }, 0, false},
      {"quits inside a transaction",
       [&] { openLogFiles(base); beginTransaction(); host::error::quit(3); return 0; }, 3, true},
      {"run-time error outside a transaction",
       [&]() -> int { openLogFiles(base); runTimeError(); }, 1, false},
      {"run-time error inside a transaction",
       [&]() -> int { openLogFiles(base); beginTransaction(); runTimeError(); }, 1, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(runChild(c.program), c.exitCode) << c.what;
    EXPECT_EQ(exists(".log"), c.kept) << c.what;
    EXPECT_EQ(exists(".twk"), c.kept) << c.what;
    std::remove((base + ".log").c_str());
    std::remove((base + ".twk").c_str());
  }
}

TEST_F(LogFileSetTest, NothingIsDeletedBeforeTheLogFilesWerePrepared) {
  for (const char* ext : {".log", ".dbv", ".twk"}) logtest::spit(base + ext, "x");
  EXPECT_EQ(runChild([] { endTransaction(); return 0; }), 0);
  EXPECT_TRUE(exists(".log") && exists(".dbv") && exists(".twk"));
}

TEST_F(LogFileSetTest, MemoDriverSetAndLongBasePathAreDeletedWhole) {
  std::string longBase = dir.file(std::string(200, 'L'));
  auto program = [&](const std::string& b) {
    return [b] {
      int table = host::dos::create(b + ".log");
      int memo = host::dos::create(b + ".dbv");
      host::callNativeWith("_TWKINIT", Item::integer(table), Item::integer(memo), Item::text(b));
      return 0;
    };
  };
  // A base path cut to 127 characters would name this file instead.
  std::string neighbour = longBase.substr(0, 127) + ".log";
  logtest::spit(neighbour, "another user's log");
  for (const std::string& b : {base, longBase}) {
    ASSERT_EQ(runChild(program(b)), 0);
    EXPECT_FALSE(fileExists(b + ".log")) << b.size();
    EXPECT_FALSE(fileExists(b + ".dbv")) << b.size();
  }
  EXPECT_TRUE(fileExists(neighbour));
}

TEST_F(LogFileSetTest, RecreatedImageFileIsFollowedByResetTx) {
  // The log is emptied by closing, erasing and reopening the image file; here another file
  // takes the old handle number meanwhile, so the new image file gets another one.
  auto program = [&](bool reset) {
    return [this, reset] {
      int image = openLogFiles(base).image;
      host::callNativeWith("TWKIOCLOSE", Item::integer(image));
      host::dos::remove(base + ".twk");
      host::dos::create(dir.file("other.dat"));
      image = host::callNativeWith("TWKIOOPEN", Item::text(base + ".twk"),
                                   Item::integer(kDefaultBufferSize)).asInt();
      Item imageDos = host::callNativeWith("_BIOHANDLE", Item::integer(image));
      if (reset) host::callNativeWith("_TWRESETTX", imageDos);
      return 0;
    };
  };
  ASSERT_EQ(runChild(program(true)), 0);
  EXPECT_FALSE(exists(".twk"));
  ASSERT_EQ(runChild(program(false)), 0);
  EXPECT_TRUE(exists(".twk")) << "without the new handle the open file cannot be deleted";
  EXPECT_TRUE(fileExists(dir.file("other.dat")));
}

TEST_F(LogFileSetTest, ImagesStillBufferedAtTheEndReachTheFileThatRecoveryReads) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  Item row = Item::arrayOf({Item::text("SMITH"), Item::integer(42, 6), Item::logical(true)});
  int code = runChild([&] {
    int image = openLogFiles(base).image;
    beginTransaction();
    std::string locator = writeArray(image, row);  // small: it stays in the buffer
    ssize_t put = ::write(pipeFds[1], locator.data(), locator.size());
    return put == static_cast<ssize_t>(locator.size()) ? 0 : 2;
  });
  ASSERT_EQ(code, 0);
  std::string locator(kLocatorSize, '\0');
  ASSERT_EQ(::read(pipeFds[0], locator.data(), locator.size()), static_cast<ssize_t>(kLocatorSize));
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);

  ASSERT_TRUE(exists(".log"));
  int image = open(base + ".twk");
  ASSERT_GT(image, 0);
  bool complete = false;
  Item back = readArray(image, decodeLocator(locator).value_or(Locator{}), &complete);
  close(image);
  EXPECT_TRUE(complete);
  ASSERT_EQ(back.length(), 3u);
  EXPECT_EQ(back.get(1).str(), "SMITH");
  EXPECT_EQ(back.get(2).asInt(), 42);
  EXPECT_EQ(back.get(2).width(), 6);
  EXPECT_TRUE(back.get(3).asLogical());
}

TEST_F(LogFileSetTest, LogRowsTheDriverStillCachesReachTheLogTable) {
  // The log table is open exclusively, so the driver keeps its new rows and record count in
  // memory; a quit inside a transaction must still leave them on disk for recovery.
  int code = runChild([&] {
    Item field = Item::arrayOf({Item::text("TABLE"), Item::text("C"), Item::integer(8),
                                Item::integer(0)});
    if (!host::rdd::createTable(base + ".log", Item::arrayOf({field}))) return 2;
    host::rdd::OpenOptions exclusive;
    exclusive.shared = false;
    if (!host::rdd::use(base + ".log", "SYSLOG", true, exclusive)) return 3;
    host::rdd::WorkArea* log = host::rdd::area();
    log->append();
    log->putField(1, Item::text("PARTS"));
    log->goTop();
    host::callNativeWith("_TWKINIT", Item::integer(log->dbfHandle()), Item::integer(-1),
                         Item::text(base));
    beginTransaction();
    host::error::quit(4);
    return 0;
  });
  ASSERT_EQ(code, 4);
  std::string table = logtest::slurp(base + ".log");
  ASSERT_GE(table.size(), 8u);
  EXPECT_EQ(static_cast<unsigned char>(table[4]), 1) << "the header's record count";
  EXPECT_NE(table.find("PARTS"), std::string::npos);
}

TEST_F(LogFileSetTest, AHandleNumberReusedForAnotherFileIsNotClosed) {
  std::string other = dir.file("other.dat");
  int code = runChild([&] {
    int table = openLogFiles(base).table;
    // The session closes and erases the log table at close; its handle number is then free.
    host::dos::close(table);
    host::dos::remove(base + ".log");
    int reused = host::dos::create(other);
    if (reused != table) return 2;
    host::error::addExitProcedure([reused] { host::dos::write(reused, "still open", 10); });
    return 0;
  });
  ASSERT_EQ(code, 0) << "the handle number was not reused as the test expects";
  EXPECT_EQ(logtest::slurp(other), "still open");
  EXPECT_TRUE(fileExists(other));
}

}  // namespace
}  // namespace tw::logio
