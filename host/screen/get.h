// The host's entry field, the GET object: a variable reached through a get/set block, shown at a
// row and column with a picture and two colours (unselected, selected), and edited in a buffer
// while it has the focus.  Its instance variables and messages are the host's (class "GET");
// the READ loop that drives GETs is getsys.h, the editing rules are picture.h.
//
// Positions of the instance variables are the constants below; C++ code and messages share
// them.  `pos` is 1-based as the host shows it.  A GET without the focus has a NIL buffer.
#pragma once

#include <string_view>

#include "host/classkit/classkit.h"
#include "host/item/item.h"

namespace host::screen {

// Exit states of a GET (how the user left it).
enum GetExit : int {
  kGeNoExit = 0,
  kGeUp = 1,
  kGeDown = 2,
  kGeTop = 3,
  kGeBottom = 4,
  kGeEnter = 5,
  kGeWrite = 6,
  kGeEscape = 7,
  kGeWhen = 8,  // the WHEN condition refused the field
};

namespace getv {
enum : int {
  block = 1,   // the get/set block of the variable
  buffer,      // the edit buffer while focused, else NIL
  cargo,
  changed,     // the buffer was edited since the focus came
  clear,       // the next typed character clears the buffer first
  col,
  colorSpec,   // "unselected, selected"
  decPos,      // position of the decimal point in the buffer (0 when none)
  exitState,
  hasFocus,
  minus,       // a minus sign was typed into a number
  name,
  original,    // the value when the focus came
  picture,
  pos,         // cursor position in the buffer, from 1
  postBlock,   // VALID
  preBlock,    // WHEN
  reader,      // a block that reads the GET instead of the standard reader
  rejected,    // the last character typed was refused
  row,
  subScript,
  type,        // "C", "N", "D" or "L" while focused
  typeOut,     // the cursor left the buffer (typed full, or nothing editable)
  editTemplate,  // hidden: the template the buffer was made with
  scrollOffset,  // hidden: first buffer position shown (@S)
  hideText,      // hidden: show each non-blank character as "*" (a password)
};
}  // namespace getv

// The class GET, built on first use.
host::classkit::ClassHandle getClass();

// GETNEW(): a GET at row, col over `block` (called without an argument it answers the value,
// with one it assigns it).  `colour` empty: the unselected and enhanced colours of SETCOLOR()
// (the standard colour for both while SET INTENSITY is off).
Item getNew(int row, int col, const Item& block, std::string_view name,
            std::string_view picture = {}, std::string_view colour = {});
// @ row, col GET: getNew(), shown at once, appended to `getList` (an array).
Item atGet(const Item& getList, int row, int col, const Item& block, std::string_view name,
           std::string_view picture = {}, std::string_view colour = {});
// Makes the GET show every non-blank character of its text as "*" (an entry field for a
// password); editing is unchanged.
void setHideText(const Item& get, bool hide);

// A get/set block over element `index` (from 1) of `array`: a variable for a GET that lives as
// long as the array.
Item elementBlock(const Item& array, size_t index);

}  // namespace host::screen
