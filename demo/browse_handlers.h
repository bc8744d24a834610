// The key handlers of the multi-browser screens (RI, TRANSACT, MVC): add, change and delete the
// focused window's row, commit and roll back a transaction, set a filter through a small dialog,
// and the after-key check of the transaction screen.  Each handler takes the focused window's
// browse object and context and answers false when every window must be redrawn.  BEGINTRANS is
// the main menu's (main_menu.h).
#pragma once

#include <string>

#include "host/item/item.h"

namespace demo {

// INSFUNC: a new row in the record editor (add mode); the window is read again when it was
// stored, else the context's row is loaded again.  Answers true.
bool insFunc(const host::Item& browse, const host::Item& context);
// EDITFUNC: the current row in the record editor (change mode), as INSFUNC.  Answers true.
bool editFunc(const host::Item& browse, const host::Item& context);
// DELFUNC: deletes the current row and reads the window again.  Answers true.
bool delFunc(const host::Item& browse, const host::Item& context);
// COMMIT: commits the transaction in progress and says so; nothing outside one.  Answers true.
bool commitTrans();
// ROLLBACK: rolls the transaction in progress back and says so; nothing outside one.  Answers
// false: the windows show the rows as they are again.
bool rollbackTrans();
// SETFILTER: asks for a filter expression (GETVALUE); a valid one becomes the context's filter
// (answers false: redraw), an invalid or empty one gets an error box (answers true).
bool setFilterFunc(const host::Item& browse, const host::Item& context);
// GETVALUE: the filter dialog; the trimmed text typed, "" after Esc.
std::string getValue();
// TESTTRANS: after every key of the transaction screen: reports a system rollback once (and
// clears it with a commit) and shows " TRANSACTION " on row 0 while one is in progress.
void testTrans();

// The colours of the record editor's fields and box in the multi-browser screens.
inline constexpr std::string_view kEditorFieldColours = "w+/b, n/w";
inline constexpr std::string_view kEditorBoxColour = "bg+/b";

}  // namespace demo
