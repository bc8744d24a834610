// The table commands of twadmin (check, dump, index, repair) as functions, so that tests can call them
// without starting the program.  Each opens its table in a work area of its own, closes it
// before returning, and turns every error the driver raises into a message instead of ending
// the process.  The command dispatcher and the users command live elsewhere (command.h).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/rdd/work_area.h"

namespace twadmin {

inline constexpr int kExitOk = 0;
inline constexpr int kExitProblems = 1;  // the files are damaged or the command failed
inline constexpr int kExitUsage = 2;     // wrong arguments

// What a check found.  `problems` is empty when table, memo and indexes are sound.
struct CheckResult {
  std::vector<std::string> problems;
  std::string summary;  // records, indexes and entries looked at
};

// Validates the table (header against the file size, field layout, deletion flags, memo
// pointers against the memo file) and each index (tree structure, key order, every record that
// satisfies the FOR condition keyed once, stored keys equal to the key expression's value).
// Never throws; a file the driver refuses is a problem in the result.
CheckResult checkFiles(const std::string& table, const std::vector<std::string>& indexes);

// The memo file next to a table: the same name with the extension .DBT.
std::string memoPathOf(const std::string& table);

// Runs body with an error block that BREAKs, so that an error the driver raises ends body
// instead of the program.  False, with *error set to the error's message, when it did.
bool guarded(const std::function<void()>& body, std::string* error);

// The commands as the dispatcher calls them (arguments after the command name); they print to
// standard output and standard error and answer the exit code.
int checkCommand(const std::vector<std::string>& args);
int dumpCommand(const std::vector<std::string>& args);
int indexCommand(const std::vector<std::string>& args);
int repairCommand(const std::vector<std::string>& args);

// Builds the index FILE over EXPRESSION for every record of TABLE that satisfies forText ("" =
// all).  False, with *error set, when the driver refuses.
bool buildIndex(const std::string& table, const std::string& expression, const std::string& file,
                bool unique, const std::string& forText, std::string* error);
// The same with every creation condition (unique, descending, FOR) given.
bool buildIndex(const std::string& table, const std::string& expression, const std::string& file,
                const host::rdd::IndexOptions& options, std::string* error);

struct RepairOptions {
  bool backup = true;     // copy every file into a backup folder before its first change
  bool fixMemos = false;  // blank memo pointers that point outside the memo file
};

struct RepairResult {
  std::vector<std::string> actions;    // what was done or found, one sentence each, in order
  std::string refusal;                 // why the repair stopped without changing more ("": it ran)
  std::string backupDir;               // the backup folder, "" when nothing was backed up
  std::vector<std::string> remaining;  // what check still finds afterwards
};

// Repairs a table and the given indexes (see repair.cpp for what it mends).  Every change is
// preceded by a backup copy unless options.backup is false.  A file that is not a table, or is
// in use by another process, is refused unchanged.  Never throws.
RepairResult repairFiles(const std::string& table, const std::vector<std::string>& indexes,
                         const RepairOptions& options);

}  // namespace twadmin
