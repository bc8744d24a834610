// The "Table Maintenance" screens of the main menu's table sub-menu: a browse over the parts or
// the salesmen in a box, with rows added, changed and deleted in place on the line above the
// browse (and, for a salesman, the comments in a small text editor).
#pragma once

#include "host/item/item.h"

namespace demo {

// What an in-line editor is asked to do.
enum class RowEdit : int { kAdd = 1, kChange = 2, kDelete = 3 };

// PARTSTABLE and SALESMENTA: the maintenance browsers of the parts and of the salesmen.
void partsTable();
void salesmenTable();

// BROWSEKEYS: the maintenance browsers' key loop.  `edit` is evaluated with (context, browse,
// mode) and answers false when the user left it with Esc.  Ins adds (also at once when the
// context is empty; an add left with Esc on an empty context ends the loop), Enter changes, Del
// deletes (ending the loop when the context becomes empty), Esc ends.
void browseKeys(const host::Item& context, const host::Item& browse, const host::Item& edit);

// EDITPART and EDITSALES: the in-line editors of a part and of a salesman; true unless Esc.
bool editPart(const host::Item& context, const host::Item& browse, RowEdit mode);
bool editSales(const host::Item& context, const host::Item& browse, RowEdit mode);

// VLFBROWSEC: the browse column of column `column` of the context's table: a V column shows "Y"
// when the row's cell holds a value and "N" when it is null; others their value.  The heading is
// the column's description; the cells use the browse's colour pairs 3 and 4.
host::Item vlfBrowseColumn(const host::Item& context, int column);

}  // namespace demo
