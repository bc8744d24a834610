// The real program in a real terminal (tmux): prepared by `twadmin demo`, started as
// scripts/demo.sh starts it, it logs on by itself; each screen of the main menu is opened and
// left (RI with its help panel, TRANSACT with a transaction begun, a customer deleted and all
// rolled back, MVC with an invalid filter refused), the schema viewer, the table sub-menu and
// the salesmen's browser; the program ends by the menu's Exit and by Alt-X with the shell's
// terminal back in line mode.  Checked from the captured pane text.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/files.h"
#include "tests/support/tmux.h"

namespace demo_test {
namespace {

using twtest::Tmux;

const std::string kProgram = std::string(TW_BINARY_DIR) + "/twdemo";
const std::string kAdmin = std::string(TW_BINARY_DIR) + "/twadmin";
constexpr double kLogOnSeconds = 30;  // the automatic log-on types for 3.4 s; the machine may be slow

// The line of the pane's text at `row` (0 is the top).
std::string line(const std::string& screen, int row) {
  size_t start = 0;
  for (int r = 0; r < row && start != std::string::npos; ++r) {
    start = screen.find('\n', start);
    if (start != std::string::npos) ++start;
  }
  if (start == std::string::npos) return {};
  return screen.substr(start, screen.find('\n', start) - start);
}

// TRANSACT's first customer row.
constexpr int kTransactFirstRow = 5;

// Waits until the captured pane satisfies `done` (at most 10 s); answers the last capture.
template <typename Done>
std::string waitUntil(Tmux& t, Done done, const std::string& what) {
  std::string screen;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  do {
    screen = t.capture();
    if (done(screen)) return screen;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < end);
  ADD_FAILURE() << "the pane never came to " << what << "; it shows:\n" << screen;
  return screen;
}

// Leaves a screen's help panel (its status line names the scroll keys) and waits until it is
// gone.
std::string closeHelpPanel(Tmux& t) {
  constexpr const char* kPanelStatus = "PgUp/PgDn to scroll";
  t.waitFor(kPanelStatus);
  t.keys("Escape");
  return waitUntil(
      t, [](const std::string& s) { return s.find(kPanelStatus) == std::string::npos; },
      "the help panel closed");
}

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

  // Referential Integrity: its help panel first, then the three windows; Tab moves the focus.
  t.keys("Enter");
  screen = closeHelpPanel(t);
  EXPECT_NE(screen.find("R e f e r e n t i a l"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Customers"), std::string::npos);
  EXPECT_NE(screen.find("Lineitems"), std::string::npos);
  t.keys("Tab Down Escape");
  t.waitFor("Transaction Tracking");

  // Transaction Tracking: Alt-B begins (the indicator), Del deletes the first customer with
  // his invoices, Alt-R rolls it all back and the customer is there again.
  t.keys("Down Enter");
  screen = closeHelpPanel(t);
  EXPECT_NE(screen.find("T r a n s a c t i o n"), std::string::npos) << screen;
  const std::string firstCustomer = line(screen, kTransactFirstRow);
  // The customer, the window separator and the customer's first invoice.
  ASSERT_NE(firstCustomer.find("\u2502"), std::string::npos) << screen;
  t.keys("M-b");
  t.waitFor(" TRANSACTION ");
  t.keys("DC");
  screen = waitUntil(
      t, [&](const std::string& s) { return line(s, kTransactFirstRow) != firstCustomer; },
      "another first customer");
  t.keys("M-r");
  t.waitFor("The transaction has been rolled back.");
  t.keys("Enter C-PPage");
  screen = t.waitFor(firstCustomer);
  EXPECT_EQ(line(screen, kTransactFirstRow), firstCustomer) << screen;
  EXPECT_EQ(screen.find(" TRANSACTION "), std::string::npos) << screen;
  // Alt-C outside a transaction does nothing (and does not end the program).
  t.keys("M-c Escape");
  t.waitFor("Multiple Contexts");

  // Multiple Contexts: an invalid filter is refused with its message.
  t.keys("Down Enter");
  screen = closeHelpPanel(t);
  EXPECT_NE(screen.find("M u l t i p l e"), std::string::npos) << screen;
  t.keys("M-f");
  t.waitFor("Filter Expression:");
  t.literal("nosuchfield > 1");
  t.keys("Enter");
  t.waitFor("The specified filter condition is invalid.");
  t.keys("Enter Escape");
  t.waitFor("View Data Dictionary");

  // View Data Dictionary: the source of the schema with the viewer's status line.
  t.keys("Down Enter");
  screen = t.waitFor("File: demodict.prg");
  EXPECT_NE(screen.find("TARNWICK"), std::string::npos);
  EXPECT_NE(screen.find(" Line: 1"), std::string::npos);
  t.keys("Escape");
  t.waitFor("View Data Dictionary");

  // Table Maintenance: the sub-menu, then the salesmen's browser, left with Esc.
  t.keys("Down Enter");
  screen = t.waitFor("Salesmen Table");
  EXPECT_NE(screen.find("Part Table"), std::string::npos);
  t.keys("Enter");
  screen = t.waitFor("Enter : Modify");
  EXPECT_NE(screen.find("SALESMEN"), std::string::npos);
  t.keys("Escape");
  t.waitFor("Table Maintenance");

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
