// The host's alert box: a message in a framed box in the middle of the screen with a row of
// buttons, read as a small light-bar menu.  It saves what it covers and puts it back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace host::screen {

// Default colours: the box and its text, then the highlighted button.
inline constexpr std::string_view kAlertColours = "W+/R,W+/B";

// ALERT(): shows `message` (";" starts a new line; long lines are broken between words) with
// the buttons `options` ({"Ok"} when empty) and answers the number of the chosen button, 0 for
// Esc.  Left, Right, Tab and Shift-Tab move between the buttons, Enter chooses, the first letter
// of a button chooses it.  `colours` is a colour string: box, then highlighted button.
int alert(std::string_view message, const std::vector<std::string>& options = {},
          std::string_view colours = kAlertColours);

}  // namespace host::screen
