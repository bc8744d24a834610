// The session's transactions: messages `begin`, `save`, `commit`, `rollback`, `tx`, `cleanUp`
// and the hidden `s_rollback`, `relinquish` and `clearXLocks`, and the recovery of a transaction
// left behind (at `open`, and by `cleanUp` for another user).
//
// A transaction is the rows of the user's log (log_module.h): one per write, with the record's
// before- and after-image.  Rolling back replays the rows backwards through the write path
// (`update` with inRollback set) and writes the before-images back; ending a transaction clears
// the owner stamps of the records it wrote, empties the log, gives back the locks taken inside
// it and clears the user's F5 flag.
//
// What keeps a crash from leaving half a transaction:
//  - a write's log row reaches the files (and with alwaysCommit the disk) before the table does
//    (the write path calls txlog::writeAhead), and F5 is on disk before the first write;
//  - `commit` writes a commit mark into the log, forced to disk, before the first owner stamp
//    is cleared: a recovery that finds the mark finishes the commit instead of undoing what the
//    crash left of it;
//  - a rollback, and a recovery, can be replayed again from the start: restoring a row twice
//    writes the same before-image; rows are only taken out of the log once their records are
//    restored and released;
//  - a recovery reads the whole log first and refuses one it cannot replay whole, mends damaged
//    indexes before it changes a record, and puts the index entries of the records it restored
//    right afterwards (recovery.h).
#include <set>
#include <utility>
#include <vector>

#include "host/classkit/classkit.h"
#include "host/classkit/natives.h"
#include "host/dos/dos.h"
#include "host/error/error.h"
#include "host/rdd/work_areas.h"
#include "native/context/layouts.h"
#include "native/keys/control_field.h"
#include "native/log/log_file_set.h"
#include "session/error_table.h"
#include "session/lock_manager.h"
#include "session/log_module.h"
#include "session/recovery.h"
#include "session/session_util.h"
#include "session/transactions.h"
#include "session/users_table.h"

namespace tw::session {

using host::Frame;
using host::rdd::WorkArea;

namespace {

constexpr std::string_view kSysConClass = "SYSCON";  // class function of the system context
constexpr int kModeRewrite = 2;                        // update's write modes
constexpr int kModeDelete = 3;

bool inProcess() { return svLogical(dbv::inProcess); }
bool recovering() { return svLogical(dbv::lRecovering); }
bool toDisk() { return svLogical(dbv::alwaysCommit); }
int32_t userNumber() { return access::varInt(db(), dbv::id); }

void setFlag(int pos, bool on) { setSv(pos, Item::logical(on)); }

// The user's F5 flag (a transaction of the user is in progress) in the users table.
void writeUserFlag(bool on) {
  if (users::area() && !sv(dbv::id).isNil())
    users::writeInTransaction(static_cast<uint32_t>(userNumber()), on, toDisk());
}

// Contexts destroyed during the transaction are destroyed now.
void destroyPendingContexts() {
  Item pending = sv(dbv::aToDestroy);
  setSv(dbv::aToDestroy, Item::array(0));
  for (size_t i = 1; i <= pending.length(); ++i) host::classkit::send(pending.get(i), "DESTROY");
}

std::string rowTable(WorkArea& log) { return trim(log.getField(txlog::kFieldTable).str()); }
uint32_t rowRecord(WorkArea& log) {
  const int64_t r = log.getField(txlog::kFieldRecord).asInt64();
  return r > 0 ? static_cast<uint32_t>(r) : 0;
}

int controlFieldOf(const Item& table) {
  return static_cast<int>(access::var(table, tbl::aPColumns).length()) + 1;
}

// The owner code of the record the table's work area stands on (0 for a table without one).
int ownerOf(const Item& table, WorkArea& area) {
  if (!access::varLogical(table, tbl::transact)) return 0;
  return keys::ownerCode(area.getField(controlFieldOf(table)).str());
}

// ---- the system contexts of one replay ----------------------------------------------------------

// The system contexts a replay makes, one per table, removed from the session's contexts again
// when it ends (on every path).
class SystemContexts {
 public:
  SystemContexts() = default;
  ~SystemContexts() {
    for (auto& [name, context] : made_) sendDb("DESTROYCONTEXT", context);
  }
  SystemContexts(const SystemContexts&) = delete;
  SystemContexts& operator=(const SystemContexts&) = delete;

