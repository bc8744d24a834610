// twadmin repair: puts a table back in order after a crash or a copy from a damaged disk.  It
// finishes or drops an alter or pack that a crash interrupted in the table's folder, corrects a
// record count that disagrees with the file size, cuts a torn last record, makes an unknown
// deletion flag the live one (the driver reads such a record as live already), reports memo
// pointers past the memo file and blanks them only when asked (writing an empty memo file when
// it is gone or has no header), and rebuilds the indexes named on the command line from the key
// expressions in their own headers when check finds them wrong.
// Every file is copied into a backup folder before its first change (unless --no-backup), and
// every change is printed.  A file that is not a table is refused untouched.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/dos/dos.h"
#include "host/dos/little_endian.h"
#include "host/error/error.h"
#include "host/rdd/dbf_file.h"
#include "host/rdd/dbf_header.h"
#include "host/rdd/dbt_memo.h"
#include "host/rdd/field_codec.h"
#include "host/rdd/ntx_file.h"
#include "schema/table_swap.h"
#include "tools/twadmin/admin.h"
#include "tools/twadmin/command.h"

namespace twadmin {

namespace {

namespace fs = std::filesystem;
namespace rdd = host::rdd;
namespace swap = tw::schema::swap;

constexpr std::string_view kMemoExtension = ".DBT";
constexpr std::string_view kBackupPrefix = "twadmin-backup-";
constexpr uint32_t kReadChunk = 1u << 20;

std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Copies each file into one backup folder (made on first use) before it is first changed.
class Backups {
 public:
  Backups(std::string folder, bool enabled, RepairResult& result)
      : folder_(std::move(folder)), enabled_(enabled), result_(result) {}

  // False when the copy could not be written: the file must then stay as it is.
  bool save(const std::string& file) {
    if (!enabled_ || !host::dos::exists(file)) return true;
    const fs::path from = host::dos::mapPath(file);
    for (const std::string& done : saved_)
      if (done == from.string()) return true;
    std::error_code ec;
    if (result_.backupDir.empty() && !makeFolder()) return false;
    fs::copy_file(from, fs::path(result_.backupDir) / from.filename(), ec);
    if (ec) {
      result_.actions.push_back("could not back up " + file + ": " + ec.message());
      return false;
    }
    saved_.push_back(from.string());
    result_.actions.push_back("backed up " + file + " in " + result_.backupDir);
    return true;
  }

 private:
  bool makeFolder() {
    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&now));
    const std::string base = host::dos::mapPath(folder_.empty() ? "." : folder_) + "/" +
                             std::string(kBackupPrefix) + stamp;
    std::error_code ec;
    for (int n = 1; n < 100; ++n) {
      const std::string name = n == 1 ? base : base + "-" + std::to_string(n);
      if (fs::create_directory(name, ec)) {
        result_.backupDir = name;
        return true;
      }
    }
    result_.actions.push_back("could not make a backup folder beside " + base);
    return false;
  }

  std::string folder_;
  bool enabled_;
  RepairResult& result_;
  std::vector<std::string> saved_;
};

// Reads a whole file through a DOS handle.
bool readAll(int handle, std::string* bytes) {
  const int64_t size = host::dos::fileSize(handle);
  if (size < 0) return false;
  bytes->resize(static_cast<size_t>(size));
  for (size_t done = 0; done < bytes->size();) {
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(kReadChunk, bytes->size() - done));
    if (host::dos::readAt(handle, done, bytes->data() + done, n) != n) return false;
    done += n;
  }
  return true;
}

// One change of the table's bytes.
struct Patch {
  uint64_t offset;
  std::string bytes;
};

