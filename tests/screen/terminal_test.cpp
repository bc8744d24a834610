// The terminal back end: the key decoder on byte sequences, and the real thing under tmux (the
// twkeys tool run in a pane): keys in, characters out, a window that is too small, and the
// terminal put back after a normal exit and after a crash.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "host/screen/keys.h"
#include "host/screen/terminal.h"
#include "host/screen/terminal_keys.h"
#include "tests/support/tmux.h"

namespace screen_test {
namespace {

using namespace host::screen;

std::vector<int> decode(std::string_view bytes) {
  KeyDecoder d;
  d.feed(bytes);
  std::vector<int> keys;
  while (auto k = d.next(true)) keys.push_back(*k);
  return keys;
}

TEST(KeyDecoder, TerminalSequencesBecomeHostKeyCodes) {
  struct Case {
    const char* bytes;
    std::vector<int> keys;
  } cases[] = {
      {"\x1b[A\x1b[B\x1b[C\x1b[D", {key::kUp, key::kDown, key::kRight, key::kLeft}},
      {"\x1bOA\x1bOD", {key::kUp, key::kLeft}},
      {"\x1b[1;5D\x1b[1;5C\x1b[1;5A\x1b[1;5B", {key::kCtrlLeft, key::kCtrlRight, key::kCtrlUp, key::kCtrlDown}},
      {"\x1b[H\x1bOH\x1b[1~\x1b[7~", {key::kHome, key::kHome, key::kHome, key::kHome}},
      {"\x1b[F\x1bOF\x1b[4~\x1b[8~", {key::kEnd, key::kEnd, key::kEnd, key::kEnd}},
      {"\x1b[1;5H\x1b[1;5F", {key::kCtrlHome, key::kCtrlEnd}},
      {"\x1b[5~\x1b[6~\x1b[5;5~\x1b[6;5~", {key::kPgUp, key::kPgDn, key::kCtrlPgUp, key::kCtrlPgDn}},
      {"\x1b[2~\x1b[3~\x1b[Z", {key::kIns, key::kDel, key::kShiftTab}},
      {"\x7f\x08\r\n\t", {key::kBackspace, key::kBackspace, key::kEnter, key::kCtrlEnter, key::kTab}},
      {"\x1bOP\x1bOQ\x1bOR\x1bOS", {key::kF1, key::kF2, key::kF3, key::kF4}},
      {"\x1b[15~\x1b[21~\x1b[23~\x1b[24~", {key::kF5, key::kF10, key::kF11, key::kF12}},
      {"\x1b[1;2P\x1b[15;5~\x1b[1;3Q\x1b[24;2~", {-10, -24, -31, key::kShiftF12}},
      {"\x1b[[A\x1b[[E", {key::kF1, key::kF5}},
      {"\x1b" "x\x1b" "X\x1b" "b\x1b" "c\x1b" "r\x1b" "f", {key::kAltX, key::kAltX, key::kAltB, key::kAltC, key::kAltR, key::kAltF}},
      {"\x1b" "1\x1b" "0", {376, 385}},
      {"\x1b", {key::kEsc}},
      {"\x1b\x1b[A", {key::kEsc, key::kUp}},
      {"a\x03\x05", {'a', key::kPgDn, key::kUp}},  // Ctrl-C, Ctrl-E
      {"\xc3\xa9\xe2\x94\x82\xe4\xb8\x80z", {0x82, 0xB3, 'z'}},  // é, │, a character CP437 lacks
      {"\x1b[99~q", {'q'}},  // an unknown sequence is dropped
  };
  for (const Case& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << c.bytes;
}

TEST(KeyDecoder, AnEscapeWaitsForTheRestOfItsSequence) {
  KeyDecoder d;
  d.feed("\x1b");
  EXPECT_FALSE(d.next(false).has_value());
  d.feed("[");
  EXPECT_FALSE(d.next(false).has_value());
  d.feed("5;5~");
  EXPECT_EQ(d.next(false), key::kCtrlPgUp);
  d.feed("\xe2\x94");
  EXPECT_FALSE(d.next(false).has_value());
  d.feed("\x80");
  EXPECT_EQ(d.next(false), 0xC4);
  EXPECT_FALSE(d.pending());
}

TEST(Terminal, TooSmallMessageSaysWhatIsNeeded) {
  std::string m = TerminalBackend::tooSmallMessage(60, 20);
  EXPECT_NE(m.find("80 columns and 25 rows"), std::string::npos);
  EXPECT_NE(m.find("60 columns and 20 rows"), std::string::npos);
}

// ---- end to end under tmux --------------------------------------------------------------------

using twtest::Tmux;

const std::string kTool = std::string(TW_BINARY_DIR) + "/twkeys";

class TerminalEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!twtest::hasTmux()) GTEST_SKIP() << "tmux is not installed (scripts/setup.sh installs it)";
  }
};

