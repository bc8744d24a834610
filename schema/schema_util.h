// Helpers shared by the schema classes (table, column, index): reaching the session object by
// its messages, reporting library errors through its `error`, the busy indicator, the
// once-a-second wait of retried opens, the "/TWPONG" trace tones and the text forms that the
// dictionary stores.  They own no state; what the session does with a message is session/'s.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/classkit/classkit.h"
#include "host/item/item.h"
#include "host/rdd/work_area.h"

namespace tw::schema {

using host::Item;

// ---- the session ---------------------------------------------------------------------------
// The session object (the class object of `db`); valid for the whole run.
Item session();
// Sends a message to the session and returns its reply.
template <class... A>
Item sendDb(std::string_view message, A&&... a) {
  return host::classkit::sendWith(session(), message, std::forward<A>(a)...);
}
// A session variable read by its message ("PATH", "MULTIUSER", ...).
inline bool dbFlag(std::string_view variable) { return sendDb(variable).asLogical(); }
// Reports library error `code` through the session's `error`; NIL for a detail not given.
// Returns the error handler's answer (true: try the failed step again).
Item reportError(int code, const Item& operation = Item(), const Item& fileName = Item(),
                 const Item& args = Item());
// The session's index class object; the ntxIndex class when the session names none.
Item indexClass();

// Evaluates the session's wait block with true now and with false when the scope ends, on every
// path out (also when an error handler leaves with BREAK).
class BusyScope {
 public:
  BusyScope();
  ~BusyScope();
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;
};

// Waits up to one second of the tick clock between two attempts of a refused open or append.
// (A key press is meant to end the wait early; the host has no keyboard buffer yet.)
void waitOneSecond();

// A tone when the program was started with "/TWPONG" (audible trace of opens and closes).
void pong(double frequency);

// ---- work areas -------------------------------------------------------------------------------
// The work area of an open table object (its `area`), nullptr when the table is not open.  The
// pointer stays valid until the table is closed.
host::rdd::WorkArea* workAreaOf(const Item& table);

// Remembers a work area's controlling order and record and puts both back when the scope ends,
// on every path out.  REQUIRES: the area stays open for the life of the scope.
class SavedPosition {
 public:
  explicit SavedPosition(host::rdd::WorkArea& area)
      : area_(area), order_(area.order()), recNo_(area.recNo()) {}
  ~SavedPosition();
  SavedPosition(const SavedPosition&) = delete;
  SavedPosition& operator=(const SavedPosition&) = delete;

 private:
  host::rdd::WorkArea& area_;
  int order_;
  uint32_t recNo_;
};

// Shows deleted records for the life of a scope and restores the setting on every path out.
class DeletedShown {
 public:
  DeletedShown();
  ~DeletedShown();
  DeletedShown(const DeletedShown&) = delete;
  DeletedShown& operator=(const DeletedShown&) = delete;

 private:
  bool hidden_;  // the setting before the scope
};

// ---- text forms ------------------------------------------------------------------------------
std::string upper(std::string_view s);  // ASCII a-z only, as the host's UPPER()
std::string trim(std::string_view s);   // blanks removed at both ends (ALLTRIM())
inline std::string trimUpper(std::string_view s) { return upper(trim(s)); }
// An item's text trimmed in upper case; "" for another kind.
inline std::string trimUpper(const Item& v) { return trimUpper(v.str()); }

// ---- arrays -----------------------------------------------------------------------------------
// A new array of texts.
Item textArray(std::initializer_list<std::string_view> texts);
// The 16-bit little-endian word of n, as the field maps keep it.
std::string word16(uint16_t n);

}  // namespace tw::schema
