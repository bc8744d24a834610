// twkeys: a check of the terminal for the host screen.  It shows the CP437 character set and
// the sixteen colours as the screen draws them, and the host key code of every key pressed
// (the last ten), so that a user can see whether the terminal sends what the programs expect
// (Alt-letters, Ctrl-PgUp, Shift-Tab, F-keys).  Alt-X ends it.
//
//   twkeys [--pid-file FILE]     FILE receives the process id once the screen is drawn
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <string>

#include "host/error/error.h"
#include "host/screen/keyboard.h"
#include "host/screen/keys.h"
#include "host/screen/screen.h"
#include "host/screen/settings.h"
#include "host/screen/terminal.h"

namespace {

namespace hs = host::screen;

constexpr int kShownKeys = 10;
constexpr int kChartRow = 3;   // the character chart: 16 rows of 16 characters
constexpr int kChartCol = 2;
constexpr int kColourRow = 3;  // the colour table: background by row, foreground by column
constexpr int kColourCol = 40;
constexpr int kKeyRow = 21;

void drawChart() {
  hs::say(0, 0, " twkeys: the host screen's characters, colours and key codes", "w+/b");
  hs::fillChar(0, 61, 19, ' ', 0x1F);
  hs::say(1, kChartCol, "CP437 characters", "gr+/n");
  hs::say(1, kColourCol, "Colours (fore 0-F on back 0-F)", "gr+/n");
  for (int b = 0; b < 256; ++b) {
    int r = kChartRow + b / 16, c = kChartCol + (b % 16) * 2;
    hs::fillChar(r, c, 1, static_cast<uint8_t>(b), 0x07);
  }
  for (int bg = 0; bg < 16; ++bg) {
    for (int fg = 0; fg < 16; ++fg) {
      hs::Attr a = static_cast<hs::Attr>(fg | (bg & 7) << 4 | (bg & 8 ? hs::kAttrBit7 : 0));
      hs::fillChar(kColourRow + bg, kColourCol + fg * 2, 2, "0123456789ABCDEF"[fg], a);
    }
  }
  hs::dispBox(kKeyRow - 1, 0, hs::kMaxRow, hs::kMaxCol, hs::kFrameSingle, "w/n");
  hs::say(kKeyRow - 1, 2, " Press keys to see their codes; Alt-X ends ", "w+/n");
}

void showKeys(const std::deque<int>& keys) {
  std::string line = "Key codes:";
  for (int k : keys) line += " " + std::to_string(k);
  line.resize(76, ' ');
  hs::say(kKeyRow + 1, 2, line, "w+/n");
}

int program(const char* pidFile) {
  hs::setCursor(hs::kCursorNone);
  hs::setBlink(false);
  hs::set(hs::kSetCancel, host::Item::logical(false));
  hs::cls();
  drawChart();
  showKeys({});
  if (pidFile) {
    if (FILE* f = std::fopen(pidFile, "w")) {
      std::fprintf(f, "%ld\n", static_cast<long>(getpid()));
      std::fclose(f);
    }
  }
  std::deque<int> keys;
  for (;;) {
    int k = hs::inkey(0);
    if (k == hs::key::kAltX) return 0;
    keys.push_back(k);
    if (static_cast<int>(keys.size()) > kShownKeys) keys.pop_front();
    showKeys(keys);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* pidFile = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--pid-file") == 0 && i + 1 < argc) pidFile = argv[++i];
  }
  try {
    hs::TerminalBackend terminal;
    hs::setBackend(&terminal);
    int code = host::error::run(argc, argv, [&] { return program(pidFile); });
    hs::setBackend(nullptr);
    return code;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "twkeys: %s\n", e.what());
    return 2;
  }
}
