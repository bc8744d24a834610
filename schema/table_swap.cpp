// The crash-safe swap of a table's files (see table_swap.h): the journal, finishing a swap,
// taking it back, dropping an uncommitted copy, and recovery.
#include "schema/table_swap.h"

#include <sstream>

#include "host/dos/dos.h"
#include "schema/table.h"

namespace tw::schema::swap {
namespace {

// The journal is a few lines of text: a first line that says what it is, one line per fact,
// and an end line, so that a journal cut short is never taken for a whole one.
constexpr std::string_view kJournalHeading = "TARNWICK TABLE SWAP 1";
constexpr std::string_view kKeyTable = "TABLE";
constexpr std::string_view kKeyMemo = "MEMO";
constexpr std::string_view kKeyNewMemo = "NEWMEMO";
constexpr std::string_view kKeyStale = "STALE";
constexpr std::string_view kJournalEnd = "END";
constexpr uint32_t kMaxJournalBytes = 64 * 1024;  // a journal names a table and its indexes

std::string extensionOf(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

bool fail(Failure* failure, std::string file, std::string what) {
  if (failure) {
    failure->dosError = host::dos::lastError();
    failure->what = what + " " + file + " (DOS error " + std::to_string(failure->dosError) + ")";
    failure->file = std::move(file);
  }
  return false;
}

StepHook gStepHook = nullptr;

// False (with *failure) when the test hook stops the step that changes `path`.
bool proceed(const std::string& path, Failure* failure) {
  if (!gStepHook || gStepHook(path)) return true;
  if (failure) *failure = {path, 0, "stopped before changing " + path};
  return false;
}

bool renameFile(const std::string& from, const std::string& to, Failure* failure) {
  return proceed(from, failure) &&
         (host::dos::rename(from, to) || fail(failure, from, "could not rename " + to + " from"));
}

bool removeFile(const std::string& path, Failure* failure) {
  return !host::dos::exists(path) ||
         (proceed(path, failure) &&
          (host::dos::remove(path) || fail(failure, path, "could not erase")));
}

std::string journalText(const SwapFiles& f) {
  std::ostringstream out;
  out << kJournalHeading << "\n"
      << kKeyTable << " " << f.table << "\n"
      << kKeyMemo << " " << f.memo << "\n"
      << kKeyNewMemo << " " << (f.newHasMemo ? 1 : 0) << "\n";
  for (const std::string& stale : f.staleFiles) out << kKeyStale << " " << stale << "\n";
  out << kJournalEnd << "\n";
  return out.str();
}

bool parseJournal(const std::string& text, SwapFiles* f) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kJournalHeading) return false;
  bool ended = false;
  while (!ended && std::getline(in, line)) {
    const size_t blank = line.find(' ');
    const std::string key = line.substr(0, blank);
    const std::string value = blank == std::string::npos ? "" : line.substr(blank + 1);
    // Names only: a journal never sends a rename or an erase outside its directory.
    if (value.find_first_of("/\\:") != std::string::npos) return false;
    if (key == kKeyTable) f->table = value;
    else if (key == kKeyMemo) f->memo = value;
    else if (key == kKeyNewMemo) f->newHasMemo = value == "1";
    else if (key == kKeyStale) f->staleFiles.push_back(value);
    else if (key == kJournalEnd) ended = true;
    else return false;
  }
  return ended && !f->table.empty() && !f->memo.empty();
}

// Reads the whole journal through an open handle.
bool readHandle(int handle, std::string* text) {
  const int64_t size = host::dos::fileSize(handle);
  if (size < 0 || size > kMaxJournalBytes) return false;
  text->assign(static_cast<size_t>(size), '\0');
  return size == 0 ||
         host::dos::readAt(handle, 0, text->data(), static_cast<uint32_t>(size)) == size;
}

bool writeWhole(const std::string& path, const std::string& text, Failure* failure) {
  if (!proceed(path, failure)) return false;
  const int h = host::dos::create(path);
  if (h < 0) return fail(failure, path, "could not create");
  const bool ok = host::dos::writeAt(h, 0, text.data(), static_cast<uint32_t>(text.size())) &&
                  host::dos::commit(h);
  if (!ok) fail(failure, path, "could not write");
  host::dos::close(h);
  if (!ok) host::dos::remove(path);
  return ok;
}

}  // namespace

std::string SwapFiles::extension() const { return extensionOf(table); }
std::string SwapFiles::memoExtension() const { return extensionOf(memo); }

bool commit(const SwapFiles& files, Failure* failure) {
  const std::string temp = files.path(kJournalTempFile);
  return removeFile(temp, failure) && writeWhole(temp, journalText(files), failure) &&
         renameFile(temp, files.path(kJournalFile), failure);
}

