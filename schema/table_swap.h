// Replacing a table's files by a new copy so that no crash can lose the table.  The copy is made
// beside the table under the name "_TWK_NEW" (table and memo file); once it is complete and on
// disk, a journal naming the table is written (under a temporary name, then renamed, so that it
// exists whole or not at all), and only then do the files change places by renames, the old
// ones moving to the name "_TWK_ALT" until the swap ends.  Whoever finds a directory in an
// unfinished state (the next open of a table there, twadmin repair) finishes the swap when the
// journal exists and drops the copy when it does not: a crash at any moment leaves either the
// whole old table or the whole new one.
//
// This module knows files only: it neither opens tables nor knows the data dictionary.  Making
// the copy is table_copy.h's; deciding to restructure or pack is the table class's.  One swap
// runs at a time in a directory: the library swaps only in exclusive database mode.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tw::schema::swap {

// File names (without extension) of the two sides while they change places.
inline constexpr std::string_view kOldName = "_TWK_ALT";  // the old files, until they are erased
inline constexpr std::string_view kNewName = "_TWK_NEW";  // the new copy, until it is in place
// The journal and the temporary name it is written under.
inline constexpr std::string_view kJournalFile = "_TWK_ALT.TWJ";
inline constexpr std::string_view kJournalTempFile = "_TWK_ALT.TWT";

// The files of one swap.  Names are without directory; `dir` is "" or ends in a separator.
struct SwapFiles {
  std::string dir;
  std::string table;          // the table file, e.g. "PARTS.DBF"
  std::string memo;           // its memo file, e.g. "PARTS.DBT" (it may not exist)
  bool newHasMemo = false;    // the new copy has a memo file
  std::vector<std::string> staleFiles;  // erased once the new table is in place (its indexes)

  std::string path(std::string_view name) const { return dir + std::string(name); }
  std::string extension() const;      // of the table file, e.g. ".DBF"
  std::string memoExtension() const;  // of the memo file, e.g. ".DBT"
  std::string newTable() const { return path(std::string(kNewName) + extension()); }
  std::string newMemo() const { return path(std::string(kNewName) + memoExtension()); }
  std::string oldTable() const { return path(std::string(kOldName) + extension()); }
  std::string oldMemo() const { return path(std::string(kOldName) + memoExtension()); }
};

// What a failed step met: the file and the DOS error (0 when the step was not a DOS call).
struct Failure {
  std::string file;
  int dosError = 0;
  std::string what;  // a sentence for people
};

// Commits a swap: writes the journal.  REQUIRES: the new copy is complete, flushed to disk and
// closed; no old "_TWK_ALT" files lie in the directory.  False (with *failure) when the
// journal could not be written; the copy is then still only a copy.
bool commit(const SwapFiles& files, Failure* failure);

// Puts the committed copy in place: the old table and memo move to "_TWK_ALT", the copy takes
// their names, the stale files and the old ones are erased, the journal last.  Every step first
// looks at what is on disk, so that it also finishes a swap that a crash interrupted.  False
// (with *failure) when a rename or erase was refused; the journal then stays, and the next
// recovery finishes what is left.
bool finish(const SwapFiles& files, Failure* failure);

// Takes a committed swap back after finish() failed in this process: the old files return to
// their names, the journal is erased and the copy dropped.  False when that too was refused or
// when every rename was done already (the old files may be partly erased then): the journal
// stays, and recovery finishes the swap instead.
bool undo(const SwapFiles& files, Failure* failure);

// Erases an uncommitted copy ("_TWK_NEW" table and memo, a temporary journal).  False when a
// file could not be erased (another process holds it open: its swap is still running).
bool dropCopy(std::string_view dir, std::string_view memoExtension, Failure* failure);

// What recover() found and did.
struct Recovery {
  enum class Outcome {
    Clean,        // nothing was unfinished
    Finished,     // a committed swap was finished: the new table is in place
    DroppedCopy,  // an uncommitted copy was erased: the old table stays
    Busy,         // another process is swapping or recovering here; try again later
    Failed,       // a file was refused or the journal is unreadable (see failure)
  };
  Outcome outcome = Outcome::Clean;
  std::string table;                 // the table the journal names ("" without a journal)
  std::vector<std::string> actions;  // what was done, one sentence each
  Failure failure;
};

// Finishes or drops whatever swap a crash left unfinished in `dir`.  memoExtension names the
// memo file of an uncommitted copy (a journal names its own).  Concurrent recoveries of one
// directory are kept apart by holding the journal open exclusively while it is carried out.
Recovery recover(std::string_view dir, std::string_view memoExtension);

// True when `dir` holds anything recover() would act on (a cheap test before opening a table).
bool unfinished(std::string_view dir);

// The journal's contents, for tests and tools: false when it is missing or unreadable.
bool readJournal(std::string_view dir, SwapFiles* files);

// Test hook: called before each change of a file by commit(), finish(), undo() and recover()
// with the path it is about to change.  A hook that answers false makes the change fail there
// (DOS error 0), as if the process had ended before it; a hook may also end the process.
// nullptr removes it.
using StepHook = bool (*)(const std::string& path);
void setStepHookForTesting(StepHook hook);

}  // namespace tw::schema::swap
