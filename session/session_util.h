// Small helpers shared by the session's modules and the schema classes: reaching the session's
// variables, sending it messages, reporting library errors through its `error`, the busy
// indicator, and the text forms the session stores (trimmed upper case, padded names,
// directories ending in "\").  Internal to the library; application code uses db.h.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "host/classkit/classkit.h"
#include "host/item/ascii.h"
#include "host/item/item.h"
#include "native/context/object_access.h"
#include "session/db_class.h"
#include "session/db_layout.h"

namespace tw::session {

using host::Item;

// The session's variable at position pos (db_layout.h).
inline Item sv(int pos) { return access::var(db(), pos); }
inline void setSv(int pos, const Item& value) { access::setVar(db(), pos, value); }
inline bool svLogical(int pos) { return access::varLogical(db(), pos); }

// Sends a message to the session and returns the reply.
template <class... A>
Item sendDb(std::string_view message, A&&... a) {
  return host::classkit::sendWith(db(), message, std::forward<A>(a)...);
}

// Reports library error `code` through the session's `error`; details left out are NIL.
// Returns the error handler's answer (true: retry the failed step).
inline Item reportError(int code, const Item& operation = Item(), const Item& fileName = Item(),
                        const Item& args = Item()) {
  return sendDb("ERROR", Item::integer(code), operation, fileName, args);
}

// Evaluates the session's wait block with `on` (true before, false after a long operation).
inline void busy(bool on) {
  Item block = sv(dbv::bWait);
  if (block.isBlock()) block.evalWith(Item::logical(on));
}

// Switches the busy indicator on for the life of a scope, off again on every path out.
class BusyScope {
 public:
  BusyScope() { busy(true); }
  ~BusyScope() { busy(false); }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;
};

// Waits up to one second of the tick clock between two attempts of a refused open, append or
// lock; a key press ends the wait early and is taken from the keyboard.
void waitOneSecond();

// The host's UPPER(), ALLTRIM(), both, and PADR() (host/item/ascii.h).
using host::padRight;
using host::trim;
using host::trimUpper;
using host::upper;
// A directory as the session keeps it: empty, or ending in "\".
std::string withBackslash(std::string_view dir);
// The host's VAL(): leading blanks, a sign, digits and one decimal point; 0 for anything else.
Item numericValue(std::string_view text);

}  // namespace tw::session
