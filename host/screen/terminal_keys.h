// How the bytes a terminal sends become the host's key codes: escape sequences of xterm-like
// terminals (arrows, Home/End, PgUp/PgDn with Ctrl, Ins, Del, Shift-Tab, F1-F12 with Shift,
// Ctrl and Alt, the Linux console's F1-F5), Alt-letters and Alt-digits sent as ESC + key,
// Backspace as 0x7F or 0x08, and UTF-8 characters mapped back to CP437.  A lone ESC is the Esc
// key only once no more bytes follow in time; the caller decides when that is.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace host::screen {

class KeyDecoder {
 public:
  // Adds bytes read from the terminal.
  void feed(std::string_view bytes) { buffer_.append(bytes); }
  // The next key the bytes make, nullopt when they make none yet.  `timedOut`: no more bytes
  // came in time, so an ESC or an unfinished sequence at the front is complete as it stands.
  // Unknown sequences and characters CP437 lacks are dropped.
  std::optional<int> next(bool timedOut);
  bool pending() const { return !buffer_.empty(); }

 private:
  std::optional<int> escape(bool timedOut);
  std::optional<int> utf8(bool timedOut);
  std::string buffer_;
};

}  // namespace host::screen
