// The engine of the demonstration's multi-browser screens (RI, TRANSACT, MVC): several browse
// windows over related contexts on one screen, driven by one keyboard loop.  The focused window
// takes the navigation keys; other keys go to the handlers the screen registered beforehand;
// while the keyboard is idle every window is drawn in the background, and a window whose context
// was invalidated by its parent's move is read again.  Also the help panel that a screen shows
// when it opens, with the help text of the "demoinfo" table.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/item/item.h"

namespace demo {

// The frame of the focused window's border, and of the maintenance and help boxes: a solid block
// frame with a blank fill.
inline constexpr std::string_view kBlockFrame = "\xDB\xDF\xDB\xDB\xDB\xDC\xDB\xDB";
inline constexpr std::string_view kBlockFrameFilled = "\xDB\xDF\xDB\xDB\xDB\xDC\xDB\xDB ";

// One window of a multi-browser screen: the browse object (the context's `browser`) and the
// context it shows.
struct BrowseWindow {
  host::Item browse;
  host::Item context;
};

// The browse message (UP, PAGEDOWN, PANLEFT, ...) of a navigation key, nullptr for other keys.
// The demonstration's key loops take different sets of them: the pick-lists only the vertical
// moves, the maintenance browsers also Left and Right, the multi-browser screens also the pans.
enum class BrowseMoves { kVertical, kVerticalAndColumns, kAll };
const char* browseMove(int key, BrowseMoves moves);

// POSTKEYHAN: registers a handler for a key when `key` is a number and `block` a block; anything
// else is ignored.  The block is evaluated with (browse, context) of the focused window and
// answers false to have every window redrawn.
void postKeyHandler(const host::Item& key, const host::Item& block);
// The number of handlers registered now (MULTIBROWS empties the list when it returns).
size_t keyHandlerCount();

// MULTIBROWS: runs the screen's key loop until Esc.  `captions` empty: each window is captioned
// with the description of its context's table.  `colours`: the focused window's colour and the
// others', separated by a comma.  `afterKey` (a block, or NIL) is evaluated after every key but
// Esc.  The handlers registered before the call are consumed: the list is empty afterwards.
void multiBrowse(const std::vector<BrowseWindow>& windows,
                 const std::vector<std::string>& captions, std::string_view colours,
                 bool borders = true, const host::Item& afterKey = host::Item());

// PARSECOLOR: the colour text split at commas into trimmed parts.
std::vector<std::string> parseColour(std::string_view colours);

// MULTISTABI: background stabilisation starting with the focused window (from 0): one step at a
// time while no key is waiting, moving on to the next window when one is stable, until the cycle
// is back at the focus.  A window reached whose context is invalid is refreshed first.
void multiStabilize(const std::vector<BrowseWindow>& windows, size_t focus);

// INFO: the help panel of the screen `name` (empty: the routine three call levels up) from the
// table "info", shown in the text viewer; nothing when the table has no text for that screen.
void info(std::string_view name = {});

}  // namespace demo
