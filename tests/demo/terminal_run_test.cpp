// The real program in a real terminal (tmux): prepared by `twadmin demo`, started as
// scripts/demo.sh starts it, it logs on by itself; the schema viewer, the table sub-menu and
// each screen of the main menu are opened and left; the program ends by the menu's Exit and by
// Alt-X with the shell's terminal back in line mode.  Checked from the captured pane text.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/files.h"
#include "tests/support/tmux.h"

namespace demo_test {
namespace {

using twtest::Tmux;

const std::string kProgram = std::string(TW_BINARY_DIR) + "/twdemo";
const std::string kAdmin = std::string(TW_BINARY_DIR) + "/twadmin";
constexpr double kLogOnSeconds = 30;  // the automatic log-on types for 3.4 s; the machine may be slow

class TerminalRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!twtest::hasTmux()) GTEST_SKIP() << "tmux is not installed (scripts/setup.sh installs it)";
    dir_ = twtest::makeTempDir("twdemo-e2e");
    ASSERT_EQ(std::system((kAdmin + " demo " + dir_ + " >/dev/null").c_str()), 0);
  }
  void TearDown() override {
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }
  // A shell in the data directory that runs the program and then reports its exit code and
  // whether the terminal is in line mode with echo again (RAW=0).
  std::string command() const {
    return "cd " + dir_ + " && TWKCONFIG=" + dir_ + " " + kProgram +
           "; echo EXI''T=$?; echo RA''W=$(stty -a | grep -c -w -e -icanon -e -echo); sleep 30";
  }
  std::string dir_;
};

TEST_F(TerminalRun, LogsOnByItselfShowsEveryChoiceAndLeavesByTheMenu) {
  Tmux t(80, 25, command(), "twdemo");
  std::string screen = t.waitFor("Referential Integrity", kLogOnSeconds);
  EXPECT_NE(screen.find("Tarnwick Demonstration Program"), std::string::npos);
  EXPECT_NE(screen.find("Demonstrates tarnwick enforcement of referential"), std::string::npos);
  EXPECT_NE(screen.find("\u2593\u2593\u2593"), std::string::npos);  // the banner's shaded blocks

  // View Data Dictionary: the source of the schema with the viewer's status line.
  t.keys("Down Down Down Enter");
  screen = t.waitFor("File: demodict.prg");
  EXPECT_NE(screen.find("TARNWICK"), std::string::npos);
  EXPECT_NE(screen.find(" Line: 1"), std::string::npos);
  t.keys("Escape");
  t.waitFor("View Data Dictionary");

  // Table Maintenance: the sub-menu, left with Esc.
  t.keys("Down Enter");
  screen = t.waitFor("Salesmen Table");
  EXPECT_NE(screen.find("Part Table"), std::string::npos);
  t.keys("Escape");

  // Exit, confirmed.
  t.keys("Down Enter");
  t.waitFor("Exit Tarnwick Demo Application?");
  t.keys("Enter");
  screen = t.waitFor("RAW=");
  EXPECT_NE(screen.find("EXIT=0"), std::string::npos) << screen;
  EXPECT_NE(screen.find("RAW=0"), std::string::npos) << screen;
}

TEST_F(TerminalRun, AltXEndsTheProgramFromTheLogOnDialog) {
  Tmux t(80, 25, command(), "twdemo");
  t.waitFor("Log on to Tarnwick", kLogOnSeconds);
  t.keys("M-x");
  const std::string screen = t.waitFor("RAW=");
  EXPECT_NE(screen.find("EXIT=0"), std::string::npos) << screen;
  EXPECT_NE(screen.find("RAW=0"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Referential Integrity"), std::string::npos) << screen;
}

}  // namespace
}  // namespace demo_test
