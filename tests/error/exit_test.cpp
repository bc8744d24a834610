// Program exit: run(), quit(), the error level, exit procedures, and programs ended by a
// run-time error through the default handler.  Endings that end the process run in a child.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/dos/dos.h"
#include "host/error/error.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"

namespace err = host::error;
using host::Item;

namespace {

// Each test gets a fresh temporary folder that is handed to the child runner and removed
// afterwards.
class ExitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = twtest::makeTempDir("twerr");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Runs a program under run() in a child; its output comes back in the result.
  twtest::ChildResult runProgram(std::function<int()> main) {
    // The program runs under err::run in a child process, so a run-time error or quit that ends
    // the process ends only the child.
    return twtest::runInChild(
        [&] {
          char prog[] = "TEST.EXE";
          char* argv[] = {prog, nullptr};
          return err::run(1, argv, main);
        },
        20, dir_);
  }

  std::string dir_;
};

// Each procedure prints its text and a newline to standard output, so the child's output shows
// which procedures ran and in what order.
void printExitProcedure(const char* text) {
  // The text pointer is captured as it is; every caller passes a string literal.
  err::addExitProcedure([text] { std::printf("%s\n", text); });
}

TEST_F(ExitTest, RunTimeErrorEndsTheProgramAfterTheExitProcedures) {
  twtest::ChildResult r = runProgram([] {
    printExitProcedure("cleanup one");
    printExitProcedure("cleanup two");
    // Two routines are pushed so that the error report has a call stack to list.
    err::Routine main("MAIN", 7);
    err::Routine sub("SAVEREC", 42);
    err::ErrorSpec spec;
    spec.genCode = err::kGenArg;
    spec.subCode = 1081;
    spec.operation = "+";
    // The child has no error block of its own, so the default handler ends the program here: the
    // exit procedures run, and the printf after this never does.
    err::raise(spec);
    std::printf("after the error\n");
    return 0;
  });
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "cleanup one\ncleanup two\n");  // each once, in order, nothing after
  // Standard error gets the message, then one "Called from NAME(LINE)" line per routine, innermost
  // first.
  EXPECT_EQ(r.err,
            "Error BASE/1081  Argument error: +\n"
            "Called from SAVEREC(42)\n"
            "Called from MAIN(7)\n");
}

TEST_F(ExitTest, OpenErrorsOtherThanASharingRefusalEndTheProgram) {
  twtest::ChildResult r = runProgram([] {
    printExitProcedure("cleanup");
    // Unlike the case in the error object tests, this OS code is not answered false: the program
    // ends even with canDefault set.
    err::raiseOpenError("NOFILE.DBF", 2, /*canDefault=*/true);
    return 0;
  });
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "cleanup\n");
  EXPECT_EQ(r.err, "Error DBFNTX/1001  Open error: NOFILE.DBF\n");
}

TEST_F(ExitTest, ErrorsInsideTheErrorBlockEndTheProgramInsteadOfRecursingForever) {
  twtest::ChildResult r = runProgram([] {
    printExitProcedure("cleanup");
    // The error block raises an error itself; the expected output shows the program ends with that
    // inner error's message.
    err::setErrorBlock(Item::block([](host::Args) { return err::raiseOutOfMemory("handler"); }));
    err::raiseZeroDivisor("/");
    return 0;
  });
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "cleanup\n");
  // Only the presence of the memory-low message is checked.
  EXPECT_NE(r.err.find("Error BASE/5304  Memory low: handler"), std::string::npos) << r.err;
}

TEST_F(ExitTest, QuitOutsideRunEndsTheProcessWithTheErrorLevel) {
  twtest::ChildResult r = twtest::runInChild(
      [] {
        printExitProcedure("cleanup");
        err::setErrorLevel(3);
        // quit with no argument keeps the level set just before, so the child exits with 3 and
        // return 99 is never reached.
        err::quit();  // keeps the error level
        return 99;
      },
      20, dir_);
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.out, "cleanup\n");
}

TEST_F(ExitTest, QuitInsideRunUnwindsAndRunReturnsTheCode) {
  std::string trace;
  // This test calls run in the test process itself, because quit inside run unwinds instead of
  // ending the process.
  err::addExitProcedure([&] { trace += "exit;"; });
  struct Guard {
    std::string* t;
    // The destructor records that quit unwound through this frame.
    ~Guard() { *t += "unwound;"; }
  };
  char prog[] = "C:\\TW\\DEMO.EXE";
  char flag[] = "/NOAUTOLOG";
  char* argv[] = {prog, flag, nullptr};
  // argc includes the program name, so inside main argCount is 1.
  int code = err::run(2, argv, [&]() -> int {
    EXPECT_EQ(host::dos::argCount(), 1);
    EXPECT_EQ(host::dos::arg(1), "/NOAUTOLOG");
    Guard g{&trace};
    err::quit(7);
  });
  // run returns the quit code, and it also becomes the error level.
  EXPECT_EQ(code, 7);
  EXPECT_EQ(err::errorLevel(), 7);
  // Unwinding finishes before the exit procedures run.
  EXPECT_EQ(trace, "unwound;exit;");

  // Exit procedures run once: a later normal end runs only the new ones.
  err::addExitProcedure([&] { trace += "second;"; });
  // run accepts argc 0 with a null argv.
  EXPECT_EQ(err::run(0, nullptr, [] { return 0; }), 0);
  EXPECT_EQ(trace, "unwound;exit;second;");
  // The level is reset so it does not carry over to later tests.
  err::setErrorLevel(0);
}

TEST_F(ExitTest, AnUncaughtBreakEndsTheProgramNormally) {
  std::string trace;
  err::addExitProcedure([&] { trace += "exit;"; });
  // A break inside an exit procedure ends only that procedure.
  err::addExitProcedure([] { err::breakWith(); });  // ignored: the next one still runs
  err::addExitProcedure([&] { trace += "last;"; });
  err::setErrorLevel(2);
  // An uncaught break ends main normally, and run returns the error level set beforehand, 2.
  EXPECT_EQ(err::run(0, nullptr, []() -> int { err::breakWith(Item::integer(1)); }), 2);
  EXPECT_EQ(trace, "exit;last;");
  err::setErrorLevel(0);
}

}  // namespace
