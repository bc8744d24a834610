// The host's READ: a list of GETs read one after another.  Each GET is read by its own reader
// block when it has one, else by the standard reader, which takes keys and applies them
// (getApplyKey); key bindings (SETKEY) run in place of a key's own meaning.  How a GET is left
// (its exit state) decides which GET comes next: Up and Shift-Tab the previous, Down, Tab and
// Enter the next (Enter on the last ends the READ), Ctrl-Home the first, PgUp, PgDn and Ctrl-W
// end the READ as a write, Esc ends it (SET ESCAPE).  WHEN (preBlock) can skip a GET, VALID
// (postBlock) keep the cursor in it; a date that is not valid keeps it too ("Invalid date" on the
// scoreboard at row 0, column 60, while SET SCOREBOARD is on).
//
// The pieces are the host's own functions, so a custom reader can use them as the standard one
// does.  READs nest (a key binding may run another READ).
#pragma once

#include "host/item/item.h"

namespace host::screen {

// READMODAL(): reads the GETs of `getList` (an array of GET objects), starting with GET
// `start` when it is 1 ... length, else with the first one the WHEN conditions allow.  Answers
// true when any variable was assigned (UPDATED()).
bool readModal(const Item& getList, int start = 0);
// The standard reader.
void getReader(const Item& get);
// Applies one key to a GET the way the standard reader does.
void getApplyKey(const Item& get, int key);
// WHEN: true when the GET may be entered; sets the exit state (kGeWhen when refused).
bool getPreValidate(const Item& get);
// VALID: assigns a changed buffer and answers whether the GET may be left.
bool getPostValidate(const Item& get);
// Runs a key binding for a GET: a changed buffer is assigned first and the buffer reloaded
// after, as the block may change the variable.
void getDoSetKey(const Item& keyBlock, const Item& get);

// GETACTIVE(): the GET being read, NIL outside a READ.
Item getActive();
// READKILL(): when set, the READ ends after the current key (CLEAR GETS in a key binding).
bool readKill();
void setReadKill(bool kill);
// UPDATED(): whether the last READ assigned a variable.
bool updated();
// READINSERT() and READEXIT(): SET INSERT and SET EXIT; the setters answer the old value.
bool readInsert();
bool setReadInsert(bool on);
bool readExit();
bool setReadExit(bool on);

}  // namespace host::screen
