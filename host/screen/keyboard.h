// The host's keyboard: the typeahead buffer between the keyboard and the program, INKEY(),
// NEXTKEY(), LASTKEY(), KEYBOARD to stuff keys, and SETKEY() bindings of keys to code blocks
// that the wait states (READ, menus, the editor) run instead of handling the key.  Keys come
// from the installed back end (backend.h) as host key codes (keys.h).
//
// INKEY() does not run key bindings, as the host's does not; a program's own key loop asks
// runKeyBinding() when it wants them.  With SET CANCEL on (the default), Alt-C from the back
// end ends the program.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/item/item.h"

namespace host::screen {

// INKEY(): the next key, or 0 when none is waiting.  Shows the screen first.
int inkey();
// INKEY(seconds): waits up to `seconds` for a key (0: until one comes); 0 when none came.
int inkey(double seconds);
// NEXTKEY(): the key INKEY() would answer next, without taking it; 0 when none is waiting.
int nextKey();
// LASTKEY(): the last key taken by INKEY() or by a wait state.
int lastKey();
// Sets LASTKEY() (readers that take keys their own way).
void setLastKey(int key);

// KEYBOARD text: empties the typeahead buffer and puts the bytes of `keys` into it, each byte
// one key code, as far as the buffer holds (SET TYPEAHEAD).
void keyboard(std::string_view keys);
// Adds key codes at the end of the typeahead buffer (codes beyond a byte too: Alt-X, F2, ...),
// as far as it holds.
void pushKeys(const std::vector<int>& keys);
// CLEAR TYPEAHEAD.
void clearTypeahead();

// SETKEY(key): the block bound to the key, NIL when none.
Item setKey(int key);
// SETKEY(key, block): binds the block (NIL removes the binding); answers the previous binding.
Item setKey(int key, const Item& block);
// Runs the binding of `key` as the wait states do, with the current routine's name and line
// and READVAR(); false when the key has no binding.
bool runKeyBinding(int key);

// READVAR(): the name of the variable a READ or menu is reading, "" outside one.
std::string readVar();
// Sets READVAR() and answers the previous name.
std::string setReadVar(std::string_view name);

namespace detail {
void resetKeyboard();
}  // namespace detail

}  // namespace host::screen
