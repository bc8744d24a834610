// The context's lock methods (lock, unlock, lockAndLoad, locked, recLockArray, tabLock,
// tabUnLock, tabLocked, unLockAll, subtract, and the internal incRLockCtr and decRLockCtr),
// added to the class `context` by context_locks.cpp.  The context counts the locks it holds; the
// physical locks, their counts per session and escalation are the session's lock registry's.
// Internal to schema/: the writes (context_writes.cpp) count their locks through these.
#pragma once

#include "host/item/item.h"

namespace tw::schema::contexts {

// incRLockCtr (record): one more hold of the record in aRLocks (and of the current
// transaction's, inside one).
void countRecordLock(const host::Item& self, const host::Item& record);
// decRLockCtr (record): one hold less; the entry goes with its last hold.  The transaction's
// part is left alone.  No entry: nothing changes.
void uncountRecordLock(const host::Item& self, const host::Item& record);
// The context is going: the index of its aRLocks entries is dropped.
void forgetRecordLockIndex(const host::Item& self);

}  // namespace tw::schema::contexts
