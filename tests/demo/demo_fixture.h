// Test support for the demonstration program: the screen tests' fixture (the headless back end
// installed, cells read back), and one with a fresh current directory per test (the program
// works in its current directory, as it runs in a data directory).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "demo/demo_user.h"
#include "host/dos/dos.h"
#include "host/error/error.h"
#include "host/rdd/work_areas.h"
#include "host/screen/screen.h"
#include "session/db.h"
#include "session/users_table.h"
#include "tests/screen/screen_fixture.h"
#include "tests/support/files.h"

namespace demo_test {

using ScreenTest = screen_test::ScreenTest;

// A ScreenTest whose current directory is a new temporary folder (also the configuration
// folder, TWKCONFIG), left and removed at the end; the session and work areas are reset, and
// the error level is 0 as at program start.
class DataDirTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    dir_ = twtest::makeTempDir("twdemo");
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    ::setenv("TWKCONFIG", dir_.c_str(), 1);
    host::dos::setQuiet(true);
    host::error::setErrorLevel(0);  // a program that quit before would leave its exit code
  }
  void TearDown() override {
    tw::session::resetForTesting();
    host::rdd::closeAll();
    ::unsetenv("TWKCONFIG");
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
    ScreenTest::TearDown();
  }
  std::string file(const std::string& name) const { return dir_ + "/" + name; }

  // The screen as text, a line per row (for a failing test's log), and whether it shows a text.
  static std::string screenDump() {
    std::string out;
    for (int r = 0; r < host::screen::kRows; ++r) out += text(r, 0, host::screen::kCols) + "\n";
    return out;
  }
  static bool screenHas(std::string_view what) {
    return screenDump().find(what) != std::string::npos;
  }

  // A users table in the current directory holding the demonstration user (with the level the
  // program's data directory gives it).
  static void addDemoUser() {
    ASSERT_TRUE(tw::users::createTableIfMissing(""));
    host::rdd::WorkArea* users = tw::users::openForAdministration("");
    ASSERT_NE(users, nullptr);
    ASSERT_TRUE(tw::users::appendUser(*users, demo::demoUser(), demo::demoPassword(),
                                      demo::kDemoUserLevel));
    host::rdd::closeArea();
  }

  std::string dir_;

 private:
  std::filesystem::path previous_;
};

}  // namespace demo_test
