// The record classes of the tables: for each table file name one class (named after the file
// name, superclass OBJECT) with one exported, read-only variable per column, named after the
// column, in column order.  A context makes its `flds` object from the class of its table, so
// that a cell is reached by position or by sending the column's name.  Classes are built on
// first use and kept for the run in a process-wide list; dropping a table forgets its entry.
//
// Host-callable as FIELDS (context) and FDESTROY (file name).
#pragma once

#include <string_view>

#include "host/classkit/classkit.h"
#include "host/item/item.h"

namespace tw::fields {

// The record class of the context's table (its file name trimmed and in upper case), built on
// first use; 0 when the context has no table.
host::classkit::ClassHandle recordClass(const host::Item& context);
// Forgets the class of that file name (trimmed, upper case); the next recordClass builds a new
// one from the table's columns as they are then.
void forget(std::string_view fileName);

}  // namespace tw::fields
