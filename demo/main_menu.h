// The main menu of the demonstration and what it runs itself: the table sub-menu, the message
// row, the schema viewer with its status routine, and the key handler that begins a
// transaction.  The demonstration screens are called by their host names ("RI", "TRANSACT",
// "MVC", "SALESMENTA", "PARTSTABLE"), as a host program calls a function.
#pragma once

#include <string>
#include <string_view>

namespace demo {

// The file the schema viewer shows (in the current directory).
inline constexpr std::string_view kSchemaSourceFile = "datadict.prg";
// The line at the foot of the main menu.
inline constexpr std::string_view kNoticeLine =
    "Tarnwick 1.1b  -  database library and demonstration program";

// MAINMENU: runs the main menu until the user confirms Exit.
void mainMenu();
// TABLEMENU: 1 for the salesmen table, 2 for the parts table, 0 on Esc.
int tableMenu();
// DISPMSG (text): the text on the message row (23) in "w+/n"; answers "".
std::string dispMsg(std::string_view text);
// VIEWDICT: shows "datadict.prg" in the text viewer (nothing when the file is missing).
void viewDict();
// DEMOUDF (mode, line, column): the viewer's status routine: line, column and time on row 24.
int demoUdf(int mode, int line, int column);
// BEGINTRANS: begins a transaction; answers true (a key handler of the transaction screen).
bool beginTrans();

}  // namespace demo
