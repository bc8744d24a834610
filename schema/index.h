// The index classes of the data dictionary.  `baseIndex` holds an index definition (its table,
// key columns with descending flags, or a free expression; case sensitivity, uniqueness),
// generates the key expression, turns column values into keys (`format`, the native
// _TWIDX001) and finds the first live record of a key; `ntxIndex` adds what depends on the NTX
// file format: one file per index named path + file name + ".K" + two digits, building it,
// making it the controlling order, logical positions through NTXPOS/NTXREC, and the class-side
// opening (with the check of each file's key expression against the definition) and erasing
// of all indexes of a table.
//
// Variable positions are layouts.h's (tw::idx); the B-tree itself is the driver's (host/rdd).
// Library errors go through the session's `error`: 906 illegal key type, 907 unknown column,
// 908 key expression differs from the file, 914 second primary key (from the table), 941
// columns and expression together, 942 expression index as primary key.
#pragma once

#include <string>
#include <string_view>

#include "host/classkit/classkit.h"
#include "host/item/item.h"

namespace tw::schema {

// Prefix of every generated key expression: deleted records sort after live ones.
inline constexpr std::string_view kLiveKeyPrefix = "IF(DELETED(),'Z','A')+";
// The same with IIF, as other tools write it; accepted when an index file is opened.
inline constexpr std::string_view kLiveKeyPrefixAlt = "IIF(DELETED(),'Z','A')+";
// Index files: path + file name + ".K" + the order number in two digits.
inline constexpr std::string_view kIndexExtension = ".K";
inline constexpr int kIndexNumberDigits = 2;

// The class `baseIndex` (class side: exported class variables BEVAL and NEVERY, copied into
// every new index) and its subclass `ntxIndex` (class methods OPEN, DESTROY, COMPOUND).  Built
// on the first call; also host-callable as BASEINDEX() and NTXINDEX(), which answer the class
// objects.
host::classkit::ClassHandle baseIndexClass();
host::classkit::ClassHandle ntxIndexClass();

// Positions of the class variables on the class side of baseIndex and its subclasses.
namespace idxclass {
enum : int { bEval = 1, nEvery };
}  // namespace idxclass

// The key expression of an index as the protected message `expression` gives it: the live
// marker prefix (the IIF form when `alternative`) followed by the key pieces or the expression.
// A key column of a type that cannot be indexed reports error 906 and adds no piece.
std::string indexExpression(const host::Item& index, bool alternative = false);

// The file of an ntxIndex: path + file name + ".K" + nOrd in two digits.
std::string ntxFileName(const host::Item& index);

}  // namespace tw::schema
