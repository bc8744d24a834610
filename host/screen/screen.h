// The host's text screen: a grid of 25 rows by 80 columns of (CP437 character, attribute)
// cells, the current colours, the cursor, and the output operations that programs use on it:
// positioned output, clearing and scrolling regions, boxes with frame strings, saving and
// restoring regions as the host's byte strings, display batching and cursor shapes.  There is
// one screen per process; every operation works on it.
//
// The grid is the truth: a back end (backend.h) shows it, after every operation outside a
// display batch and when a batch ends.  With no back end installed the grid still works (tests
// read its cells).  Coordinates outside the screen are clipped, never an error.  Keyboard, menus,
// GET/READ, the table browse, the text editor and the alert box are in their own files.
#pragma once

#include <string>
#include <string_view>

#include "host/item/item.h"
#include "host/screen/backend.h"
#include "host/screen/colour.h"

namespace host::screen {

inline constexpr int kMaxRow = kRows - 1;  // MAXROW()
inline constexpr int kMaxCol = kCols - 1;  // MAXCOL()

// Frame strings: top-left, top, top-right, right, bottom-right, bottom, bottom-left, left; an
// optional ninth character fills the inside.
inline constexpr std::string_view kFrameSingle = "\xDA\xC4\xBF\xB3\xD9\xC4\xC0\xB3";
inline constexpr std::string_view kFrameDouble = "\xC9\xCD\xBB\xBA\xBC\xCD\xC8\xBA";
inline constexpr std::string_view kFrameSingleDouble = "\xD6\xC4\xB7\xBA\xBD\xC4\xD3\xBA";
inline constexpr std::string_view kFrameDoubleSingle = "\xD5\xCD\xB8\xB3\xBE\xCD\xD4\xB3";
inline constexpr size_t kFrameChars = 8;  // a ninth character is the fill

// ---- back end ------------------------------------------------------------------------------
// Installs the back end that shows the screen and reads keys (nullptr: none) and shows the grid
// on it; returns the previous one.  REQUIRES: the back end outlives its installation.
Backend* setBackend(Backend* backend);
Backend* backend();
// Puts the whole screen layer back as at program start: blank grid in "W/N", default colours,
// cursor at 0,0 with the normal shape, blinking on, no batch, empty typeahead, no key bindings,
// settings at their defaults.  For tests and for programs that start over.
void resetScreen();

// ---- cells ----------------------------------------------------------------------------------
const Grid& grid();
// The cell at row, col; a blank in "W/N" outside the screen.
Cell cellAt(int row, int col);
// The characters of `length` cells from row, col (clipped at the right edge).
std::string screenText(int row, int col = 0, int length = kCols);

// ---- colours --------------------------------------------------------------------------------
// SETCOLOR(): applies a colour string and answers the previous colours as text.  Blank text
// puts the default colours back.
std::string setColor(std::string_view colours);
std::string setColor();  // the current colours as text
const ColourSet& colours();
// COLORSELECT(): makes slot `slot` the colour of plain output; answers the previous slot.
int colorSelect(int slot);
// The attribute that plain output uses now.
Attr activeColour();
// The attribute a colour argument of an output call means: its first pair, or the active
// colour when the argument is blank.
Attr colourArg(std::string_view colour);
// SETBLINK(): false shows bit 7 as a bright background.  Answers the previous setting.
bool setBlink(bool on);
bool blink();

// ---- cursor ---------------------------------------------------------------------------------
// SETPOS()/DEVPOS(): moves the screen cursor; ROW() and COL() read it.
void setPos(int row, int col);
int row();
int col();
// SETCURSOR(): the shape (CursorShape); answers the previous one.
int setCursor(int shape);
int cursorShape();

// ---- output ---------------------------------------------------------------------------------
// DISPOUT(): writes at the cursor in `attr` (the active colour when omitted) and moves the
// cursor past the text.  Text beyond the right edge is cut off.
void dispOut(std::string_view text);
void dispOut(std::string_view text, Attr attr);
// Writes at row, col without moving the cursor.
void putText(int row, int col, std::string_view text, Attr attr);
// Fills `count` cells from row, col with one character.
void fillChar(int row, int col, int count, uint8_t ch, Attr attr);
// @ row, col SAY text [COLOR colour].
void say(int row, int col, std::string_view text, std::string_view colour = {});
// @ row, col SAY value [PICTURE picture] [COLOR colour]: the value as TRANSFORM() or, without
// a picture, as displayText() shows it.
void say(int row, int col, const Item& value, std::string_view picture,
         std::string_view colour = {});
// How output shows a value: text as it is, numbers as STR(), dates as DTOC(), logicals "T"/"F",
// NIL as "NIL", anything else as "".
std::string displayText(const Item& value);

// ---- regions --------------------------------------------------------------------------------
// CLS: blanks the screen in the standard colour and puts the cursor at 0,0.
void cls();
// SCROLL(): moves the region's contents up (rows > 0) or down (rows < 0) and left (cols > 0)
// or right; the freed cells become blanks in the standard colour.  rows = cols = 0 clears it.
void scroll(int top, int left, int bottom, int right, int rows = 0, int cols = 0);
// @ top, left CLEAR TO bottom, right: blanks the region, cursor to top, left.
void clearRegion(int top, int left, int bottom, int right);
// @ row, col: blanks the row from col to the right edge, cursor to row, col.
void clearToEndOfRow(int row, int col);
// DISPBOX(): a frame of 8 characters (9 with a fill) in `colour`.  A box one row high is a
// horizontal line of the top character, one column wide a vertical line of the left one.
void dispBox(int top, int left, int bottom, int right, std::string_view frame,
             std::string_view colour = {});
// SAVESCREEN(): the region as the host's bytes, row by row, a character byte and an attribute
// byte per cell.
std::string saveScreen(int top, int left, int bottom, int right);
std::string saveScreen();  // the whole screen, 4000 bytes
// RESTSCREEN(): puts saved bytes back into the region; bytes missing at the end leave cells as
// they are.
void restScreen(int top, int left, int bottom, int right, std::string_view bytes);
void restScreen(std::string_view bytes);  // the whole screen

// ---- display batches ------------------------------------------------------------------------
// DISPBEGIN()/DISPEND(): output inside a batch is shown only when the outermost batch ends.
void dispBegin();
void dispEnd();
int dispCount();
// Shows the grid now unless a batch is open.
void refresh();

// ---- tones ----------------------------------------------------------------------------------
// TONE(): `frequency` Hz for `ticks` clock ticks, on the back end's speaker.
void tone(double frequency, double ticks);

}  // namespace host::screen
