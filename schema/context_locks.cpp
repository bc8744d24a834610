// The context's lock methods: record locks (lock, unlock, lockAndLoad, locked, recLockArray),
// table locks (tabLock, tabUnLock, tabLocked), giving every lock back (unLockAll) and the end of
// a transaction (subtract).  The physical locks and their escalation are the session's lock
// registry's (lockContext, unLockContext, lockTable through the table's lock, dropContextLocks);
// the context counts what it holds so that the session can give back exactly that.
//
// aRLocks holds one entry {record, count, count taken inside the current transaction} per record
// the context has locked; nTLocks counts its table locks and nTxTLocks those taken inside the
// current transaction.
#include "schema/context_locks.h"

#include <unordered_map>
#include <vector>

#include "host/item/gc.h"
#include "native/context/context_engine.h"
#include "native/context/layouts.h"
#include "native/context/object_access.h"
#include "schema/context.h"
#include "schema/schema_util.h"
#include "session/error_table.h"

namespace tw::schema::contexts {
namespace {

using host::Frame;
using host::classkit::Access;
using host::classkit::send;
using host::classkit::sendWith;

// Positions in an entry of aRLocks.
constexpr size_t kEntryRecord = 1;
constexpr size_t kEntryCount = 2;
constexpr size_t kEntryTxCount = 3;

bool inTransaction() { return dbFlag("INPROCESS"); }

Item tableOf(const Item& self) { return access::var(self, ctx::oTable); }
Item fileNameOf(const Item& self) { return access::var(tableOf(self), tbl::filename); }

// The record argument of a lock method: the one given, else the context's record.
Item recordArgument(Frame& f) {
  return f.item(1).isNumeric() ? f.item(1) : access::var(f.receiver(), ctx::recno);
}

// Where each record's entry stands in a context's aRLocks, so that a context holding many
// record locks (a transaction of many inserts) finds an entry without walking the array.  An
// index belongs to the array it was made from (it keeps a reference, so the identity cannot be
// taken by another array) and is made again when aRLocks is another array, when its length is
// not the index's, or after an entry was removed (the entries behind it moved).  Every change
// of aRLocks's entries is made in this file.
struct EntryIndex {
  Item array;
  size_t length = 0;                             // the array's length when last seen
  std::unordered_map<int64_t, size_t> position;  // record -> its first entry's position
  bool stale = true;
};
std::unordered_map<int32_t, EntryIndex>& entryIndexes() {
  // By context handle.  Never destroyed: the items it holds must not be released after the
  // item heap has gone at the program's end.
  static auto* indexes = new std::unordered_map<int32_t, EntryIndex>;
  return *indexes;
}

EntryIndex& entryIndexOf(const Item& self, const Item& locks) {
  EntryIndex& index = entryIndexes()[access::varInt(self, ctx::handle)];
  if (index.stale || index.array.arrayData() != locks.arrayData() ||
      index.length != locks.length()) {
    index.array = locks;
    index.length = locks.length();
    index.position.clear();
    for (size_t i = 1; i <= index.length; ++i)
      index.position.emplace(locks.get(i).get(kEntryRecord).asInt64(), i);
    index.stale = false;
  }
  return index;
}

// The position of the entry of record r in the indexed aRLocks, 0 when there is none.
size_t entryOf(const EntryIndex& index, int64_t r) {
  auto found = index.position.find(r);
  return found == index.position.end() ? 0 : found->second;
}
size_t entryOf(const Item& self, const Item& locks, int64_t r) {
  return entryOf(entryIndexOf(self, locks), r);
}

void removeAt(const Item& self, const Item& array, size_t at) {
  std::vector<Item>& v = array.arrayData()->elements;
  v.erase(v.begin() + static_cast<std::ptrdiff_t>(at - 1));
  entryIndexes()[access::varInt(self, ctx::handle)].stale = true;
}

void addTo(const Item& entry, size_t at, int64_t delta) {
  entry.put(at, Item::integer(entry.get(at).asInt64() + delta));
}

}  // namespace

void countRecordLock(const Item& self, const Item& record) {
  Item locks = access::var(self, ctx::aRLocks);
  const bool inTx = inTransaction();
  const int64_t r = record.asInt64();
  EntryIndex& index = entryIndexOf(self, locks);
  if (size_t at = entryOf(index, r)) {
    Item entry = locks.get(at);
    addTo(entry, kEntryCount, 1);
    if (inTx) addTo(entry, kEntryTxCount, 1);
    return;
  }
  locks.append(Item::arrayOf({Item::integer(r), Item::integer(1), Item::integer(inTx ? 1 : 0)}));
  index.length = locks.length();
  index.position.emplace(r, index.length);
}

void forgetRecordLockIndex(const Item& self) {
  entryIndexes().erase(access::varInt(self, ctx::handle));
}

void uncountRecordLock(const Item& self, const Item& record) {
  Item locks = access::var(self, ctx::aRLocks);
  size_t at = entryOf(self, locks, record.asInt64());
  if (at == 0) return;
  Item entry = locks.get(at);
  if (entry.get(kEntryCount).asInt64() <= 1)
    removeAt(self, locks, at);
  else
    addTo(entry, kEntryCount, -1);
}

namespace {

// lock (record, default recno): the session's lock for the record; counted unless the table is
// escalated inside a transaction (the file lock covers the record then).
void lock(Frame& f) {
  const Item self = f.receiver();
  const Item record = recordArgument(f);
  context::makeCurrent(self, false);
  const bool ok = sendDb("LOCKCONTEXT", self, record).asLogical();
  if (ok && !(inTransaction() && sendDb("ESCALATED", fileNameOf(self)).asLogical()))
    countRecordLock(self, record);
  f.retLogical(ok);
}

// unlock (record, default recno): one hold given back; inside a transaction on a table that is
// not a singleton nothing is released (error 912) and the answer is NIL.
void unlock(Frame& f) {
  const Item self = f.receiver();
  const Item record = recordArgument(f);
  context::makeCurrent(self, false);
  f.ret(Item());
  if (inTransaction() && !access::varLogical(tableOf(self), tbl::singleton)) {
    reportError(err::kUnlockInTransaction);
    return;
  }
  const bool ok = sendDb("UNLOCKCONTEXT", self, record).asLogical();
  if (ok) uncountRecordLock(self, record);
  f.retLogical(ok);
}

// incRLockCtr / decRLockCtr (record, default recno)
void incRLockCtr(Frame& f) {
  countRecordLock(f.receiver(), recordArgument(f));
  f.ret(f.receiver());
}
void decRLockCtr(Frame& f) {
  uncountRecordLock(f.receiver(), recordArgument(f));
  f.ret(f.receiver());
}

// locked: a table lock, or a lock of the current record.
void locked(Frame& f) {
  const Item self = f.receiver();
  f.retLogical(access::varInt(self, ctx::nTLocks) > 0 ||
               entryOf(self, access::var(self, ctx::aRLocks), access::varInt(self, ctx::recno)) != 0);
}

// recLockArray: the locked record numbers, in the order locked.
void recLockArray(Frame& f) {
  Item locks = access::var(f.receiver(), ctx::aRLocks);
  Item out = Item::array(locks.length());
  for (size_t i = 1; i <= locks.length(); ++i) out.put(i, locks.get(i).get(kEntryRecord));
  f.ret(out);
}

// lockAndLoad: lock, then the record read afresh whatever the lock answered.
void lockAndLoad(Frame& f) {
  const Item self = f.receiver();
  Item ok = send(self, "LOCK");
  send(self, "LOADREC");
  f.ret(ok);
}

// tabLock: the table's lock; counted, and counted as the transaction's inside one (so that the
// end of the transaction takes it off again, as the session's registry gives it back then).
void tabLock(Frame& f) {
  const Item self = f.receiver();
  context::makeCurrent(self, false);
  const bool ok = send(tableOf(self), "LOCK").asLogical();
  if (ok) {
    access::setInt(self, ctx::nTLocks, access::varInt(self, ctx::nTLocks) + 1);
    if (inTransaction()) access::setInt(self, ctx::nTxTLocks, access::varInt(self, ctx::nTxTLocks) + 1);
  }
  f.retLogical(ok);
}

// tabUnLock: one table lock given back; refused inside a transaction (912); false when the
// context holds none.
void tabUnLock(Frame& f) {
  const Item self = f.receiver();
  context::makeCurrent(self, false);
  f.retLogical(false);
  if (inTransaction()) {
    reportError(err::kUnlockInTransaction);
    return;
  }
  const int32_t held = access::varInt(self, ctx::nTLocks);
  if (held <= 0) return;
  const bool ok = send(tableOf(self), "UNLOCK").asLogical();
  if (ok) access::setInt(self, ctx::nTLocks, held - 1);
  f.retLogical(ok);
}

void tabLocked(Frame& f) { f.retLogical(access::varInt(f.receiver(), ctx::nTLocks) > 0); }

// unLockAll: every lock of the context given back (refused inside a transaction: 912).
void unLockAll(Frame& f) {
  const Item self = f.receiver();
  f.ret(self);
  context::makeCurrent(self, false);
  if (inTransaction()) {
    reportError(err::kUnlockInTransaction);
    return;
  }
  sendDb("DROPCONTEXTLOCKS", self, access::var(self, ctx::aRLocks),
         Item::integer(access::varInt(self, ctx::nTLocks)));
  access::setVar(self, ctx::aRLocks, Item::array(0));
  access::setInt(self, ctx::nTLocks, 0);
  access::setInt(self, ctx::nTxTLocks, 0);
}

// subtract: the end of a transaction takes its holds off the counts; a count below zero is
// error 921 (and stops the walk), an entry counted down to zero goes.
void subtract(Frame& f) {
  const Item self = f.receiver();
  f.ret(self);
  Item locks = access::var(self, ctx::aRLocks);
  for (size_t i = 1; i <= locks.length(); ++i) {
    Item entry = locks.get(i);
    addTo(entry, kEntryCount, -entry.get(kEntryTxCount).asInt64());
    entry.put(kEntryTxCount, Item::integer(0));
  }
  // Entries counted down to zero go, in one pass (a transaction may have locked many records);
  // from an entry below zero on, everything stays, and the error is reported once the array is
  // whole again.
  bool underflow = false;
  if (locks.arrayData()) {
    std::vector<Item>& entries = locks.arrayData()->elements;
    size_t kept = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
      const int64_t count = entries[i].get(kEntryCount).asInt64();
      underflow = underflow || count < 0;
      if (count != 0 || underflow) {
        if (kept != i) entries[kept] = std::move(entries[i]);
        ++kept;
      }
    }
    if (kept != entries.size()) {
      entries.resize(kept);
      entryIndexes()[access::varInt(self, ctx::handle)].stale = true;
    }
  }
  if (underflow) reportError(err::kLockUnderflow);
  access::setInt(self, ctx::nTLocks,
                 access::varInt(self, ctx::nTLocks) - access::varInt(self, ctx::nTxTLocks));
  access::setInt(self, ctx::nTxTLocks, 0);
}

constexpr MessageSpec kMessages[] = {
    {"lock", lock, Access::Exported},
    {"unlock", unlock, Access::Exported},
    {"incRLockCtr", incRLockCtr, Access::Protected},
    {"decRLockCtr", decRLockCtr, Access::Protected},
    {"locked", locked, Access::Exported},
    {"recLockArray", recLockArray, Access::Exported},
    {"lockAndLoad", lockAndLoad, Access::Exported},
    {"tabLock", tabLock, Access::Exported},
    {"tabUnLock", tabUnLock, Access::Exported},
    {"tabLocked", tabLocked, Access::Exported},
    {"unLockAll", unLockAll, Access::Exported},
    {"subtract", subtract, Access::Exported},
};

struct Registration {
  Registration() { registerContextMessages(kMessages); }
} const registration;

}  // namespace
}  // namespace tw::schema::contexts
