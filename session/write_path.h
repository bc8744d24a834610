// The record write path: the session's `update` (write_path.cpp), through which every change of
// a table file goes, and the steps it is built from: appending or recycling the record of an
// insert (`append`) and the next auto-increment value (`autoInc`), both in record_append.cpp.
// `update` logs the write inside a transaction, takes the table's update semaphore, re-checks
// integrity when several processes share the table, writes the cells and the record control
// field, flushes, fires the post-update triggers and evaluates the update block.
//
// Write-ahead: the log row of a write, with its images, reaches the disk (with alwaysCommit on)
// before any byte of the table or its indexes changes; an insert's row learns its record number
// before the record is appended or recycled, so that a crash at any point leaves a log row that
// names every record the transaction touched.
//
// Not the log module (log_module.h: the files and images), the lock registry, the trigger walk
// (triggers.h) nor the context's checks that run before `update` (schema/context_writes.cpp).
#pragma once

#include <cstdint>

#include "host/item/item.h"

namespace tw::session {

// update (context, mode: 1 insert, 2 rewrite, 3 delete): true when the write happened.  Errors
// (952, 920, 911, 926, 902, 938/939) are reported through `error` before it answers false.
bool update(const host::Item& context, int mode);

// append (context): appends a blank record for an insert, or recycles the last deleted one in
// primary-key order, and leaves the table's work area on it, the context's order controlling
// again.  The record is held locked for the context in the session's lock registry (multi-user).
// False when no record could be had.  REQUIRES: called by `update` for an insert.
bool appendRecord(const host::Item& context);

// autoInc (table, column number, context): one more than the highest value of the column
// (within the context's value of its grouping column, when it has one); error 950 and 1 when
// the column has no index to find it by.  The work area's order and record are put back.
host::Item nextAutoIncrement(const host::Item& table, int column, const host::Item& context);

namespace writepath {
// The record that the insert being written is about to take, announced by `append` before the
// table changes: the insert's log row gets the number and goes out to the files (to the disk
// when alwaysCommit is on).  0 takes the number back (the append did not happen).  False when
// the row could not be written out: the record must not be appended or recycled then.  True at
// once when the insert is not logged.
bool announceInsertRecord(uint32_t recNo);
// The owner code that `update` writes for this session now: its id inside a transaction (0 for
// the id 8224), else the blank owner.  Singleton tables always get the blank owner.
uint16_t ownerToWrite(bool singleton);
}  // namespace writepath

}  // namespace tw::session
