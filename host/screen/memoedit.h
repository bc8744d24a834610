// The host's text viewer and editor (MEMOEDIT): a text shown in a window of the screen, word
// wrapped at a line length, scrolled up, down, left and right, and, when editing is allowed,
// changed by typing (insert or overwrite as SET INSERT says), Enter, Backspace, Del, Ctrl-Y
// (delete the line) and Ctrl-T (delete the word).  Ctrl-W ends and answers the edited text, Esc
// ends and answers the text as it was given; LASTKEY() tells which.  Key bindings (SETKEY) run
// as in every wait state.
//
// A user function (status routine) is called with (mode, line, column) as the host does: with
// kMeInit at the start until it answers kMeDefault, with kMeIdle whenever every key typed has
// been handled, and with kMeUnkey (kMeUnkeyX once the text changed) for a key the editor does
// not know and for the configurable keys (Ctrl-Y, Ctrl-T, Ctrl-V/Ins, Ctrl-W, Esc),
// whose own action happens only when it answers kMeDefault.  Lines are counted from 1, columns
// from 0, in the wrapped text.
#pragma once

#include "host/item/item.h"
#include "host/screen/screen.h"

namespace host::screen {

enum MemoMode : int { kMeIdle = 0, kMeUnkey = 1, kMeUnkeyX = 2, kMeInit = 3 };
enum MemoAnswer : int {
  kMeDefault = 0,        // the key's own action
  // 1 ... 31: act as if that key code had been typed (23: save and end, 27: abandon, ...)
  kMeIgnore = 32,        // drop the key
  kMeData = 33,          // take the key as text
  kMeToggleWrap = 34,
  kMeToggleScroll = 35,
  kMeWordRight = 100,
  kMeBottomRight = 101,
};

// MEMOEDIT().  `userFunction` is a block, the name of a host function (registered native), NIL
// for none, or false to show the text and return at once.  `lineLength` <= 0 is the window's
// width.  Tabs are shown as blanks to the next multiple of `tabSize`; soft carriage returns
// (byte 141 and a line feed) left by other editors are dropped.  Lines of the answer end in
// CR LF where the text had line ends.
Item memoEdit(const Item& text, int top = 0, int left = 0, int bottom = kMaxRow,
              int right = kMaxCol, bool editMode = true, const Item& userFunction = Item(),
              int lineLength = 0, int tabSize = 4, int bufferRow = 1, int bufferCol = 0,
              int windowRow = 0, int windowCol = 0);

}  // namespace host::screen
