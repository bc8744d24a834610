// The library's error codes 901 to 957 and their fixed descriptions and recovery flags.  Every
// library error is reported through the session's `error` (error_reporting.cpp), which builds
// the host error object from this table.  This file owns the codes and texts only.
#pragma once

#include <string_view>

namespace tw::err {

enum Code : int {
  kRecordChanged = 901,
  kLockFailed = 902,
  kRestricted = 903,
  kRiUpdateFailure = 904,
  kNoIndex = 905,
  kIllegalIndexType = 906,
  kNoColumn = 907,
  kIndexMismatch = 908,
  kArchaicOption = 909,
  kTableOpenFailed = 910,
  kBadPrimaryKey = 911,
  kUnlockInTransaction = 912,
  kRollbackFailed = 913,
  kSecondPrimaryKey = 914,
  kStructureMismatch = 915,
  kForeignKeyMismatch = 916,
  kNotLoggedOn = 917,
  kNoPrimaryKey = 918,
  kLockControlFault = 919,
  kContextNotLocked = 920,
  kLockUnderflow = 921,
  kLogCreateFailed = 922,
  kNoReferent = 923,
  kNoSavepoint = 924,
  kNullColumn = 925,
  kUniqueViolation = 926,
  kOutOfHandles = 927,
  kNotInDomain = 928,
  kUnknownOption = 929,
  kAlreadyLoggedOn = 930,
  kTypeMismatch = 931,
  kInvalidColumnType = 932,
  kEmptyContext = 933,
  kUnknownRiOption = 934,
  kVirtualAssign = 935,
  kTooManyKeyColumns = 936,
  kPreTriggerFailed = 937,
  kPostTriggerFailed = 938,
  kTriggerNotLogical = 939,
  kColumnExists = 940,
  kMixedIndex = 941,
  kExprPrimaryKey = 942,
  kFormatExprIndex = 943,
  kSingletonCreate = 944,
  kSingletonTooMany = 945,
  kSingletonAddDelete = 946,
  kGrabDefined = 947,
  kAliasInUse = 948,
  kNoTable = 949,
  kAutoIncNoIndex = 950,
  kAutoIncAssign = 951,
  kNoUpdateAccess = 952,
  kDatabaseUnavailable = 953,
  kCircular = 954,
  kForeignKeyTarget = 955,
  kTriggerExists = 956,
  kNoTrigger = 957,
};

inline constexpr int kFirstCode = kRecordChanged;
inline constexpr int kLastCode = kNoTrigger;
inline constexpr int kCodeBase = 900;  // entry k of the table belongs to code kCodeBase + k

inline constexpr std::string_view kSubsystem = "Tarnwick";

struct Entry {
  std::string_view description;
  bool canDefault;  // the caller can go on without the failed step
  bool canRetry;    // the caller may try the failed step again
};

// The entry of a library error code; nullptr outside kFirstCode ... kLastCode.
const Entry* entry(int code);

}  // namespace tw::err
