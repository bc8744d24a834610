// The cell grid, colours, cursor and output operations.
#include "host/screen/screen.h"

#include <algorithm>

#include "host/dos/dos.h"
#include "host/expr/expr.h"
#include "host/item/numtext.h"
#include "host/screen/keyboard.h"
#include "host/screen/settings.h"

namespace host::screen {
namespace {

constexpr uint8_t kBlankChar = ' ';
// The attribute of fresh and reset cells, also answered for cells off the screen.
constexpr Attr kPlainAttr = 0x07;  // "W/N"
// Saved screens hold a character byte and then an attribute byte for each cell.
constexpr size_t kBytesPerCell = 2;

// All screen state sits in one struct so that resetScreen can replace it whole.
struct ScreenState {
  Grid grid{};
  ColourSet colours = kDefaultColours;
  int activeSlot = kStandard;
  CursorState cursor{};
  bool blink = true;
  // Above 0 while DISPBEGIN calls outnumber DISPEND calls; changed() shows nothing then.
  int batch = 0;  // DISPBEGIN() nesting
  // Not owned; setBackend installs it and resetScreen keeps it.
  Backend* backend = nullptr;
};

ScreenState& state() {
  static ScreenState s;
  return s;
}

// Cells are stored row by row: row 2, column 5 is index 2 * 80 + 5 = 165. There is no bounds
// check, so callers clip first.
Cell& at(int row, int col) { return state().grid[static_cast<size_t>(row * kCols + col)]; }

bool onScreen(int row, int col) { return row >= 0 && row < kRows && col >= 0 && col < kCols; }

// Clips a region to the screen; false when nothing of it is on the screen.
bool clip(int& top, int& left, int& bottom, int& right) {
  // A region from -3,-3 to 30,90 becomes 0,0 to 24,79; a region wholly to the right of the screen
  // leaves left above right and answers false.
  top = std::max(top, 0);
  left = std::max(left, 0);
  bottom = std::min(bottom, kMaxRow);
  right = std::min(right, kMaxCol);
  return top <= bottom && left <= right;
}

void blankRegion(int top, int left, int bottom, int right, Attr attr) {
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c) at(r, c) = Cell{kBlankChar, attr};
}

// Shows the grid unless a batch is open.
void changed() {
  ScreenState& s = state();
  // Each change shows the grid, cursor and blink setting together, unless a batch is open or no
  // back end is installed.
  if (s.batch == 0 && s.backend) s.backend->present(s.grid, s.cursor, s.blink);
}

void routeDosTones(double frequency, double ticks) { tone(frequency, ticks); }

}  // namespace

// ---- back end ------------------------------------------------------------------------------

Backend* setBackend(Backend* b) {
  Backend* previous = state().backend;
  // Installing nullptr also detaches the tone sink; the grid is shown at once on the new back end.
  state().backend = b;
  // The library's trace tones go to the same speaker as the screen's.
  host::dos::setToneSink(b ? routeDosTones : nullptr);
  changed();
  return previous;
}

Backend* backend() { return state().backend; }

void resetScreen() {
  Backend* b = state().backend;
  // The back end is kept across the reset and the grid is refilled with W/N blanks, as at program
  // start.
  state() = ScreenState{};
  state().backend = b;
  state().grid.fill(Cell{kBlankChar, kPlainAttr});
  detail::resetKeyboard();
  detail::resetSettings();
  changed();
}

namespace {
// The grid starts blank in "W/N".
const bool gGridInitialised = (state().grid.fill(Cell{kBlankChar, kPlainAttr}), true);
}  // namespace

// ---- cells ----------------------------------------------------------------------------------

const Grid& grid() { return state().grid; }

Cell cellAt(int row, int col) {
  return onScreen(row, col) ? at(row, col) : Cell{kBlankChar, kPlainAttr};
}

std::string screenText(int row, int col, int length) {
  std::string text;
  // Stops at the right edge; a row off the screen answers an empty string.
  for (int c = col; c < col + length && c < kCols; ++c)
    if (onScreen(row, c)) text += static_cast<char>(at(row, c).ch);
  return text;
}

// ---- colours --------------------------------------------------------------------------------

std::string setColor(std::string_view text) {
  std::string previous = colourSetText(state().colours);
  // Text of only blanks and tabs restores the defaults; any change of colours also makes standard
  // the active slot again.
  bool blank = text.find_first_not_of(" \t") == std::string_view::npos;
  state().colours = blank ? kDefaultColours : applyColourString(state().colours, text);
  state().activeSlot = kStandard;
  return previous;
}

