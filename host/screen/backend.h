// What the screen needs from a display: somewhere to show the 25x80 cell grid and the cursor,
// a keyboard to read key codes from, and a speaker.  Two back ends implement it: the terminal
// (terminal.h) and a headless one for tests (headless.h).  The screen layer (screen.h) owns the
// grid and decides when to show it; a back end only shows what it is given and reads keys.
#pragma once

#include <array>
#include <cstdint>

#include "host/screen/colour.h"

namespace host::screen {

inline constexpr int kRows = 25;
inline constexpr int kCols = 80;

// One character cell: a CP437 byte and its attribute.
struct Cell {
  uint8_t ch = ' ';
  Attr attr = 0x07;
  bool operator==(const Cell& o) const { return ch == o.ch && attr == o.attr; }
};

using Grid = std::array<Cell, kRows * kCols>;

// Cursor shapes (SETCURSOR()).
enum CursorShape : int {
  kCursorNone = 0,
  kCursorNormal = 1,      // underline
  kCursorInsert = 2,      // lower half block
  kCursorSpecial1 = 3,    // full block
  kCursorSpecial2 = 4,    // upper half block
};

struct CursorState {
  int row = 0;
  int col = 0;
  int shape = kCursorNormal;
};

class Backend {
 public:
  Backend() = default;
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;
  virtual ~Backend() = default;

  // Shows the grid and the cursor.  `blink` false: bit 7 of an attribute is a bright
  // background; true: it makes the cell blink.
  virtual void present(const Grid& grid, const CursorState& cursor, bool blink) = 0;
  // The next key code from the keyboard, waiting at most `seconds` (0: do not wait; negative:
  // wait until a key comes).  0 when no key came in time.
  virtual int readKey(double seconds) = 0;
  // Sounds a tone of `frequency` Hz for `ticks` clock ticks (18.2 a second).
  virtual void tone(double frequency, double ticks) = 0;
};

}  // namespace host::screen
