// twadmin check: validates a table, its memo file and its indexes without changing them.
// The table's header is read first, straight from the file, with the driver's own header
// parser (host/rdd/dbf_header.h): a header the driver refuses is refused here too, and
// explained.  Records and memo pointers are then read a slice at a time, so a file of any size
// is checked in little memory; the indexes are walked with the index engine (each page once)
// and compared with the keys the driver computes for every record.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "host/dos/dos.h"
#include "host/dos/little_endian.h"
#include "host/rdd/dbf_file.h"
#include "host/rdd/dbf_header.h"
#include "host/rdd/dbt_memo.h"
#include "host/rdd/ntx_file.h"
#include "host/error/error.h"
#include "host/rdd/work_areas.h"
#include "tools/twadmin/admin.h"
#include "tools/twadmin/command.h"

namespace twadmin {

namespace {

namespace fs = std::filesystem;
namespace rdd = host::rdd;

constexpr size_t kMaxProblemsPerFile = 20;  // a badly broken file is named, not listed whole
constexpr const char* kCheckAlias = "TWADMIN_CHECK";
constexpr size_t kMaxHeaderBytes = 65535;      // the header length is a 16-bit word
constexpr size_t kRecordSliceBytes = 1 << 20;  // records are read about this many bytes at a time

// A file opened for reading whole records and headers, with its size; refuses what is not a
// regular file (a directory, a device), which could not be read as one.
class InputFile {
 public:
  // False with *why when the file cannot be used.
  bool open(const std::string& path, std::string* why) {
    std::error_code ec;
    fs::path native(host::dos::mapPath(path));
    fs::file_status st = fs::status(native, ec);
    if (ec || !fs::exists(st)) {
      *why = "cannot be read (no such file)";
      return false;
    }
    if (!fs::is_regular_file(st)) {
      *why = "is not a regular file";
      return false;
    }
    size_ = fs::file_size(native, ec);
    in_.open(native, std::ios::binary);
    if (ec || !in_) {
      *why = "cannot be read";
      return false;
    }
    return true;
  }
  uint64_t size() const { return size_; }
  // Reads n bytes at `offset` into buf; false when fewer were there.
  bool readAt(uint64_t offset, char* buf, size_t n) {
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(offset));
    in_.read(buf, static_cast<std::streamsize>(n));
    return static_cast<size_t>(in_.gcount()) == n;
  }

 private:
  std::ifstream in_;
  uint64_t size_ = 0;
};

class Problems {
 public:
  explicit Problems(std::vector<std::string>& out) : out_(out) {}
  void add(const std::string& file, const std::string& what) {
    if (++count_[file] <= kMaxProblemsPerFile) out_.push_back(file + ": " + what);
    else if (count_[file] == kMaxProblemsPerFile + 1)
      out_.push_back(file + ": more problems not listed");
  }