std::string setColor() { return colourSetText(state().colours); }

const ColourSet& colours() { return state().colours; }

int colorSelect(int slot) {
  int previous = state().activeSlot;
  // An out-of-range slot changes nothing but still answers the current one.
  if (slot >= 0 && slot < kColourSlots) state().activeSlot = slot;
  return previous;
}

Attr activeColour() { return state().colours[static_cast<size_t>(state().activeSlot)]; }

Attr colourArg(std::string_view colour) {
  return colourPairAt(colour, 0, activeColour());
}

bool setBlink(bool on) {
  bool previous = state().blink;
  state().blink = on;
  changed();
  return previous;
}

bool blink() { return state().blink; }

// ---- cursor ---------------------------------------------------------------------------------

void setPos(int row, int col) {
  // The cursor is stored as given, even off the screen; output at it is clipped.
  state().cursor.row = row;
  state().cursor.col = col;
  changed();
}

int row() { return state().cursor.row; }
int col() { return state().cursor.col; }

int setCursor(int shape) {
  int previous = state().cursor.shape;
  // An out-of-range shape is ignored, yet the grid is still shown and the old shape answered.
  if (shape >= kCursorNone && shape <= kCursorSpecial2) state().cursor.shape = shape;
  changed();
  return previous;
}

int cursorShape() { return state().cursor.shape; }

// ---- output ---------------------------------------------------------------------------------

void putText(int row, int col, std::string_view text, Attr attr) {
  // A row off the screen writes and shows nothing; columns are clipped byte by byte, so text at
  // column -2 starts with its third byte at column 0.
  if (row < 0 || row > kMaxRow) return;
  for (size_t i = 0; i < text.size(); ++i) {
    int c = col + static_cast<int>(i);
    if (c > kMaxCol) break;
    if (c >= 0) at(row, c) = Cell{static_cast<uint8_t>(text[i]), attr};
  }
  changed();
}

void fillChar(int row, int col, int count, uint8_t ch, Attr attr) {
  // A zero or negative count writes nothing.
  if (count > 0) putText(row, col, std::string(static_cast<size_t>(count), static_cast<char>(ch)), attr);
}

void dispOut(std::string_view text) { dispOut(text, activeColour()); }

void dispOut(std::string_view text, Attr attr) {
  ScreenState& s = state();
  int r = s.cursor.row, c = s.cursor.col;
  // The cursor moves past the text but no further than one past the last column: 5 bytes at column
  // 78 leave it at 80. It moves before the write, so the grid is shown with the new cursor.
  s.cursor.col = std::min(c + static_cast<int>(text.size()), kCols);
  putText(r, c, text, attr);
}

void say(int row, int col, std::string_view text, std::string_view colour) {
  Attr attr = colourArg(colour);
  state().cursor.row = row;
  state().cursor.col = col;
  dispOut(text, attr);
}

void say(int row, int col, const Item& value, std::string_view picture, std::string_view colour) {
  say(row, col, picture.empty() ? displayText(value) : host::expr::transform(value, picture),
      colour);
}

std::string displayText(const Item& value) {
  switch (value.type()) {
    case Item::Type::Character: return value.textCopy();
    case Item::Type::Numeric: return strOf(value);
    case Item::Type::Date: return host::expr::dateToText(value.asDate());
    case Item::Type::Logical: return value.asLogical() ? "T" : "F";
    case Item::Type::Nil: return "NIL";
    default: return "";
  }
}

// ---- regions --------------------------------------------------------------------------------

void cls() {
  blankRegion(0, 0, kMaxRow, kMaxCol, colours()[kStandard]);
  setPos(0, 0);
}

void scroll(int top, int left, int bottom, int right, int rows, int cols) {
  // A region wholly off the screen is left alone.
  if (!clip(top, left, bottom, right)) return;
  Attr blankAttr = colours()[kStandard];
  int height = bottom - top + 1, width = right - left + 1;
  if (rows == 0 && cols == 0) {
    blankRegion(top, left, bottom, right, blankAttr);
    changed();
    return;
  }
  // The region is copied first because source and destination cells overlap. Each cell takes the
  // one rows below and cols to the right: with rows = 1, row r gets row r + 1 and the bottom row
  // becomes blank.
  std::vector<Cell> copy;
  copy.reserve(static_cast<size_t>(height * width));
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c) copy.push_back(at(r, c));
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      int fromRow = r + rows, fromCol = c + cols;
      bool inside = fromRow >= 0 && fromRow < height && fromCol >= 0 && fromCol < width;
      at(top + r, left + c) = inside ? copy[static_cast<size_t>(fromRow * width + fromCol)]
                                     : Cell{kBlankChar, blankAttr};
    }
  }
  changed();
}

