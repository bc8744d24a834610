// Stand-ins for the transaction messages `tx`, `rollback` and `s_rollback`, which opening,
// closing and the error interceptor already send by name.  The transaction engine comes with
// the record write path; its registrations of these messages replace the ones here.  Until
// then no write is ever logged, so ending a transaction only has to put the state back: the
// log emptied, the user's F5 cleared, inProcess false and the native layer told.  Nothing is
// replayed, because nothing can have been written.
#include "native/log/log_file_set.h"
#include "session/error_table.h"
#include "session/log_module.h"
#include "session/session_util.h"
#include "session/users_table.h"

namespace tw::session {
namespace {

// tx: a transaction is in progress or a system rollback waits to be acknowledged.
void tx(host::Frame& f) {
  f.retLogical(svLogical(dbv::inProcess) || svLogical(dbv::sysRollback));
}

// s_rollback (row): ends the transaction without replaying (see above).
void sRollback(host::Frame& f) {
  f.ret(f.receiver());
  if (!svLogical(dbv::inProcess)) return;
  BusyScope busyWhileRollingBack;
  txlog::zapLog();
  if (users::area() && !sv(dbv::id).isNil())
    users::writeInTransaction(static_cast<uint32_t>(access::varInt(db(), dbv::id)), false);
  setSv(dbv::aSavePoints, Item::array(0));
  setSv(dbv::inProcess, Item::logical(false));
  logio::setInTransaction(false);
}

// rollback (savepoint name): an unknown savepoint reports 924; otherwise the transaction ends.
void rollback(host::Frame& f) {
  f.ret(f.receiver());
  std::string name = trimUpper(f.text(1));
  if (!name.empty()) {
    reportError(err::kNoSavepoint, Item::text(name));  // there are no savepoints yet
    return;
  }
  sendDb("S_ROLLBACK");
  setSv(dbv::sysRollback, Item::logical(false));
  setSv(dbv::oImplicit, Item());
  Item pending = sv(dbv::aToDestroy);
  setSv(dbv::aToDestroy, Item::array(0));
  for (size_t i = 1; i <= pending.length(); ++i) host::classkit::send(pending.get(i), "DESTROY");
}

}  // namespace

TW_DB_PROVISIONAL_MESSAGE("tx", tx, Access::Exported);
TW_DB_PROVISIONAL_MESSAGE("rollback", rollback, Access::Exported);
TW_DB_PROVISIONAL_MESSAGE("s_rollback", sRollback, Access::Hidden);

}  // namespace tw::session
