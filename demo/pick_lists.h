// The pick-lists that serve as the domains of invoice.sm_code and lineitem.part_no: a value that
// names a row is accepted; otherwise the user picks a row from a small modal browse, whose key
// becomes the value.  The schema's domain blocks call them by their host names ("PARTS",
// "SALESMEN") with (value, x, y).
#pragma once

#include "host/item/item.h"

namespace demo {

// PARTS (value): true when a part has that number; otherwise the parts' descriptions in a list:
// Enter answers {part_no} of the chosen part, Esc false.
host::Item parts(const host::Item& value);
// SALESMEN (value): the same over the salesmen (last and first names), answering {sm_code}.
host::Item salesmen(const host::Item& value);

// BROWSEMODA: the modal key loop of a browse: the cursor off, the browse drawn while no key
// waits, the vertical moves, Enter (true: the current row is chosen) and Esc (false).
bool browseModal(const host::Item& browse);

}  // namespace demo
