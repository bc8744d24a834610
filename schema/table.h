// The class `table`: the data-dictionary entry of one DBF file.  A table registers with the
// session when declared and owns its columns, indexes, rules and triggers (which register
// themselves with it), and the work area its file is open in: it creates the file from its
// columns, opens it (shared when the session is multi-user, with retries), checks the file's
// structure against the definition, has the session's index class open or build its indexes,
// counts live records and closes again.
//
// Variable positions are layouts.h's (tw::tbl).  Rules, triggers and contexts are other
// classes'; locking a table is the session's lock manager's (`lockTable`/`unlockTable`).
// Library errors go through the session's `error`: 905, 907, 910, 914, 915, 917, 918, 940,
// 944, 945, 948, 956, 957.
#pragma once

#include <string_view>

#include "host/classkit/classkit.h"
#include "host/item/item.h"

namespace tw::schema {

// The last field of a table taking part in transactions: the record control field, type "C",
// width niw + kControlFieldFixed (owner code and signature, then the null indicators).
inline constexpr std::string_view kControlFieldName = "___TWK";
inline constexpr int kControlFieldFixed = 4;
// A variable-length column is stored as a memo field of this width.
inline constexpr int kMemoFieldWidth = 10;
inline constexpr std::string_view kTableExtension = ".DBF";
// Trace tones with "/TWPONG": a table opened, a table closed.
inline constexpr double kOpenTone = 2000;
inline constexpr double kCloseTone = 500;

// The class `table`; built on the first call, also host-callable as TABLE(), which answers the
// class object.
host::classkit::ClassHandle tableClass();

// Adds a message to the table class (for modules that extend the table, such as restructuring).
// REQUIRES: called before the class is built, that is at static initialisation; a later call
// throws std::logic_error.
void registerTableMessage(std::string_view name, host::classkit::Method method,
                          host::classkit::Access access);

// The protected `testStruct` of a table, for code outside the class (tests, tools): true when
// the open file's structure matches the definition.
bool tableMatchesFile(const host::Item& table);

}  // namespace tw::schema
