// Helpers shared by the schema classes (table, column, index): reaching the session object by
// its messages, reporting library errors through its `error`, the busy indicator, the
// once-a-second wait of retried opens, the "/TWPONG" trace tones and the text forms that the
// dictionary stores.  They own no state; what the session does with a message is session/'s.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/classkit/classkit.h"
#include "host/item/item.h"
#include "host/item/ascii.h"
#include "host/rdd/area_scope.h"
#include "host/rdd/work_area.h"
#include "session/session_util.h"

namespace tw::schema {

using host::Item;

// ---- the session ---------------------------------------------------------------------------
// The session object (the class object of `db`); valid for the whole run.
Item session();
// Messages to the session, library errors through its `error` and the busy indicator
// (evaluates the session's wait block with true now and with false when the scope ends, on
// every path out): the session's own helpers (session/session_util.h).
using tw::session::BusyScope;
using tw::session::reportError;
using tw::session::sendDb;
// A session variable read by its message ("PATH", "MULTIUSER", ...).
inline bool dbFlag(std::string_view variable) { return sendDb(variable).asLogical(); }
// The session's index class object; the ntxIndex class when the session names none.
Item indexClass();

// Waits up to one second between two attempts of a refused open or append (session_util.h).
using tw::session::waitOneSecond;

// A tone when the program was started with "/TWPONG" (audible trace of opens and closes).
void pong(double frequency);

// ---- work areas -------------------------------------------------------------------------------
// The work area of an open table object (its `area`), nullptr when the table is not open.  The
// pointer stays valid until the table is closed.
host::rdd::WorkArea* workAreaOf(const Item& table);

// Scopes that put a work area's order and record, and the hiding of deleted records, back.
using host::rdd::DeletedShown;
using host::rdd::SavedPosition;

// Takes the work area's filter off for the life of a scope and puts it back on every path out,
// for work that must see every record whichever context is current (counts, positions, the
// record that holds a key).  REQUIRES: the area stays open for the life of the scope.
class FilterSuspended {
 public:
  explicit FilterSuspended(host::rdd::WorkArea& area);
  ~FilterSuspended();
  FilterSuspended(const FilterSuspended&) = delete;
  FilterSuspended& operator=(const FilterSuspended&) = delete;

 private:
  host::rdd::WorkArea& area_;
  Item block_;        // the filter taken off, NIL when there was none
  std::string text_;  // its text
};

// Sets the hiding of deleted records for the life of a scope and restores the setting on every
// path out.
class DeletedHidden {
 public:
  explicit DeletedHidden(bool hide);
  ~DeletedHidden();
  DeletedHidden(const DeletedHidden&) = delete;
  DeletedHidden& operator=(const DeletedHidden&) = delete;

 private:
  bool hidden_;  // the setting before the scope
};

// ---- blocks -----------------------------------------------------------------------------------
// A code block whose function reads the items it keeps alive from `captured` (passed to it on
// every evaluation) rather than holding them itself, so that the cycle collector sees them: a
// block may then refer to the object that holds it and still be collected with it.
using CapturingFn = std::function<Item(const std::vector<Item>& captured, host::Args args)>;
Item capturingBlock(std::vector<Item> captured, CapturingFn fn);

// ---- text forms ------------------------------------------------------------------------------
using host::trim;       // ALLTRIM()
using host::trimUpper;  // ALLTRIM() and UPPER()
using host::upper;      // UPPER(): ASCII a-z only
// An item's text trimmed in upper case; "" for another kind.
inline std::string trimUpper(const Item& v) { return trimUpper(v.str()); }

// ---- arrays -----------------------------------------------------------------------------------
// A new array of texts.
Item textArray(std::initializer_list<std::string_view> texts);
// The 16-bit little-endian word of n, as the field maps keep it.
std::string word16(uint16_t n);

}  // namespace tw::schema
