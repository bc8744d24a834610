// The column classes of the data dictionary.  A `column` describes one column of a table (name,
// type, width, decimals, not-null, domain, autoincrement) and registers itself with its table
// when made; it keeps the packed descriptor that the natives read (_TWKCOLDAT) and judges values
// against its domain (`inDomain`).  A `vcolumn` is a virtual column whose value a block computes
// from the context; it is never stored.
//
// Variable positions are layouts.h's (tw::col).  What a cell does with the answer of `inDomain`
// is the cell's; how values are stored is the table's and the session's.
#pragma once

#include <string_view>

#include "host/classkit/classkit.h"

namespace tw::schema {

// The type letters of columns.
inline constexpr char kTypeCharacter = 'C';
inline constexpr char kTypeNumeric = 'N';
inline constexpr char kTypeDate = 'D';
inline constexpr char kTypeLogical = 'L';
inline constexpr char kTypeVariable = 'V';  // any kind of value, stored in a memo field
inline constexpr char kTypeVirtual = 'E';   // computed from an expression, never stored

inline constexpr int kDateWidth = 8;
inline constexpr int kLogicalWidth = 1;
inline constexpr int kAutoIncDefaultWidth = 6;  // an autoincrement column declared without width

// The classes `column` and `vcolumn` (its subclass); built on the first call, also
// host-callable as COLUMN() and VCOLUMN(), which answer the class objects.
host::classkit::ClassHandle columnClass();
host::classkit::ClassHandle vcolumnClass();

}  // namespace tw::schema
