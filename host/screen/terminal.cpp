// The terminal back end over ncursesw.
#include "host/screen/terminal.h"

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/error/error.h"
#include "host/screen/cp437.h"
#include "host/screen/terminal_keys.h"

namespace host::screen {
namespace {

// Used as the poll timeout whenever the decoder still holds bytes; if nothing more arrives in that
// time, readKey decodes what is buffered as complete, so a lone ESC becomes the Esc key.
constexpr int kEscapeWaitMs = 40;    // how long an ESC waits for the rest of a sequence
// Sixteen colours give 16 x 16 = 256 pairs, numbered from 1 because curses keeps pair 0 as its
// default; hence pairReady has 257 slots.
constexpr int kColourCount = 16;
// Text-mode colour order has blue and red in the opposite bit positions to curses, so pairFor
// looks up the low three bits here and adds 8 for the bright half.
constexpr short kCgaToCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN, COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
// Each is used as an index into gPreviousActions, whose 32 slots must cover its number.
constexpr int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV,
                                 SIGBUS, SIGFPE,  SIGILL, SIGABRT};

// ---- restoring the terminal, also from a signal handler ---------------------------------------
// What a handler may do is limited to async-signal-safe calls: it writes bytes prepared at start
// and puts the saved terminal modes back.

struct SavedTerminal {
  // Set once the terminal is taken over; both restore paths clear it, so the modes are put back at
  // most once, whichever runs first.
  bool active = false;
  // Read before newterm and raw(), so these are the modes the terminal had before the program.
  termios modes{};
  // Filled in the constructor, because a signal handler cannot query terminfo.
  std::array<char, 256> leave{};  // bytes that leave the full-screen mode and show the cursor
  size_t leaveLength = 0;
};
// Global because signal handlers and the atexit function take no arguments.
SavedTerminal gSaved;
// Only raised by the SIGWINCH handler; present and readKey see it and call handleResize, so no
// curses call happens inside the handler.
volatile sig_atomic_t gResized = 0;
// Indexed by signal number; filled when the handlers are installed, put back by the destructor and
// by onFatalSignal.
std::array<struct sigaction, 32> gPreviousActions{};

// tigetstr answers null for an absent capability and (char*)-1 for one that is not a string; both
// add nothing. A string that would fill the buffer is skipped whole rather than cut.
void appendCapability(const char* name) {
  char* s = tigetstr(const_cast<char*>(name));
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return;
  size_t n = std::strlen(s);
  if (gSaved.leaveLength + n >= gSaved.leave.size()) return;
  std::memcpy(gSaved.leave.data() + gSaved.leaveLength, s, n);
  gSaved.leaveLength += n;
}

// Uses only write and tcsetattr, and no endwin, so it can run inside a handler. Clearing active
// first makes the later atexit restore do nothing.
void restoreFromSignal() {
  if (!gSaved.active) return;
  gSaved.active = false;
  [[maybe_unused]] ssize_t n = ::write(STDOUT_FILENO, gSaved.leave.data(), gSaved.leaveLength);
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &gSaved.modes);
}

// The signal is blocked while its handler runs, so the raise stays pending and is delivered, with
// the previous action now installed, once this handler returns.
void onFatalSignal(int sig) {
  restoreFromSignal();
  // The signal's own course: the handler the program had before, or the default action.
  ::sigaction(sig, &gPreviousActions[static_cast<size_t>(sig)], nullptr);
  ::raise(sig);
}

void onResize(int) { gResized = 1; }

// Runs from atexit and from the destructor; TCSAFLUSH also discards any typed input not yet read.
void restoreTerminal() {
  if (!gSaved.active) return;
  endwin();
  gSaved.active = false;
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &gSaved.modes);
}

