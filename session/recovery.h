// What a rollback of a transaction that was left behind (by this user's earlier run, or by
// another user's process that died) does besides replaying the log: it first reads the whole log
// and refuses a log it cannot replay whole (a row naming an undefined table, a locator past the
// end of the image file, an image that does not read back, a log that belongs to another user),
// so that no table row is changed by a recovery that would stop half-way; it checks the indexes
// of the tables the log names and rebuilds a damaged one before any record changes; and after
// the replay it puts the index entries of every record the log names right, since a process
// that died in the middle of a write may have left an index without the change in flight.
//
// The replay itself, and when a recovery runs, are the transaction engine's
// (transactions.cpp); the files of the log are log_module.h's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/item/item.h"

namespace tw::txn {

// A table that live rows of the log name, and the records they name (each once, in log order).
struct TouchedTable {
  host::Item table;
  std::vector<uint32_t> records;
};

// Reads every live row of the open log: "" when the log can be replayed whole, else a sentence
// saying what is wrong.  userNumber is the user whose transaction it must hold.  The tables the
// rows name are opened.  The log table is left on its last row.
std::string checkLogForReplay(int32_t userNumber);

// The tables and records the live rows of the log name (rows of record 0 and the commit mark
// left out).  REQUIRES: checkLogForReplay() found the log sound.
std::vector<TouchedTable> touchedTables();

// Checks every index of every touched table and rebuilds a damaged one.  "" when all are sound
// now, else what could not be mended.
std::string mendDamagedIndexes(const std::vector<TouchedTable>& touched);

// Puts the entries of every touched record right in every index of its table.  Answers the
// number of entries changed.  REQUIRES: the records are locked by this session.
uint32_t repairIndexEntries(const std::vector<TouchedTable>& touched);

// An insert row's record that the insert never got to write: the owner code is blank and every
// data field holds its empty value (what APPEND BLANK or recycling leaves), and it is not
// deleted.  Only such a record, or one stamped with the user's owner code, is taken back by a
// recovery.  REQUIRES: the table's work area stands on the record.
bool unwrittenInsert(const host::Item& table);

}  // namespace tw::txn
