// The program's entry and outer loop: the screen prepared, the schema declared, the demo user
// logged on (typed in by itself unless the command line holds /NOAUTOLOG), the database opened,
// the main menu run until the user leaves, the database closed.  The main menu and the
// routines it calls directly are main_menu.h's.
#pragma once

#include <string_view>

#include "host/item/item.h"

namespace demo {

// The command-line switch that turns the automatic log-on off.
inline constexpr std::string_view kNoAutoLogSwitch = "/NOAUTOLOG";

// MAIN.  Answers whether a user logged on (false: two failed attempts or Esc, and the program
// ends after the banner without opening the database).
bool demoMain();
// BANNER: the title block on rows 0-5.
void banner();
// PASSWORD: the log-on dialog; true when a user is logged on.
bool password();
// True when the last log-on dialog gave up because the user ID and password were refused (not
// because the user pressed Esc).
bool logOnRefused();
// DEMOREADER (get): types the auto-typing script into the field, a character every 0.2
// seconds, and leaves it as by Enter once the script is used up.
void demoReader(const host::Item& get);

// The auto-typing script as it stands (user ID, carriage return, password; consumed from the
// front).  restartAutoTyping fills it again from the demo user's settings, as at program start.
const std::string& autoTypingScript();
void restartAutoTyping();

}  // namespace demo
