// The database driver's run-time errors: each builds the host's error object (subsystem
// "DBFNTX", the driver's subcode, the file name, the DOS code) and hands it to the error block
// (host/error/error.h).  This file owns the codes and the can-default / can-retry choices; the
// answer of the error block is the caller's to use.
#pragma once

#include <string_view>

#include "host/error/error.h"
#include "host/item/item.h"

namespace host::rdd {

inline constexpr std::string_view kRddSubsystem = error::kDriverSubsystem;
inline constexpr std::string_view kCmdSubsystem = "DBCMD";  // errors of the area commands

// Subcodes of the driver's errors.
enum RddSubCode : int {
  kSubOpenTable = error::kSubCodeOpen,      // table file cannot be opened
  kSubOpenIndex = 1002,     // index file cannot be opened
  kSubOpenMemo = 1003,      // memo file cannot be opened
  kSubCreateTable = error::kSubCodeCreate,  // table file cannot be created
  kSubCreateIndex = 1005,   // index file cannot be created
  kSubCreateMemo = 1006,    // memo file cannot be created
  kSubRead = 1010,          // a read moved fewer bytes than asked
  kSubWrite = 1011,         // a write moved fewer bytes than asked
  kSubCorruption = 1012,    // the file's contents contradict themselves
  kSubDataType = 1020,      // a value of the wrong kind for the field
  kSubDataWidth = 1021,     // a number too wide for the field
  kSubLockRequired = 1022,  // a write in shared use to a record not locked
  kSubExclusive = 1023,     // PACK/ZAP/index creation needs exclusive use
  kSubAppendLock = error::kSubCodeAppendLock,  // the lock of APPEND BLANK failed
  kSubReadOnly = 1025,      // a write to an area opened read-only
  kSubNotIndexed = 1201,    // SEEK without a controlling order
  kSubDupAlias = 1011,      // DBCMD: the alias is in use
  kSubBadArgument = 1014,   // DBCMD: an argument of the wrong kind
};

// Open error (table, memo or index by `subCode`) with the DOS code; `tries` counts the
// attempts so far.  Can default and retry.  Returns the error block's answer.
Item raiseOpenError(std::string_view fileName, int osCode, int subCode = kSubOpenTable,
                    int tries = 1);
// Create error with the DOS code.  Can retry.
Item raiseCreateError(std::string_view fileName, int osCode, int subCode = kSubCreateTable);
// Read or write error of the file with the DOS code of the failed call (39 disk full, 29/30
// write/read fault ...); `why`, when given, is added to the description.  Can default.
Item raiseReadError(std::string_view fileName, int osCode, std::string_view why = {});
Item raiseWriteError(std::string_view fileName, int osCode, std::string_view why = {});
// Corruption: the file's structure is broken; `what` says how.  It becomes the operation and
// follows the standard text in the description ("Corruption detected: <what>"), so that the
// error message says what is wrong, not only which file.
Item raiseCorruption(std::string_view fileName, std::string_view what);
// The value does not suit field `fieldName` (data type) or does not fit it (data width).
Item raiseDataType(std::string_view fileName, std::string_view fieldName);
Item raiseDataWidth(std::string_view fileName, std::string_view fieldName);
// Writes refused: lock required (shared, record not locked), read-only area, exclusive needed.
Item raiseLockRequired(std::string_view fileName);
Item raiseReadOnly(std::string_view fileName);
Item raiseExclusiveRequired(std::string_view fileName, std::string_view operation);
// APPEND BLANK could not lock: sets the network-error flag; can default.
Item raiseAppendLock(std::string_view fileName);
// SEEK without a controlling order.
Item raiseNotIndexed(std::string_view fileName);
// USE under an alias already in use.
Item raiseDupAlias(std::string_view alias);
// An argument of a driver call that cannot be used (bad structure array, bad key ...).
Item raiseArgument(std::string_view operation, std::string_view detail);

// True when an error block's answer asks for a retry.
inline bool wantsRetry(const Item& answer) { return answer.isLogical() && answer.asLogical(); }

}  // namespace host::rdd