void clearRegion(int top, int left, int bottom, int right) {
  scroll(top, left, bottom, right);
  setPos(top, left);
}

void clearToEndOfRow(int row, int col) {
  scroll(row, col, row, kMaxCol);
  setPos(row, col);
}

void dispBox(int top, int left, int bottom, int right, std::string_view frame,
             std::string_view colour) {
  if (top > bottom || left > right) return;
  Attr attr = colourArg(colour);
  auto ch = [&](size_t i) -> uint8_t {
    return i < frame.size() ? static_cast<uint8_t>(frame[i]) : kBlankChar;
  };
  enum { kTopLeft, kTop, kTopRight, kRight, kBottomRight, kBottom, kBottomLeft, kLeft, kFill };
  // The batch makes the box appear in one showing instead of one per fillChar; the setPos below is
  // shown with it at dispEnd.
  dispBegin();
  if (top == bottom) {
    fillChar(top, left, right - left + 1, ch(kTop), attr);
  } else if (left == right) {
    for (int r = top; r <= bottom; ++r) fillChar(r, left, 1, ch(kLeft), attr);
  } else {
    // A box from column 10 to 20 has 9 cells between its corners.
    int inner = right - left - 1;
    fillChar(top, left, 1, ch(kTopLeft), attr);
    fillChar(top, left + 1, inner, ch(kTop), attr);
    fillChar(top, right, 1, ch(kTopRight), attr);
    for (int r = top + 1; r < bottom; ++r) {
      fillChar(r, left, 1, ch(kLeft), attr);
      // The inside is filled only when the frame has a ninth character; otherwise it keeps what
      // was there.
      if (frame.size() > kFrameChars) fillChar(r, left + 1, inner, ch(kFill), attr);
      fillChar(r, right, 1, ch(kRight), attr);
    }
    fillChar(bottom, left, 1, ch(kBottomLeft), attr);
    fillChar(bottom, left + 1, inner, ch(kBottom), attr);
    fillChar(bottom, right, 1, ch(kBottomRight), attr);
  }
  // The cursor ends in the first inside cell, even for a box one row or one column wide.
  setPos(top + 1, left + 1);
  dispEnd();
}

std::string saveScreen(int top, int left, int bottom, int right) {
  std::string bytes;
  if (!clip(top, left, bottom, right)) return bytes;
  // Two bytes a cell, so the whole 25 by 80 screen gives 4000 bytes.
  bytes.reserve(static_cast<size_t>((bottom - top + 1) * (right - left + 1)) * kBytesPerCell);
  for (int r = top; r <= bottom; ++r) {
    for (int c = left; c <= right; ++c) {
      bytes += static_cast<char>(at(r, c).ch);
      bytes += static_cast<char>(at(r, c).attr);
    }
  }
  return bytes;
}

std::string saveScreen() { return saveScreen(0, 0, kMaxRow, kMaxCol); }

void restScreen(int top, int left, int bottom, int right, std::string_view bytes) {
  // saveScreen() keeps the part of the region that is on the screen; clip the same way.
  if (!clip(top, left, bottom, right)) return;
  // Bytes are laid out across the clipped width; bytes beyond the region are ignored, and an odd
  // last byte is dropped by the division.
  int width = right - left + 1;
  size_t cells = bytes.size() / kBytesPerCell;
  for (size_t i = 0; i < cells; ++i) {
    int r = top + static_cast<int>(i) / width, c = left + static_cast<int>(i) % width;
    if (r > bottom) break;
    at(r, c) = Cell{static_cast<uint8_t>(bytes[i * kBytesPerCell]),
                    static_cast<Attr>(bytes[i * kBytesPerCell + 1])};
  }
  changed();
}

void restScreen(std::string_view bytes) { restScreen(0, 0, kMaxRow, kMaxCol, bytes); }

// ---- display batches ------------------------------------------------------------------------

void dispBegin() { ++state().batch; }

void dispEnd() {
  // Extra dispEnd calls never take the count below 0; the grid is shown only once the outermost
  // batch has closed.
  if (state().batch > 0) --state().batch;
  changed();
}

int dispCount() { return state().batch; }

void refresh() { changed(); }

// ---- tones ----------------------------------------------------------------------------------

void tone(double frequency, double ticks) {
  // Without a back end a tone does nothing.
  if (Backend* b = state().backend) b->tone(frequency, ticks);
}

}  // namespace host::screen