TEST_F(TerminalEndToEnd, KeysArriveAsHostCodesAndTheCharactersShowAsUnicode) {
  Tmux t(80, 25, kTool, "twscreen");
  std::string screen = t.waitFor("Key codes:");
  EXPECT_NE(screen.find("\u2591 \u2592 \u2593 \u2502"), std::string::npos);  // CP437 0xB0-0xB3
  EXPECT_NE(screen.find("\u2554 \u2569"), std::string::npos);                // 0xC9 0xCA
  EXPECT_NE(screen.find("\u250C\u2500"), std::string::npos);  // the single-line box
  t.keys("Up C-PPage BTab F2 M-b C-NPage Home DC");
  t.waitFor("Key codes: 5 31 271 -1 304 30 1 7");
  t.keys("M-x");  // Alt-X ends the program and with it the session
  EXPECT_TRUE(t.waitForEnd());
}

TEST_F(TerminalEndToEnd, ATooSmallWindowGetsAMessageUntilItGrows) {
  Tmux t(60, 20, kTool, "twscreen");
  t.waitFor("needs a terminal of at least 80 columns");
  t.resize(80, 25);
  std::string screen = t.waitFor("Key codes:");
  EXPECT_EQ(screen.find("needs a terminal"), std::string::npos);
  t.keys("M-x");
}

TEST_F(TerminalEndToEnd, TheTerminalIsRestoredAfterExitAndAfterACrash) {
  for (bool crash : {false, true}) {
    std::string pidFile = ::testing::TempDir() + "twkeys" + std::to_string(::getpid()) + ".pid";
    std::remove(pidFile.c_str());
    Tmux t(80, 25, "sh", "twscreen");
    // RAW=0: the terminal is back in line mode with echo (no "-icanon" or "-echo" in stty's list).
    // The markers are split in the typed command ("RA""W="), so that only the output has them.
    std::string modes = "echo \"RA\"\"W=$(stty -a | grep -c -w -e -icanon -e -echo)\"";
    t.literal(kTool + " --pid-file " + pidFile + "; echo \"EXI\"\"T=$?\"; " + modes);
    t.keys("Enter");
    t.waitFor("Key codes:");
    if (crash) {
      long pid = 0;
      std::ifstream(pidFile) >> pid;
      ASSERT_GT(pid, 0);
      ::kill(static_cast<pid_t>(pid), SIGSEGV);
    } else {
      t.keys("M-x");
    }
    // A crash ends the program with the signal (139), or with the sanitizer's report (1) in a
    // sanitized build; the terminal must be back either way.
    std::string screen = t.waitFor("RAW=");
    if (crash) {
      EXPECT_EQ(screen.find("EXIT=0"), std::string::npos) << screen;
      EXPECT_NE(screen.find("EXIT="), std::string::npos) << screen;
    } else {
      EXPECT_NE(screen.find("EXIT=0"), std::string::npos) << screen;
    }
    EXPECT_NE(screen.find("RAW=0"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Key codes:"), std::string::npos) << screen;  // the full screen is left
    std::remove(pidFile.c_str());
  }
}

}  // namespace
}  // namespace screen_test
