// The host's settings that belong to the screen and the keyboard, read and changed through SET()
// by their numbers: insert mode, the READ and menu options, the message row, the scoreboard,
// the typeahead size.  Settings of other layers (SET EXACT, SET DELETED, ...) are theirs.
#pragma once

#include "host/item/item.h"

namespace host::screen {

enum SetId : int {
  kSetCancel = 12,      // logical: Alt-C from the keyboard ends the program (default true)
  kSetTypeahead = 14,   // number: keys the typeahead buffer holds (default 50)
  kSetColor = 15,       // text: the colour string (as SETCOLOR())
  kSetCursor = 16,      // logical: the cursor shown (as SETCURSOR() 1 or 0)
  kSetBell = 26,        // logical: a bell when an entry field is typed full (default false)
  kSetConfirm = 27,     // logical: a full entry field waits for Enter (default false)
  kSetEscape = 28,      // logical: Esc leaves a READ (default true)
  kSetInsert = 29,      // logical: insert mode of entry fields and the editor (default false)
  kSetExit = 30,        // logical: Up on the first and Down on the last field leave a READ
  kSetIntensity = 31,   // logical: entry fields use the enhanced/unselected colours (default true)
  kSetScoreboard = 32,  // logical: READ shows "Ins" and "Invalid date" on row 0 (default true)
  kSetDelimiters = 33,  // logical: entry fields are shown between delimiters (default false)
  kSetDelimChars = 34,  // text: the two delimiters (default "::")
  kSetWrap = 35,        // logical: menus wrap from the last prompt to the first (default false)
  kSetMessage = 36,     // number: the row of menu messages, 0 for none (default 0)
  kSetMCenter = 37,     // logical: menu messages are centred (default false)
};

// SET(id): the setting's value; NIL for a number this layer does not keep.
Item set(int id);
// SET(id, value): changes the setting and answers the previous value.  A value of the wrong
// kind is ignored.
Item set(int id, const Item& value);

// Typed reads for the screen layer itself.
bool settingOn(int id);
int settingNumber(int id);

namespace detail {
void resetSettings();
}  // namespace detail

}  // namespace host::screen
