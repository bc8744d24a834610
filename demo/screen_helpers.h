// The small screen routines that every screen of the demonstration shares: the nesting wait
// indicator, the top and bottom status lines, the drop shadow, the centred message box with
// buttons and the splitting of its message into lines.  They work on the host's 25 x 80 screen
// and leave the current colour as they found it.  The index progress window and the source
// viewer are in their own files.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace demo {

// WAITMSG: true adds one to the nesting count and, when it becomes 1, shows " WAIT " at row 0,
// column 72 (saving the 8 cells from there to the right edge); false takes one away and, when
// it becomes 0, puts the saved cells back.  A false without a true before it changes nothing.
void waitMsg(bool on);
// The nesting count (0: the indicator is off).
int waitDepth();

// STATUSLINE / TOPLINE: answer the saved contents of row 24 / row 0 (restore them later with
// restoreStatusLine / restoreTopLine); with a text, the row is cleared in "R/W" / "b/w" and the
// text written centred on its trimmed length.
std::string statusLine(std::optional<std::string_view> text = std::nullopt);
std::string topLine(std::optional<std::string_view> text = std::nullopt);
void restoreStatusLine(const std::string& saved);
void restoreTopLine(const std::string& saved);

// SHADOW: darkens the row under the box and the column to its right (dark grey on black).
void shadow(int top, int left, int bottom, int right);

// MSGBOX: a box centred near the middle of the screen with the title on its first row, the
// message's lines under it and the buttons as a light-bar menu on its last but one row; answers
// the number of the chosen button, 0 for Esc.  Empty colours take the defaults: title "gr+/b",
// text "n/w", buttons "n/bg, n/bg*".
int msgBox(std::string_view title, std::string_view message,
           const std::vector<std::string>& buttons, std::string_view titleColour = {},
           std::string_view textColour = {}, std::string_view buttonColour = {});

// PARSEMSG: the trimmed message cut into lines of at most 50 characters by nextLine.
std::vector<std::string> parseMsg(std::string_view message);
// NEXTLINE: takes the next line of at most `width` characters off the front of `text`.  A ";"
// within the first `width` characters ends the line there; else the line breaks at the last
// blank there; a text without either is cut at `width`.  The ";" or blank is dropped.
std::string nextLine(std::string& text, size_t width);

}  // namespace demo