 private:
  std::vector<std::string>& out_;
  std::map<std::string, size_t> count_;
};

std::string plural(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The header (read with the driver's own parser, so that check refuses what the driver
// refuses) and the file size against the records the header counts.  False when the records
// cannot be located at all.
bool checkHeader(const std::string& name, InputFile& file, rdd::DbfHeader& h, Problems& p) {
  std::vector<char> head(std::min<uint64_t>(file.size(), kMaxHeaderBytes));
  std::string why;
  if (!file.readAt(0, head.data(), head.size())) {
    p.add(name, "cannot be read");
    return false;
  }
  if (!rdd::parseDbfHeader(reinterpret_cast<const uint8_t*>(head.data()), head.size(), &h, &why)) {
    p.add(name, why);
    return false;
  }
  if (!h.endMark) p.add(name, "field descriptors are not ended by the header end mark");
  const uint64_t size = file.size();
  const uint64_t expected = h.headerLen + uint64_t(h.count) * h.recordLen;
  const uint64_t whole = (size - h.headerLen) / h.recordLen;  // whole records in the file
  if (size < expected) {
    p.add(name, "truncated: the header counts " + plural(h.count, "record", "records") +
                    ", the file holds " + std::to_string(whole));
    return false;
  }
  // After the counted records: nothing, or the end-of-file mark; more is records the header
  // does not count, or part of one (a write that did not finish).
  uint64_t tail = size - expected;
  char last = 0;
  if (tail > 0 && file.readAt(size - 1, &last, 1) && uint8_t(last) == rdd::kDbfEofMark &&
      tail % h.recordLen != 0)
    --tail;
  if (tail == 0) return true;
  std::string what = "the header counts " + plural(h.count, "record", "records") + " but ";
  if (tail >= h.recordLen)
    what += "the file holds " + std::to_string(h.count + tail / h.recordLen) + " whole records";
  if (tail % h.recordLen != 0) {
    what += tail >= h.recordLen ? " and " : "the file holds them and ";
    what += plural(tail % h.recordLen, "byte", "bytes") + " more, not a whole record";
  }
  p.add(name, what);
  return true;
}

// The memo file: its size in blocks and the next free block its header gives; 0 blocks when
// it cannot be used (a problem is reported then).
struct MemoFacts {
  uint64_t blocks = 0;
  uint32_t nextFree = 0;
};

MemoFacts checkMemo(const std::string& name, const std::string& memoName, Problems& p) {
  MemoFacts m;
  InputFile memo;
  std::string why;
  if (!memo.open(memoName, &why)) {
    p.add(name, "has memo fields but " + memoName + " " + why);
    return m;
  }
  char head[4];
  if (!memo.readAt(rdd::kDbtOffNextFree, head, sizeof head)) {
    p.add(memoName, "file of " + std::to_string(memo.size()) + " bytes has no memo header");
    return m;
  }
  m.blocks = (memo.size() + rdd::kDbtBlockSize - 1) / rdd::kDbtBlockSize;
  m.nextFree = host::dos::rd32(head);
  if (m.nextFree > m.blocks)
    p.add(memoName, "next free block " + std::to_string(m.nextFree) +
                        " is beyond the end of the file (" + plural(m.blocks, "block", "blocks") + ")");
  return m;
}

// One memo pointer of a record against the memo file.
void checkMemoPointer(const std::string& name, uint32_t r, const rdd::FieldDesc& f,
                      std::string_view text, const std::string& memoName, const MemoFacts& m,
                      Problems& p) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return;  // no memo
  size_t last = text.find_last_not_of(' ');
  std::string digits(text.substr(first, last - first + 1));
  std::string where = "record " + std::to_string(r) + " field " + f.name + ": ";
  if (digits.find_first_not_of("0123456789") != std::string::npos) {
    p.add(name, where + "memo pointer '" + digits + "' is not a number");
    return;
  }
  uint64_t block = std::stoull(digits.substr(0, 19));
  if (block >= m.blocks)
    p.add(name, where + "memo block " + digits + " is beyond the end of " + memoName);
  else if (block >= m.nextFree)
    p.add(name, where + "memo block " + digits + " lies at or after the memo file's next free block " +
                    std::to_string(m.nextFree) + ", where a new memo would overwrite it");
}

// Deletion flags and memo pointers of every record, read a slice of records at a time.
void checkRecords(const std::string& name, const std::string& table, InputFile& file,
                  const rdd::DbfHeader& h, Problems& p) {
  bool hasMemo = false;
  for (const rdd::FieldDesc& f : h.fields) hasMemo |= f.type == 'M';
  std::string memoName = memoPathOf(table);
  MemoFacts memo;
  if (hasMemo) memo = checkMemo(name, memoName, p);
  const uint32_t perSlice = std::max<uint32_t>(1, kRecordSliceBytes / h.recordLen);
  std::vector<char> slice;
  for (uint32_t from = 1; from <= h.count; from += perSlice) {
    uint32_t n = std::min(perSlice, h.count - from + 1);
    slice.resize(size_t(n) * h.recordLen);
    if (!file.readAt(h.headerLen + uint64_t(from - 1) * h.recordLen, slice.data(), slice.size())) {
      p.add(name, "cannot read records " + std::to_string(from) + " to " + std::to_string(from + n - 1));
      return;
    }
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t r = from + i;
      std::string_view rec(slice.data() + size_t(i) * h.recordLen, h.recordLen);
      uint8_t flag = uint8_t(rec[0]);
      if (flag != rdd::kDbfLiveFlag && flag != rdd::kDbfDeletedFlag)
        p.add(name, "record " + std::to_string(r) + " has deletion flag " + std::to_string(flag));
      if (memo.blocks == 0) continue;
      for (const rdd::FieldDesc& f : h.fields)
        if (f.type == 'M')
          checkMemoPointer(name, r, f, rec.substr(f.offset, size_t(f.len)), memoName, memo, p);
    }
  }
}

// The expected key of every record in order `n` of the area (nullopt: FOR leaves it out).
std::vector<std::optional<std::string>> expectedKeys(rdd::WorkArea& area, int n,
                                                     uint32_t count) {
  std::vector<std::optional<std::string>> keys(count + 1);
  for (uint32_t r = 1; r <= count; ++r) {
    area.goTo(r);
    std::string k = area.orderKeyValue(n);
    if (!k.empty()) keys[r] = k;
  }
  return keys;
}

void compareEntries(const std::string& name, const rdd::NtxCheckReport& walk,
                    const std::vector<std::optional<std::string>>& expected, bool unique,
                    Problems& p) {
  uint32_t count = uint32_t(expected.size() - 1);
  std::vector<uint32_t> seen(count + 1, 0);
  for (const rdd::NtxEntry& e : walk.entries) {
    std::string rec = "record " + std::to_string(e.recno);
    if (e.recno == 0 || e.recno > count) {
      p.add(name, "entry for " + rec + ", which the table does not have");
      continue;
    }
    if (++seen[e.recno] == 2) p.add(name, rec + " is keyed more than once");
    if (!expected[e.recno]) p.add(name, rec + " is keyed but does not satisfy the FOR condition");
    else if (*expected[e.recno] != e.key)
      p.add(name, rec + " is keyed '" + e.key + "' but its key is '" + *expected[e.recno] + "'");
  }
  for (uint32_t r = 1; r <= count; ++r) {
    if (!expected[r] || seen[r]) continue;
    // A unique index kept up to date while records changed may lack a key that another
    // record still holds (the record that held it changed): only a rebuild restores it.
    if (unique) continue;
    p.add(name, "record " + std::to_string(r) + " (key '" + *expected[r] + "') is missing");
  }
}

// Walks one index and compares it with the table; `n` is its order number in the area.
void checkIndex(rdd::WorkArea& area, int n, const std::string& path, uint32_t count,
                Problems& p, uint64_t& entries) {
  rdd::NtxOpenOptions options;
  options.shared = true;  // the area holds it open too
  options.readOnly = true;
  std::unique_ptr<rdd::NtxFile> file = rdd::NtxFile::open(path, options);
  rdd::NtxCheckReport walk = file->check();
  for (const std::string& problem : walk.problems) p.add(path, problem);
  entries += walk.entries.size();
  compareEntries(path, walk, expectedKeys(area, n, count), file->definition().unique, p);
}

}  // namespace

