// The table's maintenance of its file as a whole: `alter` (rebuild the file to the current
// definition, keeping the data), `pack` (drop deleted records) and `grab` (define the columns
// from an existing file).  They are messages of the table class, registered from this module.
// `alter` and `pack` run in exclusive database mode (session/exclusive_mode.h); the copy they
// make replaces the table's files through the crash-safe swap of table_swap.h, so that an error
// or a crash at any moment leaves the whole old table or the whole new one, and the next open
// finishes or drops whatever a crash left unfinished (recoverBeforeOpen()).
#pragma once

#include <string>
#include <string_view>

#include "host/item/item.h"

namespace tw::schema::restructure {

// Aliases of the work areas while a copy runs and while a file's structure is read.
inline constexpr std::string_view kSourceAlias = "__SRC__";
inline constexpr std::string_view kTargetAlias = "__TRG__";
inline constexpr std::string_view kGrabAlias = "__GRB__";

// The memo file extension of a database driver (".DBV", ".SMT", ".FPT" or ".DBT"); packing
// does not know the driver "SIXNSX" and takes ".DBT" for it.
std::string memoExtension(std::string_view driver, bool forPack = false);

// Called by the table's `open` before it touches the file: finishes or drops an alter or pack
// that a crash left unfinished in the table's directory.  While another process is doing so the
// open waits (once a second, the session's time-out); a refusal is error 910, retried while
// the error handler answers true.  True when the directory is in order.
bool recoverBeforeOpen(const host::Item& table);

}  // namespace tw::schema::restructure
