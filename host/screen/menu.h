// The host's light-bar menu: prompts placed one by one (@ row, col PROMPT text MESSAGE msg) and
// then read together (MENU TO var).  The highlight moves with the arrow keys, Home and End
// (wrapping from last to first when SET WRAP is on); Enter, PgUp or PgDn choose the highlighted
// prompt, the first letter of a prompt chooses it at once, Esc answers 0.  While a prompt is
// highlighted its message shows on the row that SET MESSAGE names (none when 0), centred when
// SET MCENTER is on; the message row is restored when the menu ends.  Key bindings (SETKEY) run
// as in every wait state.
#pragma once

#include <string_view>

#include "host/item/item.h"

namespace host::screen {

// @ row, col PROMPT: shows the prompt in the standard colour and adds it to the pending menu.
// `message` is a text, a block evaluated each time the prompt is highlighted (a text result is
// shown; the block may also draw the message itself and answer ""), or NIL.
void atPrompt(int row, int col, std::string_view prompt, const Item& message = Item());
// MENU TO: runs the menu over the pending prompts (which it consumes) and answers the number
// of the chosen prompt, 0 for Esc or when there are no prompts.  `initial` is the prompt
// highlighted first (the variable's value; 1 when out of range); `varName` is READVAR() while
// the menu runs.  The standard colour shows prompts, the enhanced one the highlight.
int menuTo(int initial = 1, std::string_view varName = {});

}  // namespace host::screen
