// The demonstration's generic record editor: a paged form built from a context's table, with one
// entry field per editable column, used by the multi-browser screens to add and change rows.
#pragma once

#include <string_view>

#include "host/item/item.h"

namespace demo {

// The editor's modes.
enum class EditMode : int { kAdd = 1, kChange = 2 };

// The fields of one page of the form: the screen's rows (25) halved.
inline constexpr int kFormPageFields = (24 + 1) / 2;

// EDCON: edits the context's current row (in add mode first a new row carrying the parent's
// key) in a box of labelled fields, kFormPageFields to a page; PgUp and PgDn turn the pages
// (round), Ctrl-Enter saves and Esc leaves, each after a confirmation.  Every column is editable
// but the autoincrement ones and those of types V and E.  `fieldColours` are the entry fields'
// colours, `boxColour` the box's.  Answers true when the row was stored (addrec or putrec
// answered true).  A table without an editable column gives no form and answers false.
bool edcon(const host::Item& context, EditMode mode, std::string_view fieldColours,
           std::string_view boxColour);

}  // namespace demo
