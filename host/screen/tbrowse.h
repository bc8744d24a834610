// The host's table browse: a window of rows and columns over any data source that can go to
// its top, its bottom and skip n rows (three blocks), drawn incrementally.  Columns (class
// TBCOLUMN) have a heading, a footing, a data block, a picture, a width, colours and separators;
// the browse (class TBROWSE) keeps the current row and column, scrolls, pans across columns that
// do not fit, keeps frozen columns at the left, and highlights the current cell.
//
// Moves (up, down, pageUp, goTop, ...) and refreshes only record what must happen; stabilize()
// then does one step of the work per call (the move, then one row read and drawn) and answers
// true once every row is drawn, the data source is back on the current row and the current cell
// is highlighted.  A program stabilises while no key is waiting, so typing never waits for a
// whole window to draw.  hitTop and hitBottom report a move that found no more rows.
//
// The data source is the program's: the browse only evaluates goTopBlock, goBottomBlock and
// skipBlock (with the rows wanted; it answers the rows skipped) and the columns' blocks on the
// row the source is on.  Columns that do not fit the window are left out of it, and the visible
// columns are centred in the window's width.
#pragma once

#include <string_view>

#include "host/classkit/classkit.h"
#include "host/item/item.h"

namespace host::screen {

namespace tbcol {
enum : int {
  block = 1,   // the data block, evaluated on the current row of the data source
  cargo,
  colorBlock,  // evaluated with the cell's value; answers {standard index, highlight index}
  colSep,      // separator to the left of this column (NIL: the browse's)
  defColor,    // {standard index, highlight index} into the browse's colorSpec, default {1, 2}
  footing,     // ";" separates lines
  footSep,
  heading,     // ";" separates lines
  headSep,
  picture,
  width,       // NIL: the widest of heading, footing and the first value shown
};
}  // namespace tbcol

namespace tbv {
enum : int {
  autoLite = 1,   // highlight the current cell when stable (default true)
  cargo,
  colorSpec,      // the colour pairs that columns index
  colPos,         // current column, from 1
  colSep,         // default column separator (" ")
  footSep,
  freeze,         // columns kept at the left
  goBottomBlock,
  goTopBlock,
  headSep,
  hitBottom,
  hitTop,
  leftVisible,    // first visible column after the frozen ones
  nBottom,
  nLeft,
  nRight,
  nTop,
  rightVisible,
  rowCount,       // data rows in the window
  rowPos,         // current row in the window, from 1
  skipBlock,
  stable,
  // hidden
  columns,        // the array of TBCOLUMN objects
  configured,     // layout and headings drawn for the present columns and settings
  rowState,       // one character per data row: '?' to draw, 'd' drawn, 'e' drawn empty
  dataRow,        // the window row the data source is on
  moveRows,       // a pending move in rows (up, down)
  movePages,      // a pending move in pages
  moveTo,         // a pending go top (1) or bottom (2)
  refill,         // the rows must be read again around the current row
  widths,         // the width of each column, fixed at configuration
  rects,          // colour rectangles {top, left, bottom, right, {standard, highlight}}
  hilited,        // the current cell is shown highlighted
};
}  // namespace tbv

host::classkit::ClassHandle tbColumnClass();
host::classkit::ClassHandle tbrowseClass();

// TBCOLUMNNEW().
Item tbColumnNew(std::string_view heading, const Item& block);
// TBROWSENEW(): a browse over the window; colorSpec is SETCOLOR() at creation, colSep " ".
Item tbrowseNew(int top, int left, int bottom, int right);

}  // namespace host::screen
