// MULTIBROWS and its parts (POSTKEYHAN, PARSECOLOR, DRAWCAPTIO, DRAWBORDER, DISPLAYALL,
// MULTISTABI) and the help panel INFO.
#include "demo/multi_browse.h"

#include <utility>

#include "demo/routine.h"
#include "demo/screen_helpers.h"
#include "host/classkit/classkit.h"
#include "host/error/error.h"
#include "host/item/ascii.h"
#include "host/screen/keyboard.h"
#include "host/screen/keys.h"
#include "host/screen/memoedit.h"
#include "host/screen/screen.h"
#include "schema/context_facade.h"
#include "session/db.h"

namespace demo {
namespace {

namespace hs = host::screen;
namespace keys = host::screen::key;
using host::Item;
using host::classkit::send;

// ---- the key handlers ------------------------------------------------------------------------

struct KeyHandler {
  int key;
  Item block;
};
std::vector<KeyHandler>& keyHandlers() {
  static std::vector<KeyHandler> handlers;
  return handlers;
}

// ---- the window layout -----------------------------------------------------------------------

struct WindowRect {
  int top, left, bottom, right;
};
WindowRect rectOf(const Item& browse) {
  return {send(browse, "NTOP").asInt(), send(browse, "NLEFT").asInt(),
          send(browse, "NBOTTOM").asInt(), send(browse, "NRIGHT").asInt()};
}

// Captions sit two rows above a window's first row; a border encloses the caption row.
constexpr int kCaptionAbove = 2;
constexpr int kBorderAbove = 3;
constexpr std::string_view kBorderColour = "w+/bg";

// The colour of window i: the first of the colours for the focused window, the second (or the
// first, when only one was given) for the others.
std::string windowColour(const std::vector<std::string>& colours, size_t i, size_t focus) {
  if (colours.empty()) return {};
  if (i == focus || colours.size() < 2) return colours[0];
  return colours[1];
}

// DRAWCAPTIO: each window's caption centred over it, in its colour, which stays the current
// colour afterwards.
void drawCaptions(const std::vector<BrowseWindow>& windows, const std::vector<std::string>& captions,
                  const std::vector<std::string>& colours, size_t focus) {
  DEMO_ROUTINE("DRAWCAPTIO");
  for (size_t i = 0; i < windows.size(); ++i) {
    const WindowRect r = rectOf(windows[i].browse);
    std::string caption;
    if (i < captions.size()) {
      caption = captions[i];
    } else {
      caption = tw::Context(windows[i].context).table().get("desc").textCopy();
    }
    hs::setColor(windowColour(colours, i, focus));
    hs::say(r.top - kCaptionAbove, r.left,
            host::padCentre(caption, static_cast<size_t>(r.right - r.left + 1)));
  }
}

// DRAWBORDER: a frame around each window and its caption, the focused one solid.
void drawBorders(const std::vector<BrowseWindow>& windows, size_t focus) {
  DEMO_ROUTINE("DRAWBORDER");
  for (size_t i = 0; i < windows.size(); ++i) {
    const WindowRect r = rectOf(windows[i].browse);
    hs::dispBox(r.top - kBorderAbove, r.left - 1, r.bottom + 1, r.right + 1,
                i == focus ? kBlockFrame : hs::kFrameSingle, kBorderColour);
  }
}

// DISPLAYALL: every window read again and drawn completely, shown at once.
void displayAll(const std::vector<BrowseWindow>& windows) {
  DEMO_ROUTINE("DISPLAYALL");
  hs::dispBegin();
  for (const BrowseWindow& w : windows) {
    send(w.browse, "REFRESHALL");
    send(w.browse, "FORCESTABLE");
  }
  hs::dispEnd();
}

// The help panel's context on the table "info": made on first use, and again when the session
// now holds another table under that alias (a database opened anew).
struct HelpPanel {
  Item context;
  Item table;
};
HelpPanel& helpPanel() {
  static HelpPanel panel;
  return panel;
}

constexpr std::string_view kHelpAlias = "info";
constexpr std::string_view kHelpTextColumn = "text";
constexpr std::string_view kHelpColour = "g+/b";
constexpr std::string_view kHelpTextColour = "bg+/b";
constexpr std::string_view kHelpStatus =
    " Use \x18\x19 and PgUp/PgDn to scroll, press ESC to exit. ";
constexpr WindowRect kHelpSaved{4, 7, 18, 73};
constexpr WindowRect kHelpBox{4, 7, 17, 72};
constexpr WindowRect kHelpText{5, 9, 16, 70};

// How many routines up the screen is whose help INFO shows when no name is given.
constexpr int kCallerLevels = 3;

}  // namespace

void postKeyHandler(const Item& key, const Item& block) {
  DEMO_ROUTINE("POSTKEYHAN");
  if (!key.isNumeric() || !block.isBlock()) return;
  keyHandlers().push_back({key.asInt(), block});
}

const char* browseMove(int key, BrowseMoves moves) {
  switch (key) {
    case keys::kUp: return "UP";
    case keys::kDown: return "DOWN";
    case keys::kPgUp: return "PAGEUP";
    case keys::kPgDn: return "PAGEDOWN";
    case keys::kCtrlPgUp: return "GOTOP";
    case keys::kCtrlPgDn: return "GOBOTTOM";
    default: break;
  }
  if (moves == BrowseMoves::kVertical) return nullptr;
  switch (key) {
    case keys::kLeft: return "LEFT";
    case keys::kRight: return "RIGHT";
    default: break;
  }
  if (moves == BrowseMoves::kVerticalAndColumns) return nullptr;
  switch (key) {
    case keys::kCtrlLeft: return "PANLEFT";
    case keys::kCtrlRight: return "PANRIGHT";
    default: return nullptr;
  }
}

size_t keyHandlerCount() { return keyHandlers().size(); }

std::vector<std::string> parseColour(std::string_view colours) {
  DEMO_ROUTINE("PARSECOLOR");
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t comma = colours.find(',', start);
    parts.push_back(host::trim(colours.substr(start, comma - start)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return parts;
}

void multiStabilize(const std::vector<BrowseWindow>& windows, size_t focus) {
  DEMO_ROUTINE("MULTISTABI");
  if (windows.empty()) return;
  size_t w = focus;
  while (hs::nextKey() == 0) {
    if (!send(windows[w].browse, "STABILIZE").asLogical()) continue;
    w = (w + 1) % windows.size();
    if (w == focus) break;
    if (send(windows[w].context, "LINVALID").asLogical()) send(windows[w].browse, "REFRESHALL");
  }
}

void multiBrowse(const std::vector<BrowseWindow>& windows,
                 const std::vector<std::string>& captions, std::string_view colours,
                 bool borders, const Item& afterKey) {
  DEMO_ROUTINE("MULTIBROWS");
  // The handlers belong to this screen only, however the loop is left.
  struct HandlersCleared {
    ~HandlersCleared() { keyHandlers().clear(); }
  } handlersCleared;
  if (windows.empty()) return;
  size_t focus = 0;
  const std::vector<std::string> colourParts = parseColour(colours);
  auto drawFrames = [&] {
    drawCaptions(windows, captions, colourParts, focus);
    if (borders) drawBorders(windows, focus);
  };
  drawFrames();
  displayAll(windows);
  info(host::error::procName(1));

  while (true) {
    DEMO_LINE();
    const int key = hs::inkey(0);
    if (hs::runKeyBinding(key)) continue;
    if (key == keys::kEsc) break;
    const BrowseWindow& current = windows[focus];
    if (const char* message = browseMove(key, BrowseMoves::kAll)) {
      send(current.browse, message);
    } else if (key == keys::kTab) {
      focus = (focus + 1) % windows.size();
      drawFrames();
    } else if (key == keys::kShiftTab) {
      focus = (focus + windows.size() - 1) % windows.size();
      drawFrames();
    } else {
      for (const KeyHandler& handler : keyHandlers()) {
        if (handler.key != key) continue;
        // A copy: the block may register or clear handlers.
        const Item block = handler.block;
        // The handler works on the row the window shows as current: moves typed ahead are
        // finished first, so that the context is on that row.
        send(current.browse, "FORCESTABLE");
        const Item answer = block.evalWith(current.browse, current.context);
        if (answer.isLogical() && !answer.asLogical()) displayAll(windows);
        break;
      }
    }
    multiStabilize(windows, focus);
    if (afterKey.isBlock()) afterKey.eval();
  }
}

void info(std::string_view name) {
  DEMO_ROUTINE("INFO");
  const std::string screen =
      name.empty() ? host::error::procName(kCallerLevels) : std::string(name);
  HelpPanel& panel = helpPanel();
  const Item table = tw::Db().table(kHelpAlias);
  if (!table.isObject()) return;
  if (!panel.context.isObject() || !panel.table.sameRef(table)) {
    // A context of a database that is no longer open is only let go: destroying it would
    // unregister it from the session that holds the new one.
    tw::Context context = tw::Context::open(tw::Table(table));
    context.childOf(tw::Context(Item()), {});
    panel = {context.object(), table};
  }
  tw::Context context(panel.context);
  if (!context.seek(Item::arrayOf({Item::text(screen)}))) return;

  const std::string savedRegion =
      hs::saveScreen(kHelpSaved.top, kHelpSaved.left, kHelpSaved.bottom, kHelpSaved.right);
  const std::string savedColour = hs::setColor(kHelpColour);
  const std::string savedStatus = statusLine(kHelpStatus);
  hs::dispBegin();
  hs::clearRegion(kHelpBox.top, kHelpBox.left, kHelpBox.bottom, kHelpBox.right);
  hs::dispBox(kHelpBox.top, kHelpBox.left, kHelpBox.bottom, kHelpBox.right, kBlockFrameFilled);
  shadow(kHelpBox.top, kHelpBox.left, kHelpBox.bottom, kHelpBox.right);
  hs::dispEnd();
  hs::setColor(kHelpTextColour);
  hs::memoEdit(context.value(kHelpTextColumn), kHelpText.top, kHelpText.left, kHelpText.bottom,
               kHelpText.right, false);
  restoreStatusLine(savedStatus);
  hs::restScreen(kHelpSaved.top, kHelpSaved.left, kHelpSaved.bottom, kHelpSaved.right,
                 savedRegion);
  hs::setColor(savedColour);
}

}  // namespace demo
