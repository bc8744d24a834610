// Test doubles of the session's lock messages for the single-user tests of this folder, until
// the lock registry is linked: every lock is granted and nothing is counted, as in single-user
// use (exclusive files) nothing else can hold a lock.  The registry's own registrations replace
// these (they are provisional).
#include "session/db_class.h"
#include "session/session_util.h"

namespace {

using tw::session::Access;

void granted(host::Frame& f) { f.retLogical(true); }
void notHeld(host::Frame& f) { f.retLogical(false); }

TW_DB_PROVISIONAL_MESSAGE("lockContext", granted, Access::Exported);
TW_DB_PROVISIONAL_MESSAGE("unLockContext", granted, Access::Exported);
TW_DB_PROVISIONAL_MESSAGE("lockTable", granted, Access::Exported);
TW_DB_PROVISIONAL_MESSAGE("unlockTable", granted, Access::Exported);
TW_DB_PROVISIONAL_MESSAGE("recLocked", notHeld, Access::Exported);
TW_DB_PROVISIONAL_MESSAGE("tabLocked", notHeld, Access::Exported);
TW_DB_PROVISIONAL_MESSAGE("escalated", notHeld, Access::Exported);

}  // namespace
