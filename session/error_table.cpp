// The texts and recovery flags of the library's errors, entry k for code 900 + k.
#include "session/error_table.h"

namespace tw::err {
namespace {

// D and R are both true and differ only in the column they stand in: an Entry is {description,
// canDefault, canRetry}.
constexpr bool D = true;   // canDefault
constexpr bool R = true;   // canRetry
constexpr bool no = false;

// Row k (from 0) belongs to code 901 + k; the trailing numbers show the code. makeLibraryError
// gives a D row warning severity and any other row error severity.
constexpr Entry kTable[] = {
    {"Record has changed since being acquired", D, no},        // 901
    {"Unable to obtain lock", D, R},                           // 902
    {"Action restricted by integrity rules", D, no},           // 903
    {"Referential integrity update failure", D, no},           // 904
    {"Index does not exist", no, no},                          // 905
    {"Attempt to index on illegal type", no, no},              // 906
    {"Column name does not exist", no, no},                    // 907
    {"Index expression does not match definition", no, R},     // 908
    {"Archaic configuration option", D, no},                   // 909
    {"Unable to open table", no, R},                           // 910
    {"Null or duplicate primary key", D, no},                  // 911
    {"Cannot unlock while in transaction", D, no},             // 912
    {"Error on transaction rollback", no, no},                 // 913
    {"Attempt to define second primary key", no, no},          // 914
    {"Table structure does not match definition", no, no},     // 915
    {"Foreign key does not match primary key", no, no},        // 916
    {"No one is logged on", D, no},                            // 917
    {"Table has no primary key", no, no},                      // 918
    {"Record locking control fault", no, no},                  // 919
    {"Cannot update, context is not locked", D, no},           // 920
    {"Lock control underflow", no, no},                        // 921
    {"Unable to create log file", no, no},                     // 922
    {"Foreign key has no referent in parent table", D, no},    // 923
    {"Savepoint does not exist", D, no},                       // 924
    {"Column cannot be NULL", D, no},                          // 925
    {"Action would violate unique index", D, no},              // 926
    {"Out of file handles", no, no},                           // 927
    {"Value is not in domain", D, no},                         // 928
    {"Unknown configuration option", no, no},                  // 929
    {"User is already logged on", no, no},                     // 930
    {"Type mismatch in column", D, no},                        // 931
    {"Invalid column type", no, no},                           // 932
    {"The context is empty", D, no},                           // 933
    {"Unknown referential integrity option", D, no},           // 934
    {"Cannot assign to a virtual column", D, no},              // 935
    {"Too many columns to format for this index", D, no},      // 936
    {"Pre-update trigger procedure failed", D, no},            // 937
    {"Post-update trigger procedure failed", D, no},           // 938
    {"Trigger does not evaluate to logical", no, no},          // 939
    {"Column name already exists", no, no},                    // 940
    {"Index contains both columns and expression", no, no},    // 941
    {"Expression index cannot be primary key", no, no},        // 942
    {"Cannot format on an expression index", D, no},           // 943
    {"Error creating row in singleton table", no, no},         // 944
    {"Singleton table has too many rows", no, no},             // 945
    {"Add or delete invalid on singleton table", D, no},       // 946
    {"Cannot grab a table which is already defined", D, no},   // 947
    {"Alias is already in use", D, no},                        // 948
    {"Table does not exist", D, no},                           // 949
    {"Autoincrement column has no index", no, no},             // 950
    {"Cannot assign to an autoincrement column", D, no},       // 951
    {"Unable to secure update access", D, no},                 // 952
    {"The database is not available", D, no},                  // 953
    {"Circular relationship detected", no, no},                // 954
    {"Table is target of foreign key reference", D, no},       // 955
    {"Trigger name already exists", no, no},                   // 956
    {"Trigger does not exist", D, no},                         // 957
};
// 957 − 901 + 1 = 57 rows. Only the count is checked: swapping two rows would still compile, and
// each text would then belong to the other code.
static_assert(sizeof(kTable) / sizeof(kTable[0]) == kLastCode - kFirstCode + 1);

}  // namespace

// The range check comes before the index, so 900 or 958 answers nullptr instead of reading outside
// the table.
const Entry* entry(int code) {
  if (code < kFirstCode || code > kLastCode) return nullptr;
  // Code 901 gives index 901 − 900 − 1 = 0, the first row. Code 927 gives index 26, "Out of file
  // handles", neither defaultable nor retryable.
  return &kTable[code - kCodeBase - 1];
}

}  // namespace tw::err
