// The lock registry and the session's lock messages.
#include "session/lock_manager.h"

#include <chrono>
#include <thread>
#include <vector>

#include "host/classkit/classkit.h"
#include "host/item/gc.h"
#include "host/rdd/work_areas.h"
#include "native/context/layouts.h"
#include "native/keys/control_field.h"
#include "native/locks/process_flags.h"
#include "session/error_table.h"
#include "session/session_util.h"

namespace tw::locks {

using host::Item;
using host::rdd::WorkArea;
using session::reportError;
using session::sv;
using session::svLogical;

namespace {

Item registry() { return sv(dbv::aLocks); }
bool inTransaction() { return svLogical(dbv::inProcess); }
int escalationThreshold() { return access::varInt(session::db(), dbv::nEscalate); }

int32_t num(const Item& array, int pos) { return array.get(static_cast<size_t>(pos)).asInt(); }
void setNum(const Item& array, int pos, int64_t v) {
  array.put(static_cast<size_t>(pos), Item::integer(v));
}

void removeAt(const Item& array, size_t i) {
  std::vector<Item>& elements = array.arrayData()->elements;
  elements.erase(elements.begin() + static_cast<std::ptrdiff_t>(i - 1));
}

Item entryAt(size_t pos) { return registry().get(pos); }
Item recordsOf(const Item& e) { return e.get(entry::records); }

size_t findRecord(const Item& e, uint32_t recNo) {
  Item records = recordsOf(e);
  for (size_t i = 1; i <= records.length(); ++i)
    if (static_cast<uint32_t>(num(records.get(i), recEntry::recNo)) == recNo) return i;
  return 0;
}

std::string fileNameOf(const Item& table) { return access::varText(table, tbl::filename); }

// The process flag of a table's file: raised and lowered directly on its handle (the natives
// SETPROCFLG and CLRPROCFLG do the same on the current area's table).
bool raiseFlag(WorkArea& area) { return hostLock(area.dbfHandle(), kProcessFlagOffset, 1); }
void lowerFlag(WorkArea& area) {
  while (!hostUnlock(area.dbfHandle(), kProcessFlagOffset, 1))
    std::this_thread::sleep_for(kFlagPollInterval);
}
// Raises the flag, waiting for it without a time limit (the operations that give locks back at
// the end of a transaction or of a context must not fail half-way).
void raiseFlagWaiting(WorkArea& area) {
  while (!raiseFlag(area)) std::this_thread::sleep_for(kFlagPollInterval);
}

// The process flag held for the life of a scope.
class HeldFlag {
 public:
  explicit HeldFlag(WorkArea& area) : area_(area) { raiseFlagWaiting(area_); }
  ~HeldFlag() { lowerFlag(area_); }
  HeldFlag(const HeldFlag&) = delete;
  HeldFlag& operator=(const HeldFlag&) = delete;