  // The system context on the table of that file name; NIL when the database defines none.
  Item forTable(const std::string& fileName) {
    for (auto& [name, context] : made_)
      if (name == fileName) return context;
    Item table = locks::tableOf(fileName);
    if (table.isNil()) return Item();
    Item context = host::classkit::sendWith(host::callNative(kSysConClass), "NEW", table);
    if (!access::varLogical(context, ctx::status)) return Item();
    made_.emplace_back(fileName, context);
    return context;
  }

 private:
  std::vector<std::pair<std::string, Item>> made_;
};

// ---- restoring one row ------------------------------------------------------------------------

bool update(const Item& context, int mode) {
  return sendDb("UPDATE", context, Item::integer(mode)).asLogical();
}

// Writes the before-image back: an insert is deleted, a delete recalled and rewritten, a
// rewrite deleted, recalled and rewritten (so that the record's keys follow its values).
bool restoreRecord(const Item& context, WorkArea& area, uint32_t recNo, const Item& pre,
                   const Item& post) {
  if (pre.length() == 0) return update(context, kModeDelete);
  if (post.length() != 0 && !update(context, kModeDelete)) return false;
  area.goTo(recNo);
  area.recall();
  host::classkit::sendWith(context, "LOAD", pre);
  return update(context, kModeRewrite);
}

// Replays row `row` of the log backwards.  False when the rollback must stop (error 913 has
// been reported).
bool replayRow(WorkArea& log, uint32_t row, SystemContexts& contexts) {
  log.goTo(row);
  const std::string fileName = rowTable(log);
  const uint32_t recNo = rowRecord(log);
  if (log.deleted() || recNo == 0 || fileName == txlog::kCommitMark) return true;
  auto fail = [&](const char* why) {
    reportError(err::kRollbackFailed, Item::text(fileName), Item(),
                Item::arrayOf({Item::integer(recNo), Item::text(why)}));
    return false;
  };
  Item context = contexts.forTable(fileName);
  if (context.isNil()) return fail("the table cannot be opened");
  Item table = access::var(context, ctx::oTable);
  const bool positioned =
      host::classkit::sendWith(context, "MOVEPHYSICAL", Item::integer(recNo)).asLogical();
  log.goTo(row);
  Item post = txlog::postImage();
  Item pre = txlog::preImage();
  const bool insert = pre.length() == 0;
  // An insert whose record was never appended left nothing to undo.
  if (!positioned) return insert ? true : fail("the record is not in the table");
  if (recovering() && !locks::lockRecordFor(table, recNo)) return fail("the record cannot be locked");
  WorkArea* area = locks::areaOf(table);
  if (!area) return fail("the table is closed");
  area->goTo(recNo);
  const bool transact = access::varLogical(table, tbl::transact);
  const bool mine = !transact || ownerOf(table, *area) == userNumber() ||
                    (recovering() && insert && txn::unwrittenInsert(table));
  if (!mine) return true;  // taken over by another user since: left alone
  if (!restoreRecord(context, *area, recNo, pre, post)) return fail("the record cannot be written");
  return true;
}

// ---- ending a transaction ---------------------------------------------------------------------

// The table of each (table, record) pair of the live rows up to `row`.
std::set<std::pair<std::string, uint32_t>> rowsUpTo(WorkArea& log, uint32_t row) {
  std::set<std::pair<std::string, uint32_t>> out;
  for (uint32_t r = 1; r <= row; ++r) {
    log.goTo(r);
    if (!log.deleted()) out.emplace(rowTable(log), rowRecord(log));
  }
  return out;
}

// Blanks the owner part of the record's control field when the record carries this user's
// owner code.
void clearOwner(const Item& table, uint32_t recNo) {
  WorkArea* area = locks::areaOf(table);
  if (!area || !access::varLogical(table, tbl::transact)) return;
  if (recovering() && !locks::recLocked(access::varText(table, tbl::filename), recNo) &&
      !locks::lockRecordFor(table, recNo))
    return;
  area->goTo(recNo);
  if (area->eof() || ownerOf(table, *area) != userNumber()) return;
  const int field = controlFieldOf(table);
  std::string control(area->getField(field).str());
  if (control.size() < 2) return;
  control[keys::kOwnerOffset] = ' ';
  control[keys::kOwnerOffset + 1] = ' ';
  area->putField(field, Item::text(control));
}

// The tables that rows of the log name, written out (to disk with alwaysCommit).
void secureTables(WorkArea& log, uint32_t above) {
  std::set<std::string> done;
  for (uint32_t r = log.lastRec(); r > above; --r) {
    log.goTo(r);
    const std::string fileName = rowTable(log);
    if (!done.insert(fileName).second) continue;
    if (WorkArea* area = locks::areaOf(locks::tableOf(fileName))) {
      if (toDisk()) {
        area->flush();
      } else {
        area->writeOut();
      }
    }
  }
}

// clearXLocks (row): the owner stamps of the records written after `row` are cleared and their
// log rows marked deleted; then the tables and the log go to the files (to disk with
// alwaysCommit).  A record that a row up to `row` names as well keeps its stamp: its earlier
// change still belongs to the transaction.
void clearXLocks(uint32_t row) {
  WorkArea* log = txlog::logArea();
  if (!log) return;
  const auto kept = row > 0 ? rowsUpTo(*log, row) : std::set<std::pair<std::string, uint32_t>>();
  for (uint32_t r = log->lastRec(); r > row; --r) {
    log->goTo(r);
    if (log->deleted()) continue;
    const std::string fileName = rowTable(*log);
    const uint32_t recNo = rowRecord(*log);
    if (fileName != txlog::kCommitMark && recNo != 0 && !kept.count({fileName, recNo}))
      clearOwner(locks::tableOf(fileName), recNo);
    log->goTo(r);
    log->deleteRecord();
  }
  secureTables(*log, row);
  if (toDisk()) {
    txlog::forceLog();
  } else {
    log->writeOut();
  }
}

// The log holds a commit mark among its live rows.
bool logCommitted(WorkArea& log) {
  for (uint32_t r = log.lastRec(); r >= 1; --r) {
    log.goTo(r);
    if (!log.deleted() && rowTable(log) == txlog::kCommitMark) return true;
  }
  return false;
}

// Before the first owner stamp is cleared: the tables written go to the files (to disk with
// alwaysCommit), then the commit mark to the log, forced to disk with alwaysCommit.
void writeCommitMark() {
  WorkArea* log = txlog::logArea();
  if (!log || log->lastRec() == 0) return;
  secureTables(*log, 0);
  txlog::appendRow(txlog::kCommitMark, 0, Item::array(0), Item::array(0));
  txlog::writeAhead();
}

// relinquish: ends the transaction in progress.
void relinquish() {
  if (!inProcess()) return;
  BusyScope busyWhileEnding;
  clearXLocks(0);
  txlog::zapLog();
  locks::releaseTxLocks();
  setSv(dbv::aSavePoints, Item::array(0));
  setFlag(dbv::inProcess, false);
  logio::setInTransaction(false);
  writeUserFlag(false);
  sendDb("REESTABLISH");
}

// ---- rolling back -----------------------------------------------------------------------------

// Before a recovery replays: the log must read whole; a committed log is finished instead; the
// indexes of the tables it names are mended.  False when it must not go on (913 reported).
enum class RecoveryStart { Replay, Finish, Refuse };
RecoveryStart prepareRecovery(std::vector<txn::TouchedTable>* touched) {
  std::string problem = txn::checkLogForReplay(userNumber());
  if (problem.empty() && logCommitted(*txlog::logArea())) return RecoveryStart::Finish;
  if (problem.empty()) {
    *touched = txn::touchedTables();
    problem = txn::mendDamagedIndexes(*touched);
  }
  if (problem.empty()) return RecoveryStart::Replay;
  reportError(err::kRollbackFailed, Item::text(txlog::openBaseName()),
              Item::text(txlog::logBasePath() + std::string(txlog::kTableExt)),
              Item::arrayOf({Item::text(problem)}));
  return RecoveryStart::Refuse;
}

// The replay of s_rollback, in its protected block: the rows after `target` undone; unless
// `partial` (a savepoint, which may lie at row 0) the transaction ends.  False when it stopped
// early.
bool rollBackTo(uint32_t target, bool partial) {
  WorkArea* log = txlog::logArea();
  if (!inProcess()) return true;
  if (!log) {
    if (!recovering()) {  // no log was ever made: nothing was written, nothing to replay
      if (!partial) relinquish();
      return true;
    }
    reportError(err::kRollbackFailed, Item(), Item(),
                Item::arrayOf({Item::text("the log cannot be opened")}));
    return false;
  }
  std::vector<txn::TouchedTable> touched;
  RecoveryStart start = recovering() ? prepareRecovery(&touched) : RecoveryStart::Replay;
  if (start == RecoveryStart::Refuse) return false;
  if (start == RecoveryStart::Replay) {
    SystemContexts contexts;
    for (uint32_t row = log->lastRec(); row > target; --row)
      if (!replayRow(*log, row, contexts)) return false;
    if (recovering()) txn::repairIndexEntries(touched);
  }
  if (!partial) {
    relinquish();
    return true;
  }
  clearXLocks(target);
  txlog::packLog();
  log->goBottom();
  Item kept = Item::array(0);
  Item savepoints = sv(dbv::aSavePoints);
  for (size_t i = 1; i <= savepoints.length(); ++i)
    if (static_cast<uint32_t>(savepoints.get(i).get(2).asInt()) <= log->lastRec())
      kept.append(savepoints.get(i));
  setSv(dbv::aSavePoints, kept);
  return true;
}

bool sRollback(uint32_t target, bool partial) {
  busy(true);
  setFlag(dbv::inRollback, true);
  bool ok = false;
  try {
    host::error::protect([&] { ok = rollBackTo(target, partial); });
  } catch (...) {
    setFlag(dbv::inRollback, false);
    busy(false);
    throw;
  }
  setFlag(dbv::inRollback, false);
  busy(false);
  return ok;
}

// ---- messages ---------------------------------------------------------------------------------

// begin (context): a transaction starts; its F5 reaches the disk before anything is written.
void msgBegin(Frame& f) {
  f.ret(f.receiver());
  setFlag(dbv::inProcess, true);
  logio::setInTransaction(true);
  writeUserFlag(true);
  setSv(dbv::oImplicit, f.item(1));
}

// save (name): sets or moves a savepoint at the last row written.
void msgSave(Frame& f) {
  f.ret(f.receiver());
  const std::string name = trimUpper(f.text(1));
  if (!inProcess() || name.empty()) return;
  WorkArea* log = txlog::logArea();
  const int64_t row = log ? log->lastRec() : 0;
  Item savepoints = sv(dbv::aSavePoints);
  for (size_t i = 1; i <= savepoints.length(); ++i) {
    if (savepoints.get(i).get(1).str() == name) {
      savepoints.get(i).put(2, Item::integer(row));
      return;
    }
  }
  savepoints.append(Item::arrayOf({Item::text(name), Item::integer(row)}));
}

// commit: true when a transaction ended with its writes kept.
void msgCommit(Frame& f) {
  bool result = false;
  if (inProcess()) {
    result = !svLogical(dbv::sysRollback);
    writeCommitMark();
    relinquish();
  }
  setFlag(dbv::sysRollback, false);
  setSv(dbv::oImplicit, Item());
  destroyPendingContexts();
  f.retLogical(result);
}

// rollback (savepoint name): the writes after the savepoint, or the whole transaction, undone.
void msgRollback(Frame& f) {
  f.ret(f.receiver());
  host::error::protect([&] {
    const std::string name = trimUpper(f.text(1));
    if (!name.empty()) {
      Item savepoints = sv(dbv::aSavePoints);
      for (size_t i = 1; i <= savepoints.length(); ++i) {
        if (savepoints.get(i).get(1).str() == name) {
          sRollback(static_cast<uint32_t>(savepoints.get(i).get(2).asInt()), true);
          return;
        }
      }
      reportError(err::kNoSavepoint, Item::text(name));
      return;
    }
    sRollback(0, false);
    setFlag(dbv::sysRollback, false);
    setSv(dbv::oImplicit, Item());
    destroyPendingContexts();
  });
}

void msgTx(Frame& f) { f.retLogical(inProcess() || svLogical(dbv::sysRollback)); }

void msgSRollback(Frame& f) {
  f.ret(f.receiver());
  const int64_t row = f.item(1).isNumeric() ? f.item(1).asInt64() : 0;
  sRollback(row > 0 ? static_cast<uint32_t>(row) : 0, row > 0);
}

void msgRelinquish(Frame& f) {
  f.ret(f.receiver());
  relinquish();
}

void msgClearXLocks(Frame& f) {
  f.ret(f.receiver());
  const int64_t row = f.item(1).isNumeric() ? f.item(1).asInt64() : 0;
  clearXLocks(row > 0 ? static_cast<uint32_t>(row) : 0);
}

// The log files of the log that is open: closed; deleted too unless `keep`.
void closeOpenLog(bool keep) {
  const std::string base = txlog::logBasePath();
  int n = host::rdd::aliasArea(txlog::kAlias);
  if (n != 0) host::rdd::closeArea(n);
  if (keep) {
    txlog::forgetLogFiles();
  } else {
    txlog::closeLogFiles();
    if (!base.empty()) host::dos::remove(base + std::string(txlog::kTableExt));
  }
  logio::initLogFiles(-1, -1, "");
}

// Undoes the transaction of users row `row`, whose row lock this session holds; the session's
// own log is closed.  True when it was undone.
bool undoTransactionOf(uint32_t row) {
  WorkArea* users = users::area();
  setSv(dbv::id, Item::integer(row));
  users->goTo(row);
  if (!txlog::initLog()) return false;
  const bool undone = recoverTransaction();
  closeOpenLog(!undone);
  return undone;
}

// cleanUp: undoes one transaction abandoned by another user; true when none was found.
void msgCleanUp(Frame& f) {
  f.retLogical(true);
  if (inProcess() || svLogical(dbv::sysRollback)) return;
  WorkArea* users = users::area();
  if (!users || sv(dbv::id).isNil()) return;
  BusyScope busyWhileCleaning;
  const Item own = sv(dbv::id);
  const auto ownRow = static_cast<uint32_t>(own.asInt());
  bool found = false;
  for (uint32_t row = 1; row <= users->lastRec() && !found; ++row) {
    if (row == ownRow) continue;
    users->goTo(row);
    if (users->deleted() || !users->getField(users::kFieldInTx).asLogical()) continue;
    if (!users->lockRecord(row, true)) continue;  // its user is logged on: not abandoned
    found = true;
    const bool ownLogOpen = txlog::logArea() != nullptr;
    closeOpenLog(false);
    undoTransactionOf(row);
    users->unlockRecord(row);
    setSv(dbv::id, own);
    users->goTo(ownRow);
    if (ownLogOpen) txlog::initLog();
  }
  setSv(dbv::id, own);
  users->goTo(ownRow);
  f.retLogical(!found);
}

}  // namespace

// The recovery of the transaction whose log is open (this user's at `open`, another's in
// `cleanUp`): the log is checked and replayed backwards, or a committed one finished.  True when
// the transaction ended; false when it could not be undone (913 reported; the log, its files
// and F5 are left as they were, and the locks the attempt took are given back).
bool recoverTransaction() {
  setFlag(dbv::lRecovering, true);
  setFlag(dbv::inProcess, true);
  logio::setInTransaction(true);
  sendDb("ROLLBACK");
  setFlag(dbv::lRecovering, false);
  if (!inProcess()) return true;
  locks::releaseTxLocks();
  setFlag(dbv::inProcess, false);
  setSv(dbv::aSavePoints, Item::array(0));
  return false;
}

void closeLogFiles(bool keep) { closeOpenLog(keep); }

TW_DB_MESSAGE("begin", msgBegin, Access::Exported);
TW_DB_MESSAGE("save", msgSave, Access::Exported);
TW_DB_MESSAGE("commit", msgCommit, Access::Exported);
TW_DB_MESSAGE("rollback", msgRollback, Access::Exported);
TW_DB_MESSAGE("tx", msgTx, Access::Exported);
TW_DB_MESSAGE("cleanUp", msgCleanUp, Access::Exported);
TW_DB_MESSAGE("s_rollback", msgSRollback, Access::Hidden);
TW_DB_MESSAGE("relinquish", msgRelinquish, Access::Hidden);
TW_DB_MESSAGE("clearXLocks", msgClearXLocks, Access::Hidden);

}  // namespace tw::session