// The memo file: memo pointers of every record that point outside it (blanked when asked),
// and its next free block when it lies beyond the end of the file or at or before a memo that
// a record points at (a new memo would overwrite that one): it is set to the end of the file.
void repairMemo(const std::string& table, const std::string& b, const rdd::DbfHeader& t,
                uint32_t records, bool fix, std::vector<Patch>& patches, Backups& backups,
                RepairResult& result) {
  bool hasMemo = false;
  for (const rdd::FieldDesc& f : t.fields) hasMemo |= f.type == 'M';
  if (!hasMemo) return;
  const std::string memo = memoPathOf(table);
  const int h = host::dos::open(memo, host::dos::kAccessReadWrite | host::dos::kShareDenyAll);
  const int64_t memoSize = h >= 0 ? host::dos::fileSize(h) : 0;
  const uint64_t blocks = memoSize > 0 ? (uint64_t(memoSize) + rdd::kDbtBlockSize - 1) / rdd::kDbtBlockSize : 0;
  uint8_t head[4] = {};
  const bool hasHeader = h >= 0 && memoSize >= 4 && host::dos::readAt(h, 0, head, 4) == 4;
  const uint32_t nextFree = host::dos::rd32(head);
  uint64_t highest = 0;  // the highest block a record points at inside the file
  for (uint32_t r = 1; r <= records; ++r) {
    const size_t record = t.headerLen + size_t(r - 1) * t.recordLen;
    for (const rdd::FieldDesc& f : t.fields) {
      if (f.type != 'M') continue;
      const std::string text = b.substr(record + f.offset, static_cast<size_t>(f.len));
      const size_t first = text.find_first_not_of(' ');
      if (first == std::string::npos) continue;
      const std::string digits = text.substr(first, text.find_last_not_of(' ') - first + 1);
      const bool number = digits.find_first_not_of("0123456789") == std::string::npos;
      const uint32_t block = rdd::decodeMemoBlock(reinterpret_cast<const uint8_t*>(text.data()));
      if (number && block < blocks) {
        highest = std::max<uint64_t>(highest, block);
        continue;
      }
      std::string line = "record " + std::to_string(r) + " field " + f.name + ": memo pointer '" +
                         digits + "' is outside " + memo;
      if (fix) {
        patches.push_back({record + f.offset, std::string(static_cast<size_t>(f.len), ' ')});
        line += ": blanked";
      } else {
        line += ": left as it is (--fix-memos blanks it)";
      }
      result.actions.push_back(line);
    }
  }
  // A memo file that is gone, or too short to hold its header, keeps the driver from opening
  // the table at all: with --fix-memos (every pointer into it was blanked above) it is written
  // anew, empty.
  const bool unusable = h < 0 ? !host::dos::exists(memo) : !hasHeader;
  if (unusable) {
    if (h >= 0) host::dos::close(h);
    const std::string state = h < 0 ? " is missing" : " has no memo header";
    if (!fix) {
      result.actions.push_back(memo + state + ", so the table cannot be opened: left as it is " +
                               "(--fix-memos writes an empty memo file)");
      return;
    }
    if (!backups.save(memo)) return;
    std::string error;
    const bool made = guarded([&] {
      if (!rdd::DbtMemo::create(memo)) host::error::breakWith();
    }, &error);
    result.actions.push_back(memo + state + (made ? ": wrote an empty memo file"
                                                  : ": writing an empty one failed: " + error));
    return;
  }
  if (hasHeader && (nextFree > blocks || (highest > 0 && highest >= nextFree)) &&
      backups.save(memo)) {
    uint8_t end[4];
    host::dos::wr32(end, static_cast<uint32_t>(blocks));
    const bool ok = host::dos::writeAt(h, rdd::kDbtOffNextFree, end, 4) && host::dos::commit(h);
    result.actions.push_back("the next free block of " + memo + " was " +
                             std::to_string(nextFree) +
                             (ok ? ": set to the end of the file, block " + std::to_string(blocks)
                                 : ": writing it failed (DOS error " +
                                       std::to_string(host::dos::lastError()) + ")"));
  }
  if (h >= 0) host::dos::close(h);
}