 private:
  WorkArea& area_;
};

// The record's owner lets this session lock it: transact tables only (others have no owner),
// read from the record control field of the area's current record.
bool ownerAllows(const Item& table, WorkArea& area) {
  if (!access::varLogical(table, tbl::transact)) return true;
  const int controlField = static_cast<int>(access::var(table, tbl::aPColumns).length()) + 1;
  const int owner = keys::ownerCode(area.getField(controlField).str());
  return owner == 0 || owner == access::varInt(session::db(), dbv::id);
}

// A new table entry, its counts empty.
Item newEntry(std::string_view fileName) {
  return Item::arrayOf({Item::text(fileName), Item::integer(0), Item::integer(0),
                        Item::logical(false), Item::array(0)});
}

// Subtracts `amount` from a count and keeps its transaction part within it.
void lowerCount(const Item& array, int countPos, int txPos, int64_t amount) {
  const int64_t count = num(array, countPos) - amount;
  setNum(array, countPos, count);
  if (num(array, txPos) > count) setNum(array, txPos, count < 0 ? 0 : count);
}

// ---- physical locks -------------------------------------------------------------------------

void releaseRLocks(const Item& e, WorkArea& area) {
  Item records = recordsOf(e);
  for (size_t i = 1; i <= records.length(); ++i)
    area.unlockRecord(static_cast<uint32_t>(num(records.get(i), recEntry::recNo)));
}

// Takes the record lock of every record entry again; a lock that cannot be had is error 919 and
// the others are still taken.
void restoreRLocks(const Item& e, WorkArea& area) {
  Item records = recordsOf(e);
  for (size_t i = 1; i <= records.length(); ++i) {
    const auto recNo = static_cast<uint32_t>(num(records.get(i), recEntry::recNo));
    if (!area.lockRecord(recNo, true))
      reportError(err::kLockControlFault, e.get(entry::fileName), Item::integer(recNo));
  }
}

Item entryOrEmpty(std::string_view fileName) {
  size_t pos = findEntry(fileName);
  return pos ? entryAt(pos) : newEntry(fileName);
}

bool twkTabUnLock(const Item& table) {
  WorkArea* area = areaOf(table);
  if (!area) return false;
  Item e = entryOrEmpty(fileNameOf(table));
  return retryForTimeOut([&] {
    if (!raiseFlag(*area)) return false;
    area->unlockAll();
    restoreRLocks(e, *area);
    lowerFlag(*area);
    return true;
  });
}

// Physically gives up every lock of the table (its file lock when it holds one, else its record
// locks) and takes back what the entry still counts afterwards.  REQUIRES: the table's process
// flag is raised.
void releaseFileOrRecords(const Item& e, WorkArea& area) {
  if (num(e, entry::tableCount) > 0 || e.get(entry::escalated).asLogical()) {
    area.unlockAll();
  } else {
    releaseRLocks(e, area);
  }
}
void retakeFileOrRecords(const Item& e, WorkArea& area) {
  if (num(e, entry::tableCount) > 0 || e.get(entry::escalated).asLogical()) {
    if (!area.lockFile()) reportError(err::kLockControlFault, e.get(entry::fileName));
  } else {
    restoreRLocks(e, area);
  }
}

// ---- counting -------------------------------------------------------------------------------

// chew: record entries whose count went to 0 leave; a negative count is error 921 (false).
bool chew(size_t pos) {
  Item records = recordsOf(entryAt(pos));
  for (size_t i = records.length(); i >= 1; --i) {
    const int32_t count = num(records.get(i), recEntry::count);
    if (count < 0) {
      reportError(err::kLockUnderflow);
      return false;
    }
    if (count == 0) removeAt(records, i);
  }
  return true;
}

// tchew: entries holding nothing any more leave; a negative table count is error 921 (false).
bool tchew() {
  Item entries = registry();
  for (size_t i = entries.length(); i >= 1; --i) {
    Item e = entries.get(i);
    if (num(e, entry::tableCount) < 0) {
      reportError(err::kLockUnderflow);
      return false;
    }
    if (num(e, entry::tableCount) == 0 && recordsOf(e).length() == 0 &&
        !e.get(entry::escalated).asLogical())
      removeAt(entries, i);
  }
  return true;
}

// deescalate: the table's record locks stand for themselves again; the file lock goes unless
// the table is also locked as a whole.
void deescalate(size_t pos) {
  Item e = entryAt(pos);
  e.put(entry::escalated, Item::logical(false));
  if (num(e, entry::tableCount) == 0) {
    Item table = tableOf(e.get(entry::fileName).str());
    if (!table.isNil()) twkTabUnLock(table);
  }
}

// decLockCounter: one hold of the record less; true when its physical lock may go.
bool decLockCounter(std::string_view fileName, uint32_t recNo) {
  size_t pos = findEntry(fileName);
  size_t rpos = pos ? findRecord(entryAt(pos), recNo) : 0;
  if (rpos == 0) {
    reportError(err::kLockUnderflow, Item::text(fileName), Item::integer(recNo));
    return false;
  }
  Item e = entryAt(pos);
  Item records = recordsOf(e);
  Item r = records.get(rpos);
  lowerCount(r, recEntry::count, recEntry::txCount, 1);
  bool mayGo = false;
  if (num(r, recEntry::count) <= 0) {
    removeAt(records, rpos);
    mayGo = true;
    if (e.get(entry::escalated).asLogical() &&
        static_cast<int>(records.length()) <= escalationThreshold()) {
      deescalate(pos);
      mayGo = false;
    }
  }
  if (records.length() == 0 && num(e, entry::tableCount) == 0 &&
      !e.get(entry::escalated).asLogical())
    removeAt(registry(), pos);
  return mayGo;
}

void incTabLockCtr(std::string_view fileName) {
  size_t pos = findEntry(fileName);
  if (pos == 0) {
    registry().append(newEntry(fileName));
    pos = registry().length();
  }
  Item e = entryAt(pos);
  setNum(e, entry::tableCount, num(e, entry::tableCount) + 1);
  if (inTransaction()) setNum(e, entry::tableTxCount, num(e, entry::tableTxCount) + 1);
}

// decTabLockCtr: one table hold less; true when the file lock may go.  No entry, or no table
// hold to give back: error 921.
bool decTabLockCtr(std::string_view fileName) {
  size_t pos = findEntry(fileName);
  if (pos == 0 || num(entryAt(pos), entry::tableCount) <= 0) {
    reportError(err::kLockUnderflow, Item::text(fileName));
    return false;
  }
  Item e = entryAt(pos);
  lowerCount(e, entry::tableCount, entry::tableTxCount, 1);
  if (num(e, entry::tableCount) > 0) return false;
  if (recordsOf(e).length() == 0 && !e.get(entry::escalated).asLogical())
    removeAt(registry(), pos);
  return true;
}

// ---- locking one record ---------------------------------------------------------------------

// lockRec: the host record lock of the record, or the table's file lock when the table has
// gathered nEscalate record locks already.
bool lockRec(const Item& table, WorkArea& area, uint32_t recNo) {
  const std::string fileName = fileNameOf(table);
  if (shouldEscalate(fileName, recNo)) {
    if (!twkTabLock(table)) return false;
    markEscalated(fileName);
    return true;
  }
  return retryForTimeOut([&] {
    if (!raiseFlag(area)) return false;
    const bool locked = area.lockRecord(recNo, true);
    lowerFlag(area);
    return locked;
  });
}

bool lockContextRecord(const Item& table, WorkArea& area, uint32_t recNo) {
  const uint32_t saved = area.recNo();
  area.goTo(recNo);
  bool ok = false;
  if (!area.eof()) {
    const std::string fileName = fileNameOf(table);
    if (tabLocked(fileName) || recLocked(fileName, recNo)) {
      ok = ownerAllows(table, area);
    } else if (lockRec(table, area, recNo)) {
      ok = ownerAllows(table, area);
      if (!ok && !escalated(fileName)) area.unlockRecord(recNo);
    }
    if (ok) incLockCounter(fileName, recNo);
  }
  area.goTo(saved);
  return ok;
}

// ---- whole-registry operations ----------------------------------------------------------------

// The registered contexts, copied: a message sent to one may change the list.
std::vector<Item> registeredContexts() {
  Item contexts = sv(dbv::aContexts);
  std::vector<Item> each;
  for (size_t i = 1; i <= contexts.length(); ++i) each.push_back(contexts.get(i));
  return each;
}

bool releaseAllLocks() {
  if (inTransaction()) {
    reportError(err::kUnlockInTransaction);
    return false;
  }
  for (const Item& c : registeredContexts()) host::classkit::send(c, "UNLOCKALL");
  Item entries = registry();
  for (size_t i = 1; i <= entries.length(); ++i) {
    Item e = entries.get(i);
    WorkArea* area = areaOf(tableOf(e.get(entry::fileName).str()));
    if (!area) continue;
    if (num(e, entry::tableCount) > 0 || e.get(entry::escalated).asLogical()) {
      area->unlockAll();
    } else {
      releaseRLocks(e, *area);
    }
  }
  session::setSv(dbv::aLocks, Item::array(0));
  return true;
}

// Gives back the transaction's part of the holds of one entry, in the table's work area.
bool releaseEntryTxLocks(size_t pos) {
  Item e = entryAt(pos);
  WorkArea* area = areaOf(tableOf(e.get(entry::fileName).str()));
  auto subtractTxParts = [&] {
    lowerCount(e, entry::tableCount, entry::tableTxCount, num(e, entry::tableTxCount));
    setNum(e, entry::tableTxCount, 0);
    Item records = recordsOf(e);
    for (size_t i = 1; i <= records.length(); ++i) {
      Item r = records.get(i);
      setNum(r, recEntry::count, num(r, recEntry::count) - num(r, recEntry::txCount));
      setNum(r, recEntry::txCount, 0);
    }
  };
  if (!area) {  // closed: its locks went with its work area
    subtractTxParts();
    e.put(entry::escalated, Item::logical(false));
    return chew(pos);
  }
  HeldFlag flag(*area);
  releaseFileOrRecords(e, *area);
  subtractTxParts();
  // The escalation ends with the transaction: its file lock has just been given up, and the
  // records still held from before the transaction are locked one by one again.
  e.put(entry::escalated, Item::logical(false));
  if (!chew(pos)) return false;
  retakeFileOrRecords(e, *area);
  return true;
}

}  // namespace

bool releaseTxLocks() {
  for (size_t pos = 1; pos <= registry().length(); ++pos)
    if (!releaseEntryTxLocks(pos)) return false;
  if (!tchew()) return false;
  for (const Item& c : registeredContexts()) host::classkit::send(c, "SUBTRACT");
  return true;
}

namespace {

// Appends the context to aToDestroy unless it is there already.
void destroyLater(const Item& context) {
  Item pending = sv(dbv::aToDestroy);
  for (size_t i = 1; i <= pending.length(); ++i)
    if (pending.get(i).sameRef(context)) return;
  pending.append(context);
}

bool dropContextLocks(const Item& context, const Item& recordLocks, int64_t tableLocks) {
  if (session::sendDb("TX").asLogical()) {
    destroyLater(context);
    return true;
  }
  Item table = access::var(context, ctx::oTable);
  size_t pos = findEntry(fileNameOf(table));
  WorkArea* area = areaOf(table);
  if (pos != 0 && area) {
    Item e = entryAt(pos);
    HeldFlag flag(*area);
    releaseFileOrRecords(e, *area);
    lowerCount(e, entry::tableCount, entry::tableTxCount, tableLocks);
    Item records = recordsOf(e);
    for (size_t i = 1; recordLocks.isArray() && i <= recordLocks.length(); ++i) {
      Item held = recordLocks.get(i);
      const auto recNo = static_cast<uint32_t>(num(held, recEntry::recNo));
      size_t rpos = findRecord(e, recNo);
      if (rpos == 0) {
        reportError(err::kLockControlFault, e.get(entry::fileName), Item::integer(recNo));
        continue;
      }
      lowerCount(records.get(rpos), recEntry::count, recEntry::txCount,
                 num(held, recEntry::count));
    }
    bool counted = chew(pos);
    if (e.get(entry::escalated).asLogical() &&
        static_cast<int>(recordsOf(e).length()) <= escalationThreshold())
      e.put(entry::escalated, Item::logical(false));
    retakeFileOrRecords(e, *area);
    if (!counted) return false;
  }
  return tchew();
}

}  // namespace

// ---- public functions -------------------------------------------------------------------------

int timeOutSeconds() { return access::varInt(session::db(), dbv::nTimeOut); }

size_t findEntry(std::string_view fileName) {
  Item entries = registry();
  for (size_t i = 1; i <= entries.length(); ++i)
    if (entries.get(i).get(entry::fileName).str() == fileName) return i;
  return 0;
}

bool recLocked(std::string_view fileName, uint32_t recNo) {
  size_t pos = findEntry(session::trimUpper(fileName));
  return pos != 0 && findRecord(entryAt(pos), recNo) != 0;
}

bool tabLocked(std::string_view fileName) {
  size_t pos = findEntry(fileName);
  if (pos == 0) return false;
  Item e = entryAt(pos);
  return num(e, entry::tableCount) > 0 || e.get(entry::escalated).asLogical();
}

bool escalated(std::string_view fileName) {
  size_t pos = findEntry(session::trimUpper(fileName));
  return pos != 0 && entryAt(pos).get(entry::escalated).asLogical();
}

bool shouldEscalate(std::string_view fileName, uint32_t recNo) {
  size_t pos = findEntry(session::trimUpper(fileName));
  if (pos == 0) return false;
  Item e = entryAt(pos);
  return (recNo == 0 || findRecord(e, recNo) == 0) &&
         static_cast<int>(recordsOf(e).length()) >= escalationThreshold();
}

void incLockCounter(std::string_view fileName, uint32_t recNo) {
  const int64_t tx = inTransaction() ? 1 : 0;
  size_t pos = findEntry(fileName);
  if (pos == 0) {
    Item e = newEntry(fileName);
    recordsOf(e).append(
        Item::arrayOf({Item::integer(recNo), Item::integer(1), Item::integer(tx)}));
    registry().append(e);
    return;
  }
  Item e = entryAt(pos);
  if (inTransaction() && e.get(entry::escalated).asLogical()) return;
  size_t rpos = findRecord(e, recNo);
  if (rpos == 0) {
    recordsOf(e).append(
        Item::arrayOf({Item::integer(recNo), Item::integer(1), Item::integer(tx)}));
    return;
  }
  Item r = recordsOf(e).get(rpos);
  setNum(r, recEntry::count, num(r, recEntry::count) + 1);
  setNum(r, recEntry::txCount, num(r, recEntry::txCount) + tx);
}

Item tableOf(std::string_view fileName) {
  Item tables = sv(dbv::aTables);
  for (size_t i = 1; i <= tables.length(); ++i)
    if (fileNameOf(tables.get(i)) == fileName) return tables.get(i);
  return Item();
}

WorkArea* areaOf(const Item& table) {
  if (!table.isObject() || !access::varLogical(table, tbl::status)) return nullptr;
  Item n = access::var(table, tbl::area);
  // area(0) would be the current area: a table without a number has none.
  if (!n.isNumeric() || n.asInt() <= 0) return nullptr;
  return host::rdd::area(n.asInt());
}

bool twkTabLock(const Item& table) {
  WorkArea* area = areaOf(table);
  if (!area) return false;
  Item e = entryOrEmpty(fileNameOf(table));
  return retryForTimeOut([&] {
    if (!raiseFlag(*area)) return false;
    releaseRLocks(e, *area);
    const bool locked = area->lockFile();
    if (!locked) restoreRLocks(e, *area);
    lowerFlag(*area);
    return locked;
  });
}

bool lockRecordFor(const Item& table, uint32_t recNo) {
  WorkArea* area = areaOf(table);
  return area && lockContextRecord(table, *area, recNo);
}

void markEscalated(std::string_view fileName) {
  size_t pos = findEntry(fileName);
  if (pos == 0) {
    registry().append(newEntry(fileName));
    pos = registry().length();
  }
  entryAt(pos).put(entry::escalated, Item::logical(true));
}

// ---- messages -----------------------------------------------------------------------------------

namespace {

using host::Frame;

Item contextTable(const Item& context) {
  return context.isObject() || context.isArray() ? access::var(context, ctx::oTable) : Item();
}

uint32_t recordArgument(const Frame& f, int i, const Item& context) {
  if (f.item(i).isNumeric()) return static_cast<uint32_t>(f.item(i).asInt());
  return static_cast<uint32_t>(access::varInt(context, ctx::recno));
}

// Answers lock(table, area, record) for the context's table and the record named by argument 2
// (the context's record when none is given); false when the table is closed.
template <class Lock>
void lockForContext(Frame& f, Lock lock) {
  Item context = f.item(1);
  Item table = contextTable(context);
  WorkArea* area = areaOf(table);
  f.retLogical(area && lock(table, *area, recordArgument(f, 2, context)));
}

// lockContext (context, record number): locks the record for the session.
void msgLockContext(Frame& f) { lockForContext(f, lockContextRecord); }

// unLockContext (context, record number): gives one hold back; always true.
void msgUnLockContext(Frame& f) {
  Item context = f.item(1);
  Item table = contextTable(context);
  f.retLogical(true);
  const uint32_t recNo = recordArgument(f, 2, context);
  const std::string fileName = fileNameOf(table);
  if (!recLocked(fileName, recNo)) return;
  if (decLockCounter(fileName, recNo) && !tabLocked(fileName))
    if (WorkArea* area = areaOf(table)) area->unlockRecord(recNo);
}

void msgLockTable(Frame& f) {
  Item table = f.item(1);
  const std::string fileName = fileNameOf(table);
  const bool ok = tabLocked(fileName) || twkTabLock(table);
  if (ok) incTabLockCtr(fileName);
  f.retLogical(ok);
}

void msgUnlockTable(Frame& f) {
  Item table = f.item(1);
  const std::string fileName = fileNameOf(table);
  f.retLogical(true);
  if (tabLocked(fileName) && decTabLockCtr(fileName) && !escalated(fileName) &&
      !twkTabUnLock(table)) {
    incTabLockCtr(fileName);
    f.retLogical(false);
  }
}

// lockAll: every registered table through its own lock; all or none.
void msgLockAll(Frame& f) {
  Item tables = sv(dbv::aTables);
  std::vector<Item> locked;
  for (size_t i = 1; i <= tables.length(); ++i) {
    Item t = tables.get(i);
    if (!host::classkit::send(t, "LOCK").asLogical()) {
      for (auto it = locked.rbegin(); it != locked.rend(); ++it) host::classkit::send(*it, "UNLOCK");
      f.retLogical(false);
      return;
    }
    locked.push_back(t);
  }
  f.retLogical(true);
}

void msgRecLocked(Frame& f) {
  f.retLogical(recLocked(f.text(1), static_cast<uint32_t>(f.item(2).asInt())));
}
void msgTabLocked(Frame& f) { f.retLogical(tabLocked(f.item(1).str())); }
void msgEscalated(Frame& f) { f.retLogical(escalated(f.text(1))); }
void msgReleaseAllLocks(Frame& f) { f.retLogical(releaseAllLocks()); }

void msgDropContextLocks(Frame& f) {
  f.retLogical(dropContextLocks(f.item(1), f.item(2), f.item(3).asInt()));
}

void msgLockRec(Frame& f) { lockForContext(f, lockRec); }
void msgIncLockCounter(Frame& f) {
  incLockCounter(f.item(1).str(), static_cast<uint32_t>(f.item(2).asInt()));
  f.ret(f.receiver());
}
void msgDecLockCounter(Frame& f) {
  f.retLogical(decLockCounter(f.item(1).str(), static_cast<uint32_t>(f.item(2).asInt())));
}
void msgIncTabLockCtr(Frame& f) {
  incTabLockCtr(f.item(1).str());
  f.ret(f.receiver());
}
void msgDecTabLockCtr(Frame& f) { f.retLogical(decTabLockCtr(f.item(1).str())); }
void msgTwkTabLock(Frame& f) { f.retLogical(twkTabLock(f.item(1))); }
void msgTwkTabUnLock(Frame& f) { f.retLogical(twkTabUnLock(f.item(1))); }
void msgReleaseRLocks(Frame& f) {
  Item table = f.item(1);
  if (WorkArea* area = areaOf(table)) releaseRLocks(entryOrEmpty(fileNameOf(table)), *area);
  f.ret(f.receiver());
}
void msgRestoreRLocks(Frame& f) {
  Item table = f.item(1);
  if (WorkArea* area = areaOf(table)) restoreRLocks(entryOrEmpty(fileNameOf(table)), *area);
  f.ret(f.receiver());
}
void msgEscalate(Frame& f) {
  f.retLogical(shouldEscalate(f.text(1), static_cast<uint32_t>(f.item(2).asInt())));
}
void msgDeescalate(Frame& f) {
  const int pos = f.item(1).asInt();
  if (pos >= 1 && static_cast<size_t>(pos) <= registry().length()) deescalate(pos);
  f.ret(f.receiver());
}
void msgReleaseTxLocks(Frame& f) { f.retLogical(releaseTxLocks()); }
void msgChew(Frame& f) {
  const int pos = f.item(1).asInt();
  f.retLogical(pos >= 1 && static_cast<size_t>(pos) <= registry().length() && chew(pos));
}
void msgTchew(Frame& f) { f.retLogical(tchew()); }

}  // namespace

TW_DB_MESSAGE("lockContext", msgLockContext, session::Access::Exported);
TW_DB_MESSAGE("unLockContext", msgUnLockContext, session::Access::Exported);
TW_DB_MESSAGE("lockTable", msgLockTable, session::Access::Exported);
TW_DB_MESSAGE("unlockTable", msgUnlockTable, session::Access::Exported);
TW_DB_MESSAGE("lockAll", msgLockAll, session::Access::Exported);
TW_DB_MESSAGE("recLocked", msgRecLocked, session::Access::Exported);
TW_DB_MESSAGE("tabLocked", msgTabLocked, session::Access::Exported);
TW_DB_MESSAGE("escalated", msgEscalated, session::Access::Exported);
TW_DB_MESSAGE("releaseAllLocks", msgReleaseAllLocks, session::Access::Exported);
TW_DB_MESSAGE("dropContextLocks", msgDropContextLocks, session::Access::Exported);
TW_DB_MESSAGE("lockRec", msgLockRec, session::Access::Hidden);
TW_DB_MESSAGE("incLockCounter", msgIncLockCounter, session::Access::Hidden);
TW_DB_MESSAGE("decLockCounter", msgDecLockCounter, session::Access::Hidden);
TW_DB_MESSAGE("incTabLockCtr", msgIncTabLockCtr, session::Access::Hidden);
TW_DB_MESSAGE("decTabLockCtr", msgDecTabLockCtr, session::Access::Hidden);
TW_DB_MESSAGE("twkTabLock", msgTwkTabLock, session::Access::Hidden);
TW_DB_MESSAGE("twkTabUnLock", msgTwkTabUnLock, session::Access::Hidden);
TW_DB_MESSAGE("releaseRLocks", msgReleaseRLocks, session::Access::Hidden);
TW_DB_MESSAGE("restoreRLocks", msgRestoreRLocks, session::Access::Hidden);
TW_DB_MESSAGE("escalate", msgEscalate, session::Access::Hidden);
TW_DB_MESSAGE("deescalate", msgDeescalate, session::Access::Hidden);
TW_DB_MESSAGE("releaseTxLocks", msgReleaseTxLocks, session::Access::Hidden);
TW_DB_MESSAGE("chew", msgChew, session::Access::Hidden);
TW_DB_MESSAGE("tchew", msgTchew, session::Access::Hidden);

}  // namespace tw::locks
