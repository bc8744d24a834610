// IDXPROGRES: the index-build progress window.
#include "demo/index_progress.h"

#include <cmath>
#include <string>

#include "demo/routine.h"
#include "host/item/ascii.h"
#include "host/rdd/work_areas.h"
#include "host/screen/screen.h"

namespace demo {
namespace {

namespace hs = host::screen;

// The window: rows 5-12, columns 20-60.
constexpr int kTop = 5, kLeft = 20, kBottom = 12, kRight = 60;
constexpr std::string_view kWindowColour = "gr+/r*";
constexpr int kTitleRow = 6, kTitleCol = 21, kTitleWidth = 39;
constexpr std::string_view kTitleColour = "n/w";
// The bar and its scale: 33 cells from column 23.
constexpr int kBarRow = 8, kScaleRow = 9, kPercentRow = 10, kLegendRow = 11, kBarCol = 23;
// cellsDone scales the share read to this width, e.g. record 50 of 200 gives lround(0.25 × 33) =
// lround(8.25) = 8 cells.
constexpr int kBarCells = 33;
constexpr uint8_t kBarCell = 0xDB;  // a full block
constexpr std::string_view kBarColour = "w+/r*";
constexpr std::string_view kScale =
    "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC5\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC5"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC5\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9";
constexpr std::string_view kPercents = "       25%     50%     75%       ";
constexpr std::string_view kLegend = "         Percent Indexed         ";
constexpr std::string_view kLegendColour = "w+/r*";

struct ProgressWindow {
  // Set only by openWindow; closeWindow restores the saved cells and colour only when it is set,
  // so a close without an open merely resets the state.
  bool open = false;
  std::string saved;   // the cells under the window
  std::string colour;  // the colour before the window
  int cells = 0;       // bar cells drawn
};
ProgressWindow& window() {
  static ProgressWindow w;
  return w;
}

std::string partText(const host::Item& part) { return part.isText() ? part.textCopy() : ""; }

void openWindow(const host::Item& part1, const host::Item& part2) {
  ProgressWindow& w = window();
  // The region and the previous colour are saved before anything is drawn, so closeWindow can put
  // both back.
  w.saved = hs::saveScreen(kTop, kLeft, kBottom, kRight);
  w.colour = hs::setColor(kWindowColour);
  w.open = true;
  hs::scroll(kTop, kLeft, kBottom, kRight);
  hs::dispBox(kTop, kLeft, kBottom, kRight, hs::kFrameSingle);
  // A part that is not text shows as empty, so two NIL parts give the title "/".
  const std::string title = partText(part1) + "/" + partText(part2);
  hs::say(kTitleRow, kTitleCol, host::padCentre(title, kTitleWidth), kTitleColour);
  hs::say(kScaleRow, kBarCol, kScale, kWindowColour);
  hs::say(kPercentRow, kBarCol, kPercents, kWindowColour);
  hs::say(kLegendRow, kBarCol, kLegend, kLegendColour);
  // Each new window starts from an empty bar, so the first step draws from zero.
  w.cells = 0;
}

void closeWindow() {
  ProgressWindow& w = window();
  if (w.open) {
    hs::restScreen(kTop, kLeft, kBottom, kRight, w.saved);
    hs::setColor(w.colour);
  }
  // Resetting to a default window zeroes the cell count that idxProgressCells reports.
  w = ProgressWindow();
}

// The share of the current work area's records read, in bar cells.
int cellsDone() {
  host::rdd::WorkArea* area = host::rdd::area();
  if (!area) return 0;
  const uint32_t count = area->lastRec();
  if (count == 0) return 0;  // no records: nothing to show, as a zero divisor answered 0
  const double ratio = static_cast<double>(area->recNo()) / count;
  return static_cast<int>(std::lround(ratio * kBarCells));
}

void step() {
  ProgressWindow& w = window();
  const int n = cellsDone();
  // Redraws only when the rounded count changes; fillChar draws n cells from the bar's start each
  // time.
  if (n == w.cells) return;
  hs::fillChar(kBarRow, kBarCol, n, kBarCell, hs::colourArg(kBarColour));
  w.cells = n;
}

}  // namespace

bool idxProgress(const host::Item& state, const host::Item& part1, const host::Item& part2) {
  DEMO_ROUTINE("IDXPROGRES");
  // Logical true or false opens or closes the window; any other state, NIL included, is a progress
  // step.
  if (state.isLogical()) {
    if (state.asLogical()) openWindow(part1, part2);
    else closeWindow();
  } else {
    step();
  }
  return true;
}

int idxProgressCells() { return window().cells; }

}  // namespace demo
