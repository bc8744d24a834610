// The table browse and its columns.
#include "host/screen/tbrowse.h"

#include <algorithm>
#include <string>
#include <vector>

#include "host/expr/expr.h"
#include "host/item/frame.h"
#include "host/screen/colour.h"
#include "host/screen/object_vars.h"
#include "host/screen/screen.h"

namespace host::screen {
namespace {

using host::classkit::Access;
using host::classkit::ClassBuilder;

// Each window data row has one character in the hidden row-state string. '?' means the row still
// has to be drawn, 'd' means it was drawn from data, and 'e' means it was drawn blank because it
// lies past the end of the data.
constexpr char kRowToDraw = '?';
constexpr char kRowDrawn = 'd';
constexpr char kRowEmpty = 'e';
// These are the values of the pending moveTo; 0 means no go top or go bottom is pending.
constexpr int kGoTop = 1;
constexpr int kGoBottom = 2;
constexpr std::string_view kDefaultColSep = " ";

// ---- variables ------------------------------------------------------------------------------

using detail::flag;
using detail::num;
using detail::put;
using detail::putFlag;
using detail::putNum;
using detail::var;

// Columns are numbered from 1, as in the columns array itself.
int columnCount(const Item& b) { return static_cast<int>(var(b, tbv::columns).length()); }
Item column(const Item& b, int n) { return var(b, tbv::columns).get(static_cast<size_t>(n)); }

// Splits heading or footing text at ';'. For example "Name;First" gives {"Name", "First"} and "A;"
// gives {"A", ""}. Non-text or empty text gives no lines at all, so such a column adds no heading
// rows. When find returns npos, substr runs to the end of the text.
std::vector<std::string> lines(const Item& text) {
  std::vector<std::string> out;
  if (!text.isText() || text.length() == 0) return out;
  std::string_view s = text.str();
  size_t start = 0;
  for (;;) {
    size_t semi = s.find(';', start);
    out.emplace_back(s.substr(start, semi - start));
    if (semi == std::string_view::npos) break;
    start = semi + 1;
  }
  return out;
}

// A column's separator of the given kind, or the browse's.
std::string separator(const Item& b, const Item& col, int colVar, int browseVar) {
  // The column's own separator is used whenever it is text, even empty text. Only a non-text value
  // falls back to the browse's separator.
  Item own = var(col, colVar);
  return own.isText() ? own.textCopy() : var(b, browseVar).textCopy();
}

// The text a cell shows, `width` wide (no width: as long as it is).
std::string cellText(const Item& col, const Item& value, int width) {
  // A NIL value shows as blanks. Without a picture the value goes through displayText, and with
  // one through the expression layer's transform. A width of 0 or more pads or truncates with
  // spaces, and configure passes -1 to measure the natural length.
  std::string picture = var(col, tbcol::picture).textCopy();
  std::string text = value.isNil() ? std::string()
                     : picture.empty() ? displayText(value)
                                       : host::expr::transform(value, picture);
  if (width >= 0) text.resize(static_cast<size_t>(width), ' ');
  return text;
}

// The column block is evaluated wherever the data source currently stands, so callers first move
// the source to the row they want.
Item evalBlock(const Item& col) {
  Item block = var(col, tbcol::block);
  return block.isBlock() ? block.eval() : Item();
}

// ---- colours --------------------------------------------------------------------------------

Attr pairColour(const Item& b, int index) {
  // The colour spec is parsed on every call. Index is 1-based; an index beyond the list, or an
  // empty entry, falls back to pair 1 and then to the standard colour. For example, with a
  // two-entry spec, index 3 gives pair 1.
  std::vector<std::optional<Attr>> pairs = parseColourList(var(b, tbv::colorSpec).str());
  auto pick = [&](int i) -> std::optional<Attr> {
    return i >= 1 && i <= static_cast<int>(pairs.size()) ? pairs[static_cast<size_t>(i - 1)]
                                                          : std::nullopt;
  };
  if (auto a = pick(index)) return *a;
  if (auto a = pick(1)) return *a;
  return colours()[kStandard];
}

// Standard and highlight colour indices of a cell.
std::pair<int, int> cellIndices(const Item& b, const Item& col, const Item& value, int row,
                                int colNo) {
  // Later sources override earlier ones. The order is the {1, 2} default, the column's defColor,
  // the colorBlock's answer for this cell value, and then every colour rectangle containing the
  // cell. Because the loop keeps overwriting, the last matching rectangle wins. A rectangle holds
  // {top row, left column, bottom row, right column, pair}, in data rows and column numbers.
  std::pair<int, int> idx{1, 2};
  Item def = var(col, tbcol::defColor);
  if (def.isArray() && def.length() >= 2) idx = {def.get(1).asInt(), def.get(2).asInt()};
  Item cb = var(col, tbcol::colorBlock);
  if (cb.isBlock()) {
    Item r = cb.evalWith(value);
    if (r.isArray() && r.length() >= 2) idx = {r.get(1).asInt(), r.get(2).asInt()};
  }
  Item rects = var(b, tbv::rects);
  for (size_t i = 1; i <= rects.length(); ++i) {
    Item r = rects.get(i);
    if (row >= r.get(1).asInt() && row <= r.get(3).asInt() && colNo >= r.get(2).asInt() &&
        colNo <= r.get(4).asInt()) {
      Item c = r.get(5);
      idx = {c.get(1).asInt(), c.get(2).asInt()};
    }
  }
  return idx;
}

// ---- layout ---------------------------------------------------------------------------------

struct Layout {
  int headRows = 0;
  bool headSepRow = false;
  int footRows = 0;
  bool footSepRow = false;
  int dataTop = 0;  // screen row of data row 1
  // This can be 0 when headings, footings and separator rows fill the window.
  int rows = 0;     // data rows
  std::vector<int> visible;  // column numbers, from 1
  std::vector<int> x;        // screen column of each visible column
  std::vector<int> sepX;     // screen column of the separator before it (-1 for the first)
  std::vector<std::string> seps;
};

// Widths come from configure; a column number out of range gives 0.
int widthOf(const Item& b, int n) {
  Item w = var(b, tbv::widths);
  return n >= 1 && static_cast<size_t>(n) <= w.length() ? w.get(static_cast<size_t>(n)).asInt() : 0;
}

// One column with a non-empty separator of this kind is enough to give the whole browse a
// separator row.
bool anySeparator(const Item& b, int colVar, int browseVar) {
  for (int n = 1; n <= columnCount(b); ++n)
    if (!separator(b, column(b, n), colVar, browseVar).empty()) return true;
  return false;
}

// The heading depth is the largest number of heading lines of any column, and the footing depth
// likewise. For example, nTop 2, nBottom 20, two heading lines, a heading separator and one
// footing line give dataTop 2+2+1 = 5 and rows 19-2-1-1 = 15.
void measureRows(const Item& b, Layout& l) {
  for (int n = 1; n <= columnCount(b); ++n) {
    l.headRows = std::max(l.headRows, static_cast<int>(lines(var(column(b, n), tbcol::heading)).size()));
    l.footRows = std::max(l.footRows, static_cast<int>(lines(var(column(b, n), tbcol::footing)).size()));
  }
  l.headSepRow = anySeparator(b, tbcol::headSep, tbv::headSep);
  l.footSepRow = anySeparator(b, tbcol::footSep, tbv::footSep);
  int top = num(b, tbv::nTop), bottom = num(b, tbv::nBottom);
  l.dataTop = top + l.headRows + (l.headSepRow ? 1 : 0);
  l.rows = std::max(0, bottom - top + 1 - l.headRows - l.footRows - (l.headSepRow ? 1 : 0) -
                           (l.footSepRow ? 1 : 0));
}

// The visible columns from leftVisible on.  With `chase`, leftVisible moves so that colPos is
// visible; without, colPos moves into the visible columns.
Layout layout(const Item& b, bool chase) {
  // colPos and leftVisible are clamped here and written back, so layout also normalises these
  // variables. leftVisible is never below the first unfrozen column.
  Layout l;
  measureRows(b, l);
  int n = columnCount(b);
  if (n == 0) return l;
  int left = num(b, tbv::nLeft), width = num(b, tbv::nRight) - left + 1;
  int frozen = std::clamp(num(b, tbv::freeze), 0, n);
  int colPos = std::clamp(num(b, tbv::colPos), 1, n);
  int lv = std::clamp(num(b, tbv::leftVisible), std::min(frozen + 1, n), n);

  auto sepWidth = [&](int c) {
    return static_cast<int>(separator(b, column(b, c), tbcol::colSep, tbv::colSep).size());
  };
  // Columns that fit starting at `from` after the frozen ones; the last one shown.
  auto lastFitting = [&](int from) {
    int used = 0, last = 0;
    for (int c = 1; c <= frozen; ++c) used += widthOf(b, c) + (c > 1 ? sepWidth(c) : 0);
    for (int c = from; c <= n; ++c) {
      int need = widthOf(b, c) + (used > 0 || c > 1 ? sepWidth(c) : 0);
      if (used + need > width && last != 0) break;
      used += need;
      last = c;
    }
    return last;
  };
  // With chase, leftVisible moves back to colPos or forward until colPos fits. For example, widths
  // of 10, separators of 1, a window of 25, no freeze, colPos 4 and leftVisible 1: lastFitting
  // gives 2, then 3 from column 2, then 4 from column 3, so leftVisible becomes 3.
  if (frozen < n) {
    if (chase && colPos > frozen) {
      if (colPos < lv) lv = colPos;
      while (lv < colPos && lastFitting(lv) < colPos) ++lv;
    }
  }
  // When every column is frozen there is nothing to scroll, and the right edge is the last frozen
  // column.
  int right = frozen < n ? lastFitting(lv) : frozen;
  for (int c = 1; c <= frozen; ++c) l.visible.push_back(c);
  if (frozen < n)
    for (int c = lv; c <= right; ++c) l.visible.push_back(c);
  // Without chase, the cursor column snaps to the nearer visible edge instead, as panning needs.
  if (!chase && colPos > frozen && (colPos < lv || colPos > right))
    colPos = colPos < lv ? lv : right;
  // leftVisible is stored as 0 when every column is frozen.
  putNum(b, tbv::leftVisible, frozen < n ? lv : 0);
  putNum(b, tbv::rightVisible, right);
  putNum(b, tbv::colPos, colPos);

  int total = 0;
  for (size_t i = 0; i < l.visible.size(); ++i) {
    std::string sep = i ? separator(b, column(b, l.visible[i]), tbcol::colSep, tbv::colSep) : "";
    l.seps.push_back(sep);
    total += static_cast<int>(sep.size()) + widthOf(b, l.visible[i]);
  }
  // The visible columns are centred in the window. For example, a window of 25 with 22 used gives
  // a left margin of 1. A negative slack is treated as 0.
  int xpos = left + std::max(0, (width - total) / 2);
  for (size_t i = 0; i < l.visible.size(); ++i) {
    // The first visible column has no separator before it, hence -1.
    l.sepX.push_back(i ? xpos : -1);
    xpos += static_cast<int>(l.seps[i].size());
    l.x.push_back(xpos);
    xpos += widthOf(b, l.visible[i]);
  }
  return l;
}

// ---- drawing --------------------------------------------------------------------------------

// Clips text to the browse window and writes it.
void put(const Item& b, int row, int x, std::string_view text, Attr attr) {
  // Text left of nLeft loses that many leading characters, and text is cut at nRight. Nothing is
  // written when no room is left.
  int left = num(b, tbv::nLeft), right = num(b, tbv::nRight);
  if (x < left) {
    size_t skip = static_cast<size_t>(left - x);
    text.remove_prefix(std::min(skip, text.size()));
    x = left;
  }
  int room = right - x + 1;
  if (room <= 0 || text.empty()) return;
  putText(row, x, text.substr(0, static_cast<size_t>(room)), attr);
}

// A heading or footing separator row: the separator over each column separator, its last
// character across the columns.
std::string separatorPiece(const std::string& sep, size_t width) {
  // A separator longer than the column separator it sits over gives its middle slice; a shorter
  // one is padded with its last character. For example, "=+=" over width 1 gives "+", and "+" over
  // width 3 gives "+++".
  if (sep.empty()) return std::string(width, ' ');
  if (sep.size() >= width) return sep.substr((sep.size() - width) / 2, width);
  std::string piece = sep;
  piece.resize(width, sep.back());
  return piece;
}

// The row spans the whole window: its ends are drawn with the first column's separator.
void drawSeparatorRow(const Item& b, const Layout& l, int row, int colVar, int browseVar) {
  // The whole window width is filled first, so the margins left by centring carry the first
  // column's fill character. Each column and its separator piece are then drawn over it.
  Attr a = pairColour(b, 1);
  std::string first = separator(b, column(b, l.visible[0]), colVar, browseVar);
  int width = num(b, tbv::nRight) - num(b, tbv::nLeft) + 1;
  put(b, row, num(b, tbv::nLeft), std::string(static_cast<size_t>(std::max(0, width)),
                                              first.empty() ? ' ' : first.back()), a);
  for (size_t i = 0; i < l.visible.size(); ++i) {
    std::string sep = separator(b, column(b, l.visible[i]), colVar, browseVar);
    char fill = sep.empty() ? ' ' : sep.back();
    if (i) put(b, row, l.sepX[i], separatorPiece(sep, l.seps[i].size()), a);
    put(b, row, l.x[i], std::string(static_cast<size_t>(widthOf(b, l.visible[i])), fill), a);
  }
}

// Headings are bottom-aligned so that short headings sit next to the separator row, and footings
// are top-aligned. For example, a one-line heading in a three-row heading area has offset 2 and
// lands on the third row.
void drawTextRows(const Item& b, const Layout& l, int firstRow, int count, int colVar,
                  bool bottomAligned) {
  Attr a = pairColour(b, 1);
  for (int r = 0; r < count; ++r) {
    for (size_t i = 0; i < l.visible.size(); ++i) {
      std::vector<std::string> ls = lines(var(column(b, l.visible[i]), colVar));
      int offset = bottomAligned ? count - static_cast<int>(ls.size()) : 0;
      int k = r - offset;
      std::string text = k >= 0 && k < static_cast<int>(ls.size()) ? ls[static_cast<size_t>(k)] : "";
      text.resize(static_cast<size_t>(widthOf(b, l.visible[i])), ' ');
      if (i) put(b, firstRow + r, l.sepX[i], l.seps[i], a);
      put(b, firstRow + r, l.x[i], text, a);
    }
  }
}

// Only the frame is drawn: the window is blanked and the headings, separator rows and footings are
// drawn. Data rows are left to stabilize through the row state.
void drawFrame(const Item& b, const Layout& l) {
  dispBegin();
  Attr a = pairColour(b, 1);
  int top = num(b, tbv::nTop), bottom = num(b, tbv::nBottom);
  for (int r = top; r <= bottom; ++r)
    put(b, r, num(b, tbv::nLeft), std::string(static_cast<size_t>(std::max(0, num(b, tbv::nRight) - num(b, tbv::nLeft) + 1)), ' '), a);
  drawTextRows(b, l, top, l.headRows, tbcol::heading, true);
  if (l.headSepRow) drawSeparatorRow(b, l, top + l.headRows, tbcol::headSep, tbv::headSep);
  int footTop = bottom - l.footRows + 1;
  if (l.footSepRow) drawSeparatorRow(b, l, footTop - 1, tbcol::footSep, tbv::footSep);
  drawTextRows(b, l, footTop, l.footRows, tbcol::footing, false);
  dispEnd();
}

// Draws data row `row` (from 1) from the data source's current position, or blank.
void drawRow(const Item& b, const Layout& l, int row, bool data) {
  // Separators always use pair 1. Cells use their standard index here; the highlight index is used
  // only by drawCurrentCell.
  int y = l.dataTop + row - 1;
  dispBegin();
  for (size_t i = 0; i < l.visible.size(); ++i) {
    int n = l.visible[i];
    Item col = column(b, n);
    Item value = data ? evalBlock(col) : Item();
    auto idx = cellIndices(b, col, value, row, n);
    if (i) put(b, y, l.sepX[i], l.seps[i], pairColour(b, 1));
    put(b, y, l.x[i], cellText(col, value, widthOf(b, n)), pairColour(b, idx.first));
  }
  dispEnd();
}

// This draws nothing when colPos is not visible. The block is evaluated at the source's current
// position, so the source must stand on rowPos, as finish arranges. The cursor is also left on the
// cell.
void drawCurrentCell(const Item& b, const Layout& l, bool highlight) {
  int colPos = num(b, tbv::colPos), row = num(b, tbv::rowPos);
  for (size_t i = 0; i < l.visible.size(); ++i) {
    if (l.visible[i] != colPos) continue;
    Item col = column(b, colPos);
    Item value = evalBlock(col);
    auto idx = cellIndices(b, col, value, row, colPos);
    int y = l.dataTop + row - 1;
    put(b, y, l.x[i], cellText(col, value, widthOf(b, colPos)),
        pairColour(b, highlight ? idx.second : idx.first));
    setPos(y, l.x[i]);
  }
}

// ---- row state and the data source ----------------------------------------------------------

std::string rowState(const Item& b) { return var(b, tbv::rowState).textCopy(); }
void putRowState(const Item& b, const std::string& s) { put(b, tbv::rowState, Item::text(s)); }

// Rows outside the state string are ignored. For example, before configure the string is empty and
// any mark does nothing.
void markRow(const Item& b, int row) {
  std::string s = rowState(b);
  if (row >= 1 && row <= static_cast<int>(s.size())) s[static_cast<size_t>(row - 1)] = kRowToDraw;
  putRowState(b, s);
}

// The string keeps its length; only the characters change.
void markAll(const Item& b) { putRowState(b, std::string(rowState(b).size(), kRowToDraw)); }

// The skip block is given the requested count and answers the rows it actually moved. With a count
// of 0 or no block, the block is not called and 0 is answered.
int skip(const Item& b, int n) {
  if (n == 0) return 0;
  Item block = var(b, tbv::skipBlock);
  return block.isBlock() ? block.evalWith(Item::integer(n)).asInt() : 0;
}

// Brings the data source back to the current row.
void toCurrentRow(const Item& b) {
  // dataRow is the window row the source stands on. If the skip falls short, dataRow records where
  // the source really ended, not rowPos.
  int dataRow = num(b, tbv::dataRow), rowPos = num(b, tbv::rowPos);
  if (dataRow != rowPos) putNum(b, tbv::dataRow, dataRow + skip(b, rowPos - dataRow));
}

// A highlighted current row is marked so that redrawing it takes the highlight off.
void unstable(const Item& b) {
  putFlag(b, tbv::stable, false);
  if (flag(b, tbv::hilited)) {
    markRow(b, num(b, tbv::rowPos));
    putFlag(b, tbv::hilited, false);
  }
}

void clearHits(const Item& b) {
  putFlag(b, tbv::hitTop, false);
  putFlag(b, tbv::hitBottom, false);
}

// ---- the steps of stabilisation -------------------------------------------------------------

void configure(const Item& b) {
  // A column without a positive width gets the widest of its heading lines, its footing lines and
  // the text of its current value, and never less than 1. Evaluating the block here reads the
  // source at its current position.
  int n = columnCount(b);
  Item widths = Item::array(static_cast<size_t>(n));
  for (int c = 1; c <= n; ++c) {
    Item col = column(b, c);
    int w = var(col, tbcol::width).asInt();
    if (w <= 0) {
      for (const std::string& s : lines(var(col, tbcol::heading))) w = std::max(w, static_cast<int>(s.size()));
      for (const std::string& s : lines(var(col, tbcol::footing))) w = std::max(w, static_cast<int>(s.size()));
      w = std::max(w, static_cast<int>(cellText(col, evalBlock(col), -1).size()));
    }
    widths.put(static_cast<size_t>(c), Item::integer(std::max(w, 1)));
  }
  put(b, tbv::widths, widths);
  // The row state is rebuilt for the new row count, with every row pending. refill then makes the
  // first stabilisation read back from the current row to find the window's top.
  Layout l = layout(b, true);
  putNum(b, tbv::rowCount, l.rows);
  putNum(b, tbv::rowPos, std::clamp(num(b, tbv::rowPos), 1, std::max(1, l.rows)));
  putRowState(b, std::string(static_cast<size_t>(l.rows), kRowToDraw));
  putFlag(b, tbv::hilited, false);
  drawFrame(b, l);
  putFlag(b, tbv::configured, true);
  putFlag(b, tbv::refill, true);
}

// For go bottom the source steps back rows-1 from the last record, and the current row sits as far
// down as that step got. For example, 15 rows and only 4 records: skip(-14) answers -3, so rowPos
// is 4. Either way the source ends on window row 1.
void goEnd(const Item& b, int which, int rows) {
  Item block = var(b, which == kGoTop ? tbv::goTopBlock : tbv::goBottomBlock);
  if (block.isBlock()) block.eval();
  int rowPos = 1;
  if (which == kGoBottom) rowPos = 1 - skip(b, -(rows - 1));
  putNum(b, tbv::rowPos, rowPos);
  putNum(b, tbv::dataRow, 1);  // the source is on the top row of the window
  markAll(b);
  putFlag(b, tbv::refill, false);
}

// Moves the source `n` rows; scrolls the window when the current row leaves it.
void moveRows(const Item& b, const Layout& l, int n) {
  // The skip is done from the current row. A move of 0 rows means the data has ended in that
  // direction, and the browse is left as it is.
  toCurrentRow(b);
  int got = skip(b, n);
  if (got == 0) {
    putFlag(b, n > 0 ? tbv::hitBottom : tbv::hitTop, true);
    return;
  }
  int rows = l.rows, rowPos = num(b, tbv::rowPos), target = rowPos + got;
  // The old current row is marked so that it is redrawn without its highlight.
  markRow(b, rowPos);
  // shift is how far the current row would leave the window. For example, with 10 rows, rowPos 10
  // and one row moved down, target is 11 and shift is 1, so the window scrolls by 1 and the
  // current row stays at 10.
  int shift = target > rows ? target - rows : target < 1 ? target - 1 : 0;
  if (shift != 0) {
    std::string s = rowState(b);
    // A shift of the whole window or more redraws every row instead of scrolling. Otherwise the
    // state string moves with the screen, so row r takes the state of row r+shift and rows
    // scrolled in become pending.
    if (std::abs(shift) >= rows) {
      s.assign(s.size(), kRowToDraw);
    } else {
      scroll(l.dataTop, num(b, tbv::nLeft), l.dataTop + rows - 1, num(b, tbv::nRight), shift);
      std::string moved(s.size(), kRowToDraw);
      for (int r = 0; r < rows; ++r) {
        int from = r + shift;
        if (from >= 0 && from < rows) moved[static_cast<size_t>(r)] = s[static_cast<size_t>(from)];
      }
      s = moved;
    }
    putRowState(b, s);
    target -= shift;
  }
  putNum(b, tbv::rowPos, target);
  putNum(b, tbv::dataRow, target);
  markRow(b, target);
}

// When fewer rows than a window were skipped, the current row moves by that many, clamped. For
// example, 10 rows, rowPos 3 and only 4 records further give rowPos 7. A full page keeps rowPos.
// refill then finds the new top.
void movePages(const Item& b, const Layout& l, int pages) {
  toCurrentRow(b);
  int got = skip(b, pages * l.rows);
  if (got == 0) {
    putFlag(b, pages > 0 ? tbv::hitBottom : tbv::hitTop, true);
    return;
  }
  int rowPos = num(b, tbv::rowPos);
  if (std::abs(got) < l.rows) rowPos = std::clamp(rowPos + got, 1, l.rows);
  putNum(b, tbv::rowPos, rowPos);
  putNum(b, tbv::dataRow, rowPos);
  markAll(b);
  putFlag(b, tbv::refill, true);
}

// Reads back from the current row to find the top row.
void refillFromCurrent(const Item& b) {
  // The source steps back rowPos-1 rows from the current row to reach the window's top. If fewer
  // records exist, the current row moves up: for example, rowPos 8 with only 5 records before it
  // becomes rowPos 6.
  toCurrentRow(b);
  int rowPos = num(b, tbv::rowPos);
  int back = -skip(b, -(rowPos - 1));
  if (back < rowPos - 1) putNum(b, tbv::rowPos, back + 1);
  putNum(b, tbv::dataRow, 1);
  markAll(b);
}

// Reads and draws row `row`; rows past the end of the data are drawn blank.
void drawDataRow(const Item& b, const Layout& l, int row) {
  // The source steps from dataRow to the wanted row. A forward shortfall means the data ended, so
  // every row after the last one reached is drawn blank once, and rows already marked 'e' are
  // skipped. A backward shortfall means records vanished, so the window is read again.
  int dataRow = num(b, tbv::dataRow), want = row - dataRow;
  int got = skip(b, want);
  putNum(b, tbv::dataRow, dataRow + got);
  std::string s = rowState(b);
  if (got != want) {
    if (want < 0) {  // rows above the current one went away: read the window again
      putFlag(b, tbv::refill, true);
      return;
    }
    for (int r = dataRow + got + 1; r <= l.rows; ++r) {
      if (s[static_cast<size_t>(r - 1)] == kRowEmpty) continue;
      drawRow(b, l, r, false);
      s[static_cast<size_t>(r - 1)] = kRowEmpty;
    }
    putRowState(b, s);
    return;
  }
  drawRow(b, l, row, true);
  s[static_cast<size_t>(row - 1)] = kRowDrawn;
  putRowState(b, s);
}

// Back on the current row (or the last row there is), highlighted.
void finish(const Item& b, const Layout& l) {
  // If the data ends before rowPos, the current row moves up to the last row the source reached.
  // The cell is then drawn highlighted only when autoLite is set.
  int rowPos = num(b, tbv::rowPos), dataRow = num(b, tbv::dataRow);
  int got = skip(b, rowPos - dataRow);
  putNum(b, tbv::dataRow, dataRow + got);
  if (dataRow + got != rowPos) putNum(b, tbv::rowPos, dataRow + got);
  if (flag(b, tbv::autoLite)) {
    drawCurrentCell(b, l, true);
    putFlag(b, tbv::hilited, true);
  } else {
    drawCurrentCell(b, l, false);
  }
  putFlag(b, tbv::stable, true);
}

// Each call draws at most one data row and answers false while rows remain or a refill is pending,
// so callers loop as FORCESTABLE does. A window with no data rows or no visible columns is stable
// at once.
bool stabilize(const Item& b) {
  if (flag(b, tbv::stable)) return true;
  if (!flag(b, tbv::configured)) configure(b);
  Layout l = layout(b, true);
  if (l.rows <= 0 || l.visible.empty()) {
    putFlag(b, tbv::stable, true);
    return true;
  }
  // A go top or bottom comes first: the moves recorded after it start from there.
  if (int to = num(b, tbv::moveTo)) {
    putNum(b, tbv::moveTo, 0);
    goEnd(b, to, l.rows);
  }
  if (int rows = num(b, tbv::moveRows)) {
    putNum(b, tbv::moveRows, 0);
    moveRows(b, l, rows);
  }
  if (int pages = num(b, tbv::movePages)) {
    putNum(b, tbv::movePages, 0);
    movePages(b, l, pages);
  }
  if (flag(b, tbv::refill)) {
    putFlag(b, tbv::refill, false);
    refillFromCurrent(b);
  }
  std::string s = rowState(b);
  int rowPos = num(b, tbv::rowPos);
  // The current row is drawn before the other pending rows, so it appears first.
  int next = s[static_cast<size_t>(rowPos - 1)] == kRowToDraw ? rowPos : 0;
  if (!next) {
    size_t first = s.find(kRowToDraw);
    if (first != std::string::npos) next = static_cast<int>(first) + 1;
  }
  if (next) {
    drawDataRow(b, l, next);
    // drawDataRow may set refill when rows above vanished; the next call then rereads the window.
    if (flag(b, tbv::refill) || rowState(b).find(kRowToDraw) != std::string::npos) return false;
  }
  finish(b, l);
  return true;
}

// ---- messages -------------------------------------------------------------------------------

// Records a move for the next stabilisation.
void requestRows(const Item& b, int n) {
  // Requests accumulate until the next stabilisation. For example, two Downs give moveRows 2,
  // which is carried out as one skip of 2.
  clearHits(b);
  unstable(b);
  putNum(b, tbv::moveRows, num(b, tbv::moveRows) + n);
}

void requestPages(const Item& b, int n) {
  clearHits(b);
  unstable(b);
  putNum(b, tbv::movePages, num(b, tbv::movePages) + n);
}

// A go top or bottom makes the moves recorded before it pointless; those recorded after it
// still count (keys typed ahead: Ctrl-PgUp, Down is the second row).
void requestEnd(const Item& b, int which) {
  clearHits(b);
  unstable(b);
  putNum(b, tbv::moveRows, 0);
  putNum(b, tbv::movePages, 0);
  putNum(b, tbv::moveTo, which);
}

// The data source is taken to be on the current row: a program that moved it shows its new
// row there.
void refreshAll(const Item& b) {
  // Colour rectangles are dropped as well, and every row is read again.
  putNum(b, tbv::dataRow, num(b, tbv::rowPos));
  unstable(b);
  putFlag(b, tbv::hilited, false);
  put(b, tbv::rects, Item::array());
  markAll(b);
  putFlag(b, tbv::refill, true);
}

// After colPos or leftVisible changed: the whole window again when other columns show.
void columnsChanged(const Item& b, bool chase, const std::vector<int>& before) {
  // Before configure nothing has been drawn, so marking the browse unstable is enough. A changed
  // set of visible columns needs the frame and all rows again; otherwise only the current row is
  // redrawn.
  if (!flag(b, tbv::configured)) return unstable(b);
  Layout l = layout(b, chase);
  unstable(b);
  if (l.visible != before) {
    toCurrentRow(b);
    drawFrame(b, l);
    markAll(b);
    putFlag(b, tbv::refill, true);
  }
  markRow(b, num(b, tbv::rowPos));
}

// Until configure there is no layout, and the empty answer makes columnsChanged treat any later
// layout as a change.
std::vector<int> visibleNow(const Item& b) {
  if (!flag(b, tbv::configured) || columnCount(b) == 0) return {};
  return layout(b, true).visible;
}

// The old cell is drawn unhighlighted before colPos changes, because afterwards drawCurrentCell
// would find only the new cell.
void setColPos(const Item& b, int colPos, bool chase) {
  std::vector<int> before = visibleNow(b);
  if (flag(b, tbv::hilited) && flag(b, tbv::configured)) drawCurrentCell(b, layout(b, true), false);
  putFlag(b, tbv::hilited, false);
  putNum(b, tbv::colPos, std::clamp(colPos, 1, std::max(1, columnCount(b))));
  columnsChanged(b, chase, before);
}

// leftVisible is clamped by layout, and colPos snaps into the new view rather than the view
// chasing colPos.
void pan(const Item& b, int leftVisible) {
  std::vector<int> before = visibleNow(b);
  if (flag(b, tbv::hilited) && flag(b, tbv::configured)) drawCurrentCell(b, layout(b, true), false);
  putFlag(b, tbv::hilited, false);
  putNum(b, tbv::leftVisible, leftVisible);
  columnsChanged(b, false, before);
}

// The source is brought to rowPos while the old layout still holds, so after configure the data is
// read from the same current row. configured false makes the next stabilisation recompute widths
// and redraw the frame.
void reconfigure(const Item& b) {
  unstable(b);
  if (flag(b, tbv::configured)) toCurrentRow(b);
  putNum(b, tbv::dataRow, num(b, tbv::rowPos));
  putFlag(b, tbv::configured, false);
}

using detail::onSelf;
using detail::Op;

// An assignment of a variable that changes the layout.
host::classkit::Method setter(int position) {
  // The new value is stored and also returned as the assignment's result.
  return [position](Frame& f) {
    Item self = f.receiver();
    put(self, position, f.item(1));
    reconfigure(self);
    f.ret(f.item(1));
  };
}

}  // namespace

host::classkit::ClassHandle tbColumnClass() {
  static const host::classkit::ClassHandle handle = [] {
    // The tbcol constants index these variables, so inserting or reordering names here shifts
    // every column variable.
    ClassBuilder b("TBCOLUMN", host::classkit::objectClass());
    // Declaration order is the tbcol order.
    for (const char* name : {"BLOCK", "CARGO", "COLORBLOCK", "COLSEP", "DEFCOLOR", "FOOTING",
                             "FOOTSEP", "HEADING", "HEADSEP", "PICTURE", "WIDTH"})
      b.var(name);
    return b.build();
  }();
  return handle;
}

host::classkit::ClassHandle tbrowseClass() {
  static const host::classkit::ClassHandle handle = [] {
    // The tbv constants index these variables in this order. The hidden ones hold the
    // stabilisation state used above.
    ClassBuilder b("TBROWSE", host::classkit::objectClass());
    struct VarSpec {
      const char* name;
      Access access;
    };
    // Declaration order is the tbv order.
    const VarSpec vars[] = {
        {"AUTOLITE", Access::Exported},     {"CARGO", Access::Exported},
        {"COLORSPEC", Access::Exported},    {"COLPOS", Access::Exported},
        {"COLSEP", Access::Exported},       {"FOOTSEP", Access::Exported},
        {"FREEZE", Access::Exported},       {"GOBOTTOMBLOCK", Access::Exported},
        {"GOTOPBLOCK", Access::Exported},   {"HEADSEP", Access::Exported},
        {"HITBOTTOM", Access::ReadOnly},    {"HITTOP", Access::ReadOnly},
        {"LEFTVISIBLE", Access::ReadOnly},  {"NBOTTOM", Access::Exported},
        {"NLEFT", Access::Exported},        {"NRIGHT", Access::Exported},
        {"NTOP", Access::Exported},         {"RIGHTVISIBLE", Access::ReadOnly},
        {"ROWCOUNT", Access::ReadOnly},     {"ROWPOS", Access::Exported},
        {"SKIPBLOCK", Access::Exported},    {"STABLE", Access::ReadOnly},
        {"ACOLUMNS", Access::Hidden},       {"LCONFIGURED", Access::Hidden},
        {"CROWSTATE", Access::Hidden},      {"NDATAROW", Access::Hidden},
        {"NMOVEROWS", Access::Hidden},      {"NMOVEPAGES", Access::Hidden},
        {"NMOVETO", Access::Hidden},        {"LREFILL", Access::Hidden},
        {"AWIDTHS", Access::Hidden},        {"ARECTS", Access::Hidden},
        {"LHILITED", Access::Hidden},
    };
    for (const VarSpec& v : vars) b.var(v.name, v.access);
    // Assigning any of these variables changes the layout, so each one reconfigures the browse.
    for (auto [name, position] :
         {std::pair{"_COLORSPEC", tbv::colorSpec}, {"_COLSEP", tbv::colSep},
          {"_FOOTSEP", tbv::footSep}, {"_HEADSEP", tbv::headSep}, {"_FREEZE", tbv::freeze},
          {"_NTOP", tbv::nTop}, {"_NLEFT", tbv::nLeft}, {"_NBOTTOM", tbv::nBottom},
          {"_NRIGHT", tbv::nRight}})
      b.method(name, setter(position));
    // Once the browse is configured, the row is clamped to rowCount. Before that it is only kept
    // at 1 or more, and configure clamps it later.
    b.method("_ROWPOS", [](Frame& f) {
      Item self = f.receiver();
      unstable(self);
      int rows = flag(self, tbv::configured) ? num(self, tbv::rowCount) : 0;
      int want = f.item(1).asInt();
      putNum(self, tbv::rowPos, rows > 0 ? std::clamp(want, 1, rows) : std::max(1, want));
      markRow(self, num(self, tbv::rowPos));
      f.ret(var(self, tbv::rowPos));
    });
    b.method("_COLPOS", [](Frame& f) {
      setColPos(f.receiver(), f.item(1).asInt(), true);
      f.ret(var(f.receiver(), tbv::colPos));
    });
    const std::pair<const char*, Op> ops[] = {
        {"DOWN", [](const Item& s) { requestRows(s, 1); }},
        {"UP", [](const Item& s) { requestRows(s, -1); }},
        {"PAGEDOWN", [](const Item& s) { requestPages(s, 1); }},
        {"PAGEUP", [](const Item& s) { requestPages(s, -1); }},
        {"GOTOP", [](const Item& s) { requestEnd(s, kGoTop); }},
        {"GOBOTTOM", [](const Item& s) { requestEnd(s, kGoBottom); }},
        {"REFRESHALL", refreshAll},
        {"REFRESHCURRENT", [](const Item& s) { unstable(s); markRow(s, num(s, tbv::rowPos)); }},
        {"CONFIGURE", reconfigure},
        {"INVALIDATE", reconfigure},
        {"LEFT", [](const Item& s) { setColPos(s, num(s, tbv::colPos) - 1, true); }},
        {"RIGHT", [](const Item& s) { setColPos(s, num(s, tbv::colPos) + 1, true); }},
        {"HOME", [](const Item& s) { setColPos(s, visibleNow(s).empty() ? 1 : visibleNow(s).front(), true); }},
        {"END", [](const Item& s) { setColPos(s, visibleNow(s).empty() ? 1 : visibleNow(s).back(), true); }},
        {"PANHOME", [](const Item& s) { setColPos(s, 1, true); }},
        {"PANEND", [](const Item& s) { setColPos(s, columnCount(s), true); }},
        {"PANLEFT", [](const Item& s) { pan(s, num(s, tbv::leftVisible) - 1); }},
        {"PANRIGHT",
         [](const Item& s) {
           // Once the last column is visible, panning right does nothing.
           if (num(s, tbv::rightVisible) < columnCount(s)) pan(s, num(s, tbv::leftVisible) + 1);
         }},
        {"HILITE",
         [](const Item& s) {
           if (!flag(s, tbv::configured)) return;
           drawCurrentCell(s, layout(s, true), true);
           putFlag(s, tbv::hilited, true);
         }},
        {"DEHILITE",
         [](const Item& s) {
           if (!flag(s, tbv::configured)) return;
           drawCurrentCell(s, layout(s, true), false);
           putFlag(s, tbv::hilited, false);
         }},
        {"FORCESTABLE", [](const Item& s) { while (!stabilize(s)) {} }},
    };
    for (const auto& [name, op] : ops) b.method(name, onSelf(op));
    b.method("STABILIZE", [](Frame& f) { f.retLogical(stabilize(f.receiver())); });
    b.method("COLCOUNT", [](Frame& f) { f.retInt(columnCount(f.receiver())); });
    b.method("ADDCOLUMN", [](Frame& f) {
      Item self = f.receiver();
      var(self, tbv::columns).append(f.item(1));
      reconfigure(self);
      f.ret(self);
    });
    b.method("INSCOLUMN", [](Frame& f) {
      Item self = f.receiver();
      Item cols = var(self, tbv::columns);
      // The position is clamped to 1 through count+1, and then the elements above it move up one.
      // For example, inserting at 2 into 3 columns appends a slot and copies 3 to 4 and 2 to 3
      // before storing at 2.
      size_t at = static_cast<size_t>(std::clamp(f.item(1).asInt(), 1, columnCount(self) + 1));
      cols.append(Item());
      for (size_t i = cols.length(); i > at; --i) cols.put(i, cols.get(i - 1));
      cols.put(at, f.item(2));
      reconfigure(self);
      f.ret(f.item(2));
    });
    b.method("DELCOLUMN", [](Frame& f) {
      Item self = f.receiver();
      Item cols = var(self, tbv::columns);
      int n = f.item(1).asInt();
      // An out-of-range number changes nothing and returns without setting a result.
      if (n < 1 || n > columnCount(self)) return;
      Item removed = cols.get(static_cast<size_t>(n));
      // Later columns move down one and the array shrinks by one.
      for (size_t i = static_cast<size_t>(n); i < cols.length(); ++i) cols.put(i, cols.get(i + 1));
      cols.resize(cols.length() - 1);
      reconfigure(self);
      f.ret(removed);
    });
    b.method("GETCOLUMN", [](Frame& f) { f.ret(column(f.receiver(), f.item(1).asInt())); });
    b.method("SETCOLUMN", [](Frame& f) {
      Item self = f.receiver();
      int n = f.item(1).asInt();
      if (n < 1 || n > columnCount(self)) return;
      // The previous column is the result, read before it is replaced.
      f.ret(column(self, n));
      var(self, tbv::columns).put(static_cast<size_t>(n), f.item(2));
      reconfigure(self);
    });
    b.method("COLWIDTH", [](Frame& f) { f.retInt(widthOf(f.receiver(), f.item(1).asInt())); });
    b.method("COLORRECT", [](Frame& f) {
      Item self = f.receiver();
      Item rect = f.item(1), pair = f.item(2);
      // Only a rectangle of at least four numbers and a pair of at least two are kept; anything
      // else is ignored and self is still returned.
      if (rect.isArray() && rect.length() >= 4 && pair.isArray() && pair.length() >= 2) {
        var(self, tbv::rects)
            .append(Item::arrayOf({rect.get(1), rect.get(2), rect.get(3), rect.get(4), pair}));
        unstable(self);
        // Rows still pending will pick up the new colours anyway, so only rows in the rectangle
        // already drawn from data are marked again.
        std::string s = rowState(self);
        for (int r = rect.get(1).asInt(); r <= rect.get(3).asInt(); ++r)
          if (r >= 1 && r <= static_cast<int>(s.size()) && s[static_cast<size_t>(r - 1)] == kRowDrawn)
            markRow(self, r);
      }
      f.ret(self);
    });
    return b.build();
  }();
  return handle;
}

// A new column uses colour pairs 1 and 2 until its defColor is changed.
Item tbColumnNew(std::string_view heading, const Item& block) {
  Item c = host::classkit::instantiate(tbColumnClass());
  put(c, tbcol::heading, Item::text(heading));
  put(c, tbcol::block, block);
  put(c, tbcol::defColor, Item::arrayOf({Item::integer(1), Item::integer(2)}));
  return c;
}

// The colour spec is taken from the current SETCOLOR value. The row state stays empty until
// configure sizes it, and rowPos starts at 1.
Item tbrowseNew(int top, int left, int bottom, int right) {
  Item b = host::classkit::instantiate(tbrowseClass());
  putFlag(b, tbv::autoLite, true);
  put(b, tbv::colorSpec, Item::text(setColor()));
  putNum(b, tbv::colPos, 1);
  put(b, tbv::colSep, Item::text(kDefaultColSep));
  put(b, tbv::footSep, Item::text(""));
  put(b, tbv::headSep, Item::text(""));
  putNum(b, tbv::freeze, 0);
  putFlag(b, tbv::hitBottom, false);
  putFlag(b, tbv::hitTop, false);
  putNum(b, tbv::leftVisible, 1);
  putNum(b, tbv::nTop, top);
  putNum(b, tbv::nLeft, left);
  putNum(b, tbv::nBottom, bottom);
  putNum(b, tbv::nRight, right);
  putNum(b, tbv::rightVisible, 0);
  putNum(b, tbv::rowCount, 0);
  putNum(b, tbv::rowPos, 1);
  putFlag(b, tbv::stable, false);
  put(b, tbv::columns, Item::array());
  putFlag(b, tbv::configured, false);
  putRowState(b, "");
  putNum(b, tbv::dataRow, 1);
  putNum(b, tbv::moveRows, 0);
  putNum(b, tbv::movePages, 0);
  putNum(b, tbv::moveTo, 0);
  putFlag(b, tbv::refill, false);
  put(b, tbv::widths, Item::array());
  put(b, tbv::rects, Item::array());
  putFlag(b, tbv::hilited, false);
  return b;
}

}  // namespace host::screen
