// What the three multi-browser screens share: their frame on the screen.
#include "demo/browse_screens.h"

#include "demo/routine.h"
#include "demo/screen_helpers.h"
#include "demo/source_viewer.h"
#include "host/classkit/classkit.h"
#include "host/screen/screen.h"
#include "schema/context_facade.h"

namespace demo {
namespace {

namespace hs = host::screen;
using host::Item;

constexpr char kStatusBar = '\xB3';
constexpr std::string_view kHeadingSeparator = "\xC4";
constexpr uint8_t kCross = 0xC5;
constexpr int kSeparatorTop = 1, kSeparatorBottom = 23, kSeparatorCross = 4;
constexpr int kSeparatorCols[] = {27, 53};

}  // namespace

Item handlerBlock(const char* blockName, int line, KeyHandlerFn fn) {
  // Arguments the block was called without become empty Items, and the handler's bool becomes the
  // block's logical result.
  return routineBlock(blockName, line, [fn](host::Args a) {
    return Item::logical(fn(a.size() > 0 ? a[0] : Item(), a.size() > 1 ? a[1] : Item()));
  });
}

bool sourceHandler(const Item&, const Item&) { return readSource(); }

// The separator goes only between pieces: {"A","B"} gives A, separator, B, with nothing at either
// end. No pieces gives an empty line.
std::string statusPieces(std::initializer_list<std::string_view> pieces) {
  std::string line;
  for (std::string_view piece : pieces) {
    if (!line.empty()) line += kStatusBar;
    line += piece;
  }
  return line;
}

// The colour that was in force is captured while the member is initialised, as the screen colour
// is set, and close() restores it.
BrowseScreen::BrowseScreen() : savedColour_(hs::setColor(kScreenColour)) {}

void BrowseScreen::open(std::string_view top, std::string_view status) {
  hs::cls();
  topLine(top);
  savedStatus_ = statusLine(status);
}

Item BrowseScreen::keep(Item context) {
  contexts_.push_back(context);
  return context;
}

void BrowseScreen::close() {
  // closed_ makes the body run once, whether close() is called directly or by the destructor.
  if (closed_) return;
  closed_ = true;
  // An empty saved status, as when open() was never called, skips the restore.
  if (!savedStatus_.empty()) restoreStatusLine(savedStatus_);
  hs::setColor(savedColour_);
  for (const Item& context : contexts_) tw::Context(context).destroy();
}

void drawColumnSeparators() {
  for (int col : kSeparatorCols) {
    hs::dispBox(kSeparatorTop, col, kSeparatorBottom, col, hs::kFrameSingle);
    // At row 4 of each separator column, one character is overwritten with kCross in the active
    // colour.
    hs::fillChar(kSeparatorCross, col, 1, kCross, hs::activeColour());
  }
}

void setHeadingSeparators(const std::vector<BrowseWindow>& windows) {
  for (const BrowseWindow& w : windows) {
    host::classkit::sendWith(w.browse, "_HEADSEP", Item::text(kHeadingSeparator));
  }
}

}  // namespace demo