// Repairs the table file itself.  False, with result.refusal set, when it was left untouched
// because it is no table, is in use, or its backup could not be written.
bool repairTable(const std::string& table, const RepairOptions& options, Backups& backups,
                 RepairResult& result) {
  const int h = host::dos::open(table, host::dos::kAccessReadWrite | host::dos::kShareDenyAll);
  if (h < 0) {
    const int code = host::dos::lastError();
    result.refusal = code == host::dos::kErrSharingViolation
                         ? table + " is in use by another process"
                         : table + " cannot be opened (DOS error " + std::to_string(code) + ")";
    return false;
  }
  std::string b, why;
  rdd::DbfHeader t;
  if (!readAll(h, &b) ||
      !rdd::parseDbfHeader(reinterpret_cast<const uint8_t*>(b.data()), b.size(), &t, &why)) {
    host::dos::close(h);
    result.refusal = table + " is not a table: " + (why.empty() ? "it cannot be read" : why);
    return false;
  }
  std::vector<Patch> patches;
  const uint64_t data = b.size() - t.headerLen;
  const uint32_t records = static_cast<uint32_t>(data / t.recordLen);
  const uint64_t rest = data % t.recordLen;
  const bool torn = rest > 1 || (rest == 1 && uint8_t(b.back()) != rdd::kDbfEofMark);
  if (t.count != records) {
    std::string count(4, '\0');
    host::dos::wr32(count.data(), records);
    patches.push_back({rdd::kDbfOffCount, count});
    result.actions.push_back("the header counted " + std::to_string(t.count) +
                             " records, the file holds " + std::to_string(records) +
                             ": count set to " + std::to_string(records));
  }
  if (torn)
    result.actions.push_back("the last record was cut short (" + std::to_string(rest) + " of " +
                             std::to_string(t.recordLen) + " bytes): removed");
  for (uint32_t r = 1; r <= records; ++r) {
    const size_t at = t.headerLen + size_t(r - 1) * t.recordLen;
    const uint8_t flag = static_cast<uint8_t>(b[at]);
    if (flag == rdd::kDbfLiveFlag || flag == rdd::kDbfDeletedFlag) continue;
    patches.push_back({at, std::string(1, char(rdd::kDbfLiveFlag))});
    result.actions.push_back("record " + std::to_string(r) + " had deletion flag " +
                             std::to_string(flag) + ", read as live: made live");
  }
  repairMemo(table, b, t, records, options.fixMemos, patches, backups, result);

  bool ok = true;
  if (!patches.empty() || torn) {
    if (!backups.save(table)) {
      host::dos::close(h);
      result.refusal = "no backup of " + table + " could be written";
      return false;
    }
    for (const Patch& p : patches)
      ok = ok && host::dos::writeAt(h, p.offset, p.bytes.data(),
                                    static_cast<uint32_t>(p.bytes.size()));
    if (torn) {
      const uint8_t mark = rdd::kDbfEofMark;
      const uint64_t end = t.headerLen + uint64_t(records) * t.recordLen;
      ok = ok && host::dos::setFileSize(h, end + 1) && host::dos::writeAt(h, end, &mark, 1);
    }
    ok = ok && host::dos::commit(h);
    if (!ok)
      result.actions.push_back("writing " + table + " failed (DOS error " +
                               std::to_string(host::dos::lastError()) + ")");
  }
  host::dos::close(h);
  return ok;
}

// The file a path names, for comparing two spellings of one path.
std::string canonical(const std::string& path) {
  std::error_code ec;
  return fs::weakly_canonical(host::dos::mapPath(path), ec).string();
}

// What a crash left unfinished in the table's folder is finished or dropped first, after the
// files it touches were backed up.  The index files that a finished swap erased as stale are
// added to *erased.
bool recoverFolder(const std::string& folder, Backups& backups, RepairResult& result,
                   std::vector<std::string>* erased) {
  if (!swap::unfinished(folder)) return true;
  swap::SwapFiles files;
  std::vector<std::string> touched = {folder + std::string(swap::kNewName) + ".DBF",
                                      folder + std::string(swap::kNewName) +
                                          std::string(kMemoExtension)};
  if (swap::readJournal(folder, &files)) {
    for (const std::string& f : {files.table, files.memo}) touched.push_back(files.path(f));
    for (const std::string& f : files.staleFiles) touched.push_back(files.path(f));
    touched.push_back(files.oldTable());
    touched.push_back(files.oldMemo());
  }
  for (const std::string& f : touched)
    if (!backups.save(f)) {
      result.refusal = "no backup of " + f + " could be written";
      return false;
    }
  swap::Recovery r = swap::recover(folder, kMemoExtension);
  for (const std::string& a : r.actions) result.actions.push_back(a);
  if (r.outcome == swap::Recovery::Outcome::Busy) {
    result.refusal = "another process is altering or packing a table in " + folder;
    return false;
  }
  if (r.outcome == swap::Recovery::Outcome::Failed) {
    result.refusal = r.failure.what;
    return false;
  }
  if (r.outcome == swap::Recovery::Outcome::Finished)
    for (const std::string& f : files.staleFiles) erased->push_back(canonical(files.path(f)));
  return true;
}