// A UTF-8 locale, so that ncursesw draws the box characters.
void useUtf8Locale() {
  // An empty name takes the locale from the environment; when its codeset is not UTF-8, only
  // LC_CTYPE is switched, and if C.UTF-8 is absent that call fails and the environment's locale
  // stays.
  std::setlocale(LC_ALL, "");
  const char* codeset = nl_langinfo(CODESET);
  if (codeset == nullptr || std::strcmp(codeset, "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

}  // namespace

struct TerminalBackend::Impl {
  SCREEN* screen = nullptr;
  bool colours16 = false;       // 16 foreground and background colours (else 8 plus bold)
  // A pair is set up with init_pair only the first time an attribute needs it.
  std::array<bool, 257> pairReady{};
  // last and shown let draw send only the cells that changed; haveShown false forces every cell to
  // be sent.
  Grid last{};                  // the grid shown last, for redrawing after a resize
  Grid shown{};                 // what the terminal holds now
  bool haveShown = false;
  CursorState cursor{};
  bool blink = true;
  bool tooSmall = false;
  KeyDecoder keys;

  // Worked example, attr 0x9E with kAttrBit7 set and blink off: fg 14, bg 1, and with 16 colours
  // bg becomes 9 and the id is 1 + 14*16 + 9 = 234. With 8 colours fg 14 gives A_BOLD and fg 6, so
  // the id is 1 + 6*8 + 1 = 50.
  short pairFor(Attr attr, bool blinkOn, attr_t& extra) {
    int fg = attr & 0x0F;
    int bg = (attr >> 4) & 0x07;
    extra = A_NORMAL;
    if (attr & kAttrBit7) {
      if (blinkOn) extra |= A_BLINK;
      else if (colours16) bg += 8;
    }
    if (!colours16) {
      if (fg & 0x08) extra |= A_BOLD;
      fg &= 0x07;
    }
    int id = colours16 ? 1 + fg * kColourCount + bg : 1 + fg * 8 + bg;
    if (!pairReady[static_cast<size_t>(id)]) {
      auto colour = [](int c) {
        return static_cast<short>(kCgaToCurses[c & 0x07] + (c & 0x08 ? 8 : 0));
      };
      init_pair(static_cast<short>(id), colour(fg), colour(bg));
      pairReady[static_cast<size_t>(id)] = true;
    }
    return static_cast<short>(id);
  }

  void drawCell(int row, int col, const Cell& c) {
    attr_t extra;
    short pair = pairFor(c.attr, blink, extra);
    wchar_t text[2] = {static_cast<wchar_t>(cp437ToUnicode(c.ch)), L'\0'};
    cchar_t cc;
    setcchar(&cc, text, extra, pair, nullptr);
    mvadd_wch(row, col, &cc);
  }

  // The message wraps at COLS character by character and stops at the last line; haveShown false
  // makes the next draw on a large enough terminal send the whole grid.
  void showTooSmall() {
    erase();
    std::string message = tooSmallMessage(COLS, LINES);
    int row = 0, col = 0;
    for (char ch : message) {
      if (col >= COLS) {
        ++row;
        col = 0;
      }
      if (row >= LINES) break;
      mvaddch(row, col++, static_cast<chtype>(static_cast<unsigned char>(ch)));
    }
    curs_set(0);
    refresh();
    haveShown = false;
  }

  void draw() {
    tooSmall = LINES < kRows || COLS < kCols;
    if (tooSmall) return showTooSmall();
    for (int r = 0; r < kRows; ++r) {
      for (int c = 0; c < kCols; ++c) {
        size_t i = static_cast<size_t>(r * kCols + c);
        if (haveShown && shown[i] == last[i]) continue;
        drawCell(r, c, last[i]);
      }
    }
    shown = last;
    haveShown = true;
    // A cursor outside the grid is hidden; curs_set 1 is the normal cursor and 2 the very visible
    // one.
    bool inside = cursor.row >= 0 && cursor.row < kRows && cursor.col >= 0 && cursor.col < kCols;
    if (inside) move(cursor.row, cursor.col);
    curs_set(!inside || cursor.shape == kCursorNone ? 0 : cursor.shape == kCursorNormal ? 1 : 2);
    refresh();
  }

  // The flag is cleared first, so a resize arriving while this runs is seen on the next check;
  // resizeterm updates LINES and COLS before draw tests them.
  void handleResize() {
    gResized = 0;
    winsize ws{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
      resizeterm(ws.ws_row, ws.ws_col);
    clear();
    haveShown = false;
    draw();
  }
};

// Order matters: the modes are saved before newterm and raw change them, and the leave bytes are
// ready before active is set and the fatal handlers go in.
TerminalBackend::TerminalBackend() : impl_(std::make_unique<Impl>()) {
  if (gSaved.active) throw std::runtime_error("the terminal is already in use by the screen");
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO))
    throw std::runtime_error("the screen needs a terminal on standard input and output");
  useUtf8Locale();
  ::tcgetattr(STDIN_FILENO, &gSaved.modes);
  // A null type makes curses use TERM.
  impl_->screen = newterm(nullptr, stdout, stdin);
  if (impl_->screen == nullptr) {
    const char* term = std::getenv("TERM");
    throw std::runtime_error(std::string("the terminal type \"") + (term ? term : "") +
                             "\" is not known");
  }
  set_term(impl_->screen);
  // raw with keypad off makes Ctrl-C and escape sequences arrive as plain bytes, which readKey
  // reads itself and KeyDecoder decodes.
  raw();
  noecho();
  nonl();
  keypad(stdscr, FALSE);
  intrflush(stdscr, FALSE);
  if (has_colors()) {
    start_color();
    // Pair ids reach 256 with 16 colours, so more than 256 pairs are needed.
    impl_->colours16 = COLORS >= kColourCount && COLOR_PAIRS > kColourCount * kColourCount;
  }
  gSaved.leaveLength = 0;
  appendCapability("sgr0");
  appendCapability("cnorm");
  appendCapability("rmcup");
  gSaved.active = true;
  // Static, so a second back end in the same process does not register the exit handler twice.
  static bool atExitRegistered = false;
  if (!atExitRegistered) {
    std::atexit(restoreTerminal);
    atExitRegistered = true;
  }
  struct sigaction fatal{};
  fatal.sa_handler = onFatalSignal;
  sigemptyset(&fatal.sa_mask);
  // sa_flags is zero, without SA_RESTART, so poll and read interrupted by these signals fail with
  // EINTR, which readKey retries.
  for (int sig : kFatalSignals) ::sigaction(sig, &fatal, &gPreviousActions[static_cast<size_t>(sig)]);
  struct sigaction resize{};
  resize.sa_handler = onResize;
  sigemptyset(&resize.sa_mask);
  ::sigaction(SIGWINCH, &resize, nullptr);
  // Draws the initial grid in full after reading the real window size.
  impl_->handleResize();
}

TerminalBackend::~TerminalBackend() {
  for (int sig : kFatalSignals) ::sigaction(sig, &gPreviousActions[static_cast<size_t>(sig)], nullptr);
  restoreTerminal();
  if (impl_->screen) delscreen(impl_->screen);
}

std::string TerminalBackend::tooSmallMessage(int cols, int rows) {
  return "This program needs a terminal of at least " + std::to_string(kCols) + " columns and " +
         std::to_string(kRows) + " rows; this one has " + std::to_string(cols) + " columns and " +
         std::to_string(rows) + " rows. Please enlarge the window.";
}

void TerminalBackend::present(const Grid& grid, const CursorState& cursor, bool blink) {
  if (gResized) impl_->handleResize();
  // Blink changes the attributes of cells whose contents compare equal, so the whole grid must be
  // sent again.
  if (blink != impl_->blink) impl_->haveShown = false;
  impl_->last = grid;
  impl_->cursor = cursor;
  impl_->blink = blink;
  impl_->draw();
}

int TerminalBackend::readKey(double seconds) {
  using Clock = std::chrono::steady_clock;
  // A negative time waits without limit; otherwise readKey answers 0 once the deadline passes with
  // no key.
  const bool forever = seconds < 0;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::microseconds(static_cast<int64_t>((forever ? 0 : seconds) * 1e6));
  for (;;) {
    // Bytes already buffered are decoded first, without treating anything as timed out.
    if (auto k = impl_->keys.next(false)) return *k;
    int waitMs = -1;
    // While bytes are pending only the escape wait applies, whatever the deadline.
    if (impl_->keys.pending()) {
      waitMs = kEscapeWaitMs;
    } else if (!forever) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return 0;
      waitMs = static_cast<int>(left.count());
    }
    pollfd p{STDIN_FILENO, POLLIN, 0};
    int ready = ::poll(&p, 1, waitMs);
    // Also reached when poll was interrupted by SIGWINCH, so the redraw happens before the retry.
    if (gResized) impl_->handleResize();
    if (ready < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    if (ready == 0) {
      // The decoder may drop the pending bytes and answer nothing; the loop then waits again.
      if (impl_->keys.pending()) {
        if (auto k = impl_->keys.next(true)) return *k;
        continue;
      }
      return 0;
    }
    char bytes[64];
    ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
    if (n < 0 && errno == EINTR) continue;
    // A read of 0 bytes is end of input.
    if (n <= 0) host::error::quit(1);  // the terminal went away: nobody can answer any more

    impl_->keys.feed(std::string_view(bytes, static_cast<size_t>(n)));
  }
}

void TerminalBackend::tone(double, double) {
  // A terminal cannot play a pitch; its bell is the closest it comes.
  beep();
}

}  // namespace host::screen