namespace {

// finish() up to, not including, erasing the journal.
bool finishFiles(const SwapFiles& f, Failure* failure) {
  const std::string table = f.path(f.table), memo = f.path(f.memo);
  // The table: the old file steps aside, the copy takes its name.
  if (host::dos::exists(f.newTable())) {
    if (host::dos::exists(table) && !renameFile(table, f.oldTable(), failure)) return false;
    if (!renameFile(f.newTable(), table, failure)) return false;
  }
  // The memo: with a new memo file, an existing one is the old until the copy's is moved;
  // without one, whatever lies under the name is the old table's.
  if (!f.newHasMemo || host::dos::exists(f.newMemo())) {
    if (host::dos::exists(memo) && !renameFile(memo, f.oldMemo(), failure)) return false;
    if (f.newHasMemo && !renameFile(f.newMemo(), memo, failure)) return false;
  }
  for (const std::string& stale : f.staleFiles)
    if (!removeFile(f.path(stale), failure)) return false;
  return removeFile(f.oldMemo(), failure) && removeFile(f.oldTable(), failure);
}

}  // namespace

bool finish(const SwapFiles& f, Failure* failure) {
  return finishFiles(f, failure) && removeFile(f.path(kJournalFile), failure);
}

bool undo(const SwapFiles& f, Failure* failure) {
  const std::string table = f.path(f.table), memo = f.path(f.memo);
  // Once every rename is done the old files may be being erased: only finishing is safe then.
  const bool renamed = !host::dos::exists(f.newTable()) &&
                       !host::dos::exists(f.newHasMemo ? f.newMemo() : memo);
  if (renamed) {
    if (failure) *failure = {table, 0, "the new copy of " + table + " is in place already"};
    return false;
  }
  if (host::dos::exists(f.oldTable())) {
    if (host::dos::exists(table) && !renameFile(table, f.newTable(), failure)) return false;
    if (!renameFile(f.oldTable(), table, failure)) return false;
  }
  // A new memo file under the memo's name goes back to the copy's name first.
  if (f.newHasMemo && !host::dos::exists(f.newMemo()) && host::dos::exists(memo) &&
      !renameFile(memo, f.newMemo(), failure))
    return false;
  if (host::dos::exists(f.oldMemo()) && !renameFile(f.oldMemo(), memo, failure)) return false;
  return removeFile(f.path(kJournalFile), failure) &&
         dropCopy(f.dir, f.memoExtension(), failure);
}

bool dropCopy(std::string_view dir, std::string_view memoExtension, Failure* failure) {
  const std::string d(dir), table = d + std::string(kNewName) + std::string(kTableExtension);
  // The table file last: while it exists, the directory is known to need recovery.
  return removeFile(d + std::string(kJournalTempFile), failure) &&
         removeFile(d + std::string(kNewName) + std::string(memoExtension), failure) &&
         removeFile(table, failure);
}

bool unfinished(std::string_view dir) {
  const std::string d(dir);
  return host::dos::exists(d + std::string(kJournalFile)) ||
         host::dos::exists(d + std::string(kNewName) + std::string(kTableExtension));
}

bool readJournal(std::string_view dir, SwapFiles* files) {
  const int h = host::dos::open(std::string(dir) + std::string(kJournalFile),
                                host::dos::kAccessRead | host::dos::kShareDenyNone);
  if (h < 0) return false;
  std::string text;
  const bool ok = readHandle(h, &text);
  host::dos::close(h);
  files->dir = dir;
  return ok && parseJournal(text, files);
}

Recovery recover(std::string_view dir, std::string_view memoExtension) {
  using Outcome = Recovery::Outcome;
  Recovery r;
  const std::string journal = std::string(dir) + std::string(kJournalFile);
  // Held exclusively while the journal is read and carried out: a second recoverer waits.
  const int h = host::dos::open(journal, host::dos::kAccessRead | host::dos::kShareDenyAll);
  if (h < 0 && host::dos::lastError() == host::dos::kErrSharingViolation) {
    r.outcome = Outcome::Busy;
    return r;
  }
  if (h < 0) {
    if (!unfinished(dir)) return r;
    if (!dropCopy(dir, memoExtension, &r.failure)) {
      // A copy that another process holds open is a swap still being made.
      r.outcome = r.failure.dosError == host::dos::kErrSharingViolation ? Outcome::Busy
                                                                        : Outcome::Failed;
      return r;
    }
    r.outcome = Outcome::DroppedCopy;
    r.actions.push_back("erased the unfinished copy " + std::string(dir) +
                        std::string(kNewName) + std::string(kTableExtension) +
                        " of an interrupted alter or pack");
    return r;
  }
  SwapFiles files;
  files.dir = dir;
  std::string text;
  if (!readHandle(h, &text) || !parseJournal(text, &files)) {
    host::dos::close(h);
    r.outcome = Outcome::Failed;
    r.failure = {journal, 0, "the journal " + journal + " is unreadable; nothing was changed"};
    return r;
  }
  r.table = files.table;
  const bool done = finishFiles(files, &r.failure);
  host::dos::close(h);
  if (!done) {
    r.outcome = Outcome::Failed;
    return r;
  }
  // Refused only while another recoverer holds it, which then finds everything done.
  removeFile(journal, nullptr);
  r.outcome = Outcome::Finished;
  r.actions.push_back("finished an interrupted alter or pack of " + files.path(files.table) +
                      ": the new copy is in place");
  for (const std::string& stale : files.staleFiles)
    r.actions.push_back("erased the stale index " + files.path(stale));
  return r;
}

void setStepHookForTesting(StepHook hook) { gStepHook = hook; }

}  // namespace tw::schema::swap