// The definition stored in an index file's header; nullopt (with the reason) when unreadable.
std::optional<rdd::NtxDefinition> readDefinition(const std::string& index, std::string* why) {
  try {
    rdd::NtxOpenOptions options;
    options.readOnly = true;
    return rdd::NtxFile::open(index, options)->definition();
  } catch (const std::exception& e) {
    *why = e.what();
    return std::nullopt;
  }
}

// Rebuilds an index that check finds wrong, from the definition read before anything changed.
void repairIndex(const std::string& table, const std::string& index,
                 const std::optional<rdd::NtxDefinition>& def, const std::string& unreadable,
                 Backups& backups, RepairResult& result) {
  if (!def) {
    result.actions.push_back(index + ": its key expression cannot be read (" + unreadable +
                             "); build it again with twadmin index");
    return;
  }
  if (host::dos::exists(index)) {
    bool sound = true;
    for (const std::string& p : checkFiles(table, {index}).problems)
      sound = sound && p.compare(0, index.size() + 1, index + ":") != 0;
    if (sound) {
      result.actions.push_back(index + ": sound, left as it is");
      return;
    }
  }
  if (!backups.save(index)) return;
  rdd::IndexOptions options;
  options.unique = def->unique;
  options.descending = def->descending;
  options.forText = def->forExpr;
  std::string error;
  if (buildIndex(table, def->keyExpr, index, options, &error))
    result.actions.push_back("rebuilt " + index + " from its key expression " + def->keyExpr);
  else
    result.actions.push_back("could not rebuild " + index + ": " + error);
}

}  // namespace

RepairResult repairFiles(const std::string& table, const std::vector<std::string>& indexes,
                         const RepairOptions& options) {
  RepairResult result;
  Backups backups(folderOf(table), options.backup, result);
  // Read first: recovery may erase an index whose table changed under it.
  std::vector<std::optional<rdd::NtxDefinition>> definitions;
  std::vector<std::string> unreadable(indexes.size());
  for (size_t i = 0; i < indexes.size(); ++i)
    definitions.push_back(readDefinition(indexes[i], &unreadable[i]));
  std::vector<std::string> erased;
  if (!recoverFolder(folderOf(table), backups, result, &erased)) return result;
  if (!repairTable(table, options, backups, result)) return result;
  // An index erased with the old table may not fit the new one (an alter can change the key's
  // columns): the library builds it from the table's definition when it opens the table.
  std::vector<std::string> checked;
  for (size_t i = 0; i < indexes.size(); ++i) {
    if (std::find(erased.begin(), erased.end(), canonical(indexes[i])) != erased.end()) {
      result.actions.push_back(indexes[i] + " belonged to the table before the interrupted " +
                               "alter or pack and was erased; the library builds it again " +
                               "when it opens the table");
      continue;
    }
    repairIndex(table, indexes[i], definitions[i], unreadable[i], backups, result);
    checked.push_back(indexes[i]);
  }
  result.remaining = checkFiles(table, checked).problems;
  return result;
}

int repairCommand(const std::vector<std::string>& args) {
  RepairOptions options;
  std::vector<std::string> names;
  for (const std::string& a : args) {
    if (a == "--no-backup") options.backup = false;
    else if (a == "--fix-memos") options.fixMemos = true;
    else names.push_back(a);
  }
  if (names.empty()) {
    std::fprintf(stderr, "usage: twadmin repair TABLE [INDEX ...] [--no-backup] [--fix-memos]\n");
    return kExitUsage;
  }
  RepairResult r =
      repairFiles(names[0], std::vector<std::string>(names.begin() + 1, names.end()), options);
  for (const std::string& a : r.actions) std::printf("%s\n", a.c_str());
  if (!r.refusal.empty()) {
    std::printf("refused: %s; nothing more was changed\n", r.refusal.c_str());
    return kExitProblems;
  }
  for (const std::string& p : r.remaining) std::printf("still wrong: %s\n", p.c_str());
  std::printf("%s\n", r.remaining.empty() ? "no problems remain" : "PROBLEMS REMAIN");
  return r.remaining.empty() ? kExitOk : kExitProblems;
}

}  // namespace twadmin

TW_COMMAND("repair", "TABLE [INDEX ...] [--no-backup] [--fix-memos]",
           "finish an interrupted alter or pack, correct the record count, cut a torn last "
           "record, rebuild wrong indexes; backs every changed file up first",
           twadmin::repairCommand);