std::string memoPathOf(const std::string& table) {
  size_t slash = table.find_last_of("/\\");
  size_t dot = table.find_last_of('.');
  std::string stem = (dot != std::string::npos && (slash == std::string::npos || dot > slash))
                         ? table.substr(0, dot)
                         : table;
  return stem + ".DBT";
}

CheckResult checkFiles(const std::string& table, const std::vector<std::string>& indexes) {
  CheckResult result;
  Problems p(result.problems);
  InputFile file;
  std::string why;
  if (!file.open(table, &why)) {
    p.add(table, why);
    return result;
  }
  rdd::DbfHeader raw;
  if (!checkHeader(table, file, raw, p)) return result;
  checkRecords(table, table, file, raw, p);

  uint64_t entries = 0;
  int opened = 0;
  for (const std::string& index : indexes) {
    std::string error;
    bool ok = guarded(
        [&] {
          if (!rdd::area(0) || rdd::area(0)->alias() != kCheckAlias) {
            rdd::OpenOptions options;
            options.shared = true;
            options.readOnly = true;
            if (!rdd::use(table, kCheckAlias, true, options)) host::error::breakWith();
          }
          rdd::WorkArea& area = *rdd::area(0);
          if (!area.orderListAdd(index)) host::error::breakWith();
          ++opened;
          checkIndex(area, area.orderCount(), index, raw.count, p, entries);
        },
        &error);
    if (!ok) p.add(index, error.empty() ? "cannot be used" : error);
  }
  if (int n = rdd::aliasArea(kCheckAlias)) rdd::closeArea(n);
  result.summary = table + ": " + std::to_string(raw.count) + " records, " +
                   std::to_string(raw.fields.size()) + " fields; " + std::to_string(opened) +
                   " of " + std::to_string(indexes.size()) + " indexes walked, " +
                   std::to_string(entries) + " entries";
  return result;
}

int checkCommand(const std::vector<std::string>& args) {
  if (args.empty()) {
    std::fprintf(stderr, "usage: twadmin check TABLE [INDEX ...]\n");
    return kExitUsage;
  }
  CheckResult r = checkFiles(args[0], std::vector<std::string>(args.begin() + 1, args.end()));
  for (const std::string& problem : r.problems) std::printf("%s\n", problem.c_str());
  if (!r.summary.empty()) std::printf("%s\n", r.summary.c_str());
  std::printf("%s\n",
              r.problems.empty() ? "no problems found" : "PROBLEMS FOUND");
  return r.problems.empty() ? kExitOk : kExitProblems;
}

}  // namespace twadmin

TW_COMMAND("check", "TABLE [INDEX ...]",
           "validate a table, its memo file and indexes; exit code 1 when anything is wrong",
           twadmin::checkCommand);
