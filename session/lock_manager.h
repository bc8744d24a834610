// The session's lock registry (aLocks) and the lock messages built on it: how often the session
// holds each record lock and each table lock, how many of those holds were taken inside the
// current transaction, and which tables are escalated (their file lock stands in for their record
// locks).  The host's physical record and file locks are taken only when a count goes from 0 to
// 1 and released when it goes back, always under the table's process flag when a lock is taken
// or a table switches between record locks and its file lock.
//
// Messages (session_util's sendDb reaches them by name): exported `lockContext`,
// `unLockContext`, `lockTable`, `unlockTable`, `lockAll`, `recLocked`, `tabLocked`, `escalated`,
// `releaseAllLocks`, `dropContextLocks`; hidden `lockRec`, `incLockCounter`, `decLockCounter`,
// `incTabLockCtr`, `decTabLockCtr`, `twkTabLock`, `twkTabUnLock`, `releaseRLocks`,
// `restoreRLocks`, `escalate`, `deescalate`, `releaseTxLocks`, `chew`, `tchew`.  The functions
// below are the same operations for the session's other modules (the write path, transactions).
//
// Registry entry (tableLockEntry): {file name, table lock count, its part taken inside the
// transaction, escalated, {record lock entries}}; record lock entry: {record number, count, its
// part taken inside the transaction}.  What a context counts for itself (aRLocks, nTLocks) is
// the context's business; the session asks contexts to forget (`unLockAll`) and to subtract
// their transaction holds (`subtract`) by message.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

#include "host/item/item.h"
#include "host/rdd/work_area.h"
#include "session/session_util.h"

namespace tw::locks {

// Positions of a table lock entry and of a record lock entry.
namespace entry {
enum : int { fileName = 1, tableCount, tableTxCount, escalated, records };
}
namespace recEntry {
enum : int { recNo = 1, count, txCount };
}

// ---- queries ----------------------------------------------------------------------------------
// Position (from 1) of the registry entry of a table file name (compared exactly), 0 when none.
size_t findEntry(std::string_view fileName);
// recLocked: the table's entry holds the record.  The name is trimmed and upper-cased.
bool recLocked(std::string_view fileName, uint32_t recNo);
// tabLocked: the entry's table lock count is above 0, or the table is escalated.  The name is
// compared as given.
bool tabLocked(std::string_view fileName);
// escalated: the entry's escalated mark.  The name is trimmed and upper-cased.
bool escalated(std::string_view fileName);
// escalate: the next lock of this record should be the table's file lock instead: the table has
// an entry, does not hold the record, and holds nEscalate or more records already.  Record 0
// asks for a record not held yet (an append).  The name is trimmed and upper-cased.
bool shouldEscalate(std::string_view fileName, uint32_t recNo);

// ---- counting ---------------------------------------------------------------------------------
// incLockCounter: one more hold of the record (see the entry layout above).
void incLockCounter(std::string_view fileName, uint32_t recNo);
// The registered table whose file name is fileName; NIL when none.
host::Item tableOf(std::string_view fileName);
// The work area a table is open in; nullptr when it is closed.
host::rdd::WorkArea* areaOf(const host::Item& table);

// ---- physical locks ---------------------------------------------------------------------------
// twkTabLock: under the table's process flag, the session's record locks of the table are given
// up and the file lock taken (or the record locks taken again when it is refused); retried once
// a second for nTimeOut seconds.  True when the file lock is held.
bool twkTabLock(const host::Item& table);
// Marks the table's entry escalated (creating it when missing) after twkTabLock succeeded for an
// escalation.
void markEscalated(std::string_view fileName);

// lockContext for a table rather than a context: the record's lock for the session, counted in
// the registry, when its owner code lets this session have it.  The table's work area is put
// back on the record it stood on.
bool lockRecordFor(const host::Item& table, uint32_t recNo);
// releaseTxLocks: every hold taken inside the transaction is given back (the physical locks
// with them when nothing else holds them); registered contexts are sent `subtract`.  False when
// a count fault (921) ended it early.
bool releaseTxLocks();

// ---- retries ----------------------------------------------------------------------------------
// Runs `attempt` while the remaining time (nTimeOut seconds) is above 0, waiting one second
// after each failed attempt; a key press ends a wait early and is consumed.  With a time-out of
// 0 no attempt is made.  True when an attempt succeeded.
template <class F>
bool retryForTimeOut(F attempt);
int timeOutSeconds();

// How often a process flag that another process raised is tried again by those who wait for it
// (it is held only for a few lock calls, or a log-on).
inline constexpr std::chrono::milliseconds kFlagPollInterval{2};
// Runs `attempt` every kFlagPollInterval until it succeeds or the time-out (nTimeOut seconds,
// at least one) has passed.  True when an attempt succeeded.
template <class F>
bool pollForTimeOut(F attempt);

template <class F>
bool retryForTimeOut(F attempt) {
  for (int remaining = timeOutSeconds(); remaining > 0; --remaining) {
    if (attempt()) return true;
    if (remaining > 1) session::waitOneSecond();
  }
  return false;
}

template <class F>
bool pollForTimeOut(F attempt) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(std::max(1, timeOutSeconds()));
  while (!attempt()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kFlagPollInterval);
  }
  return true;
}

}  // namespace tw::locks
