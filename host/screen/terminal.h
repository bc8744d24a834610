// The terminal back end: shows the screen in a real terminal through ncursesw (each CP437
// byte drawn as its Unicode character, the 16 text-mode colours as the terminal's colours) and
// reads the terminal's keys as host key codes (terminal_keys.h).  The screen is drawn at the
// top left; a terminal smaller than 80x25 shows a message asking for a larger window instead,
// until it is resized.  The terminal is put back as it was when the back end is destroyed, when
// the program exits, and on a fatal signal (interrupt, termination, hang-up, a crash) before the
// signal takes its course.
#pragma once

#include <memory>
#include <stdexcept>

#include "host/screen/backend.h"

namespace host::screen {

class TerminalBackend final : public Backend {
 public:
  // Takes over the terminal on standard input and output.  Throws std::runtime_error when they
  // are not a terminal or the terminal cannot be used.  One at a time.
  TerminalBackend();
  ~TerminalBackend() override;

  void present(const Grid& grid, const CursorState& cursor, bool blink) override;
  int readKey(double seconds) override;
  void tone(double frequency, double ticks) override;

  // The text shown in place of the screen on a terminal of `cols` x `rows` that is too small.
  static std::string tooSmallMessage(int cols, int rows);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace host::screen
