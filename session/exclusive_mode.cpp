// Exclusive database mode over the users table (see exclusive_mode.h).
#include "session/exclusive_mode.h"

#include "host/classkit/natives.h"
#include "host/rdd/area_scope.h"
#include "native/locks/process_flags.h"
#include "session/session_util.h"
#include "session/users_table.h"

namespace tw::session {
namespace {

bool exclusive = false;  // this process holds the database exclusively

bool loggedOn() { return !sv(dbv::userID).isNil(); }

uint32_t userRow() { return static_cast<uint32_t>(access::varInt(db(), dbv::id)); }

// A live row of the users table says that its user's transaction is in progress.  The record
// pointer is put back.
bool anyTransactionInProgress(host::rdd::WorkArea& users) {
  const uint32_t saved = users.recNo();
  const uint32_t count = users.lastRec();
  bool found = false;
  for (uint32_t r = 1; r <= count && !found; ++r) {
    users.goTo(r);
    found = !users.deleted() && users.getField(users::kFieldInTx).asLogical();
  }
  users.goTo(saved);
  return found;
}

}  // namespace

bool goExclusive() {
  if (!loggedOn() || exclusive) return false;
  host::rdd::WorkArea* users = users::area();
  if (!users) return false;
  host::rdd::AreaScope selectUsers(users->number());
  if (!locks::setProcessFlag()) return false;
  if (!anyTransactionInProgress(*users)) {
    users->unlockRecord(userRow());
    // Every other logged-on user holds its row's lock, which the file lock covers.
    if (users->lockFile()) {
      exclusive = true;
      return true;
    }
    users->lockRecord(userRow(), true);
  }
  locks::clearProcessFlag();
  return false;
}

bool goNormal() {
  if (!loggedOn() || !exclusive) return false;
  host::rdd::WorkArea* users = users::area();
  if (!users) return false;
  host::rdd::AreaScope selectUsers(users->number());
  users->unlockAll();
  if (!users->lockRecord(userRow(), true)) return false;
  locks::clearProcessFlag();
  exclusive = false;
  return true;
}

bool exclusiveMode() { return exclusive; }

void forgetExclusiveMode() { exclusive = false; }

namespace {

void twgoexcl(host::Frame& f) { f.retLogical(goExclusive()); }
void twgonorm(host::Frame& f) { f.retLogical(goNormal()); }

}  // namespace

TW_NATIVE("_TWGOEXCL", twgoexcl);
TW_NATIVE("_TWGONORM", twgonorm);

}  // namespace tw::session
