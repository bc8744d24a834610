// twadmin check: validates a table, its memo file and its indexes without changing them.
// The table's bytes are checked first, straight from the file, so that a header the driver
// would refuse is still explained; the indexes are then walked with the index engine and
// compared with the keys the driver computes for every record.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/dos/dos.h"
#include "host/dos/little_endian.h"
#include "host/rdd/dbf_file.h"
#include "host/rdd/dbt_memo.h"
#include "host/rdd/ntx_file.h"
#include "host/error/error.h"
#include "host/rdd/work_areas.h"
#include "tools/twadmin/admin.h"
#include "tools/twadmin/command.h"

namespace twadmin {

namespace {

namespace rdd = host::rdd;

constexpr size_t kMaxProblemsPerFile = 20;  // a badly broken file is named, not listed whole
constexpr const char* kCheckAlias = "TWADMIN_CHECK";

std::optional<std::string> readWhole(const std::string& path) {
  std::ifstream in(host::dos::mapPath(path), std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The memo file next to the table: same name, extension .DBT.
std::string memoPathOf(const std::string& table) {
  size_t slash = table.find_last_of("/\\");
  size_t dot = table.find_last_of('.');
  std::string stem = (dot != std::string::npos && (slash == std::string::npos || dot > slash))
                         ? table.substr(0, dot)
                         : table;
  return stem + ".DBT";
}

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

// The layout read from the table's bytes.
struct RawTable {
  uint32_t headerLen = 0, recordLen = 0, count = 0;
  std::vector<rdd::FieldDesc> fields;
};

// Header, descriptors and size; false when the records cannot be located at all.
bool checkHeader(const std::string& name, const std::string& b, RawTable& t, Problems& p) {
  if (b.size() < rdd::kDbfHeaderSize + 1) {
    p.add(name, "file of " + std::to_string(b.size()) + " bytes is too short for a header");
    return false;
  }
  t.count = host::dos::rd32(b, rdd::kDbfOffCount);
  t.headerLen = host::dos::rd16(b, rdd::kDbfOffHeaderLen);
  t.recordLen = host::dos::rd16(b, rdd::kDbfOffRecordLen);
  if (t.headerLen < rdd::kDbfHeaderSize + 1 || t.headerLen > b.size()) {
    p.add(name, "header length " + std::to_string(t.headerLen) + " does not fit the file");
    return false;
  }
  uint32_t width = 1;  // the deletion flag
  size_t at = rdd::kDbfHeaderSize;
  for (; at + rdd::kDbfFieldDescSize <= t.headerLen && uint8_t(b[at]) != rdd::kDbfHeaderEnd;
       at += rdd::kDbfFieldDescSize) {
    rdd::FieldDesc f;
    f.name = std::string(b.c_str() + at, strnlen(b.c_str() + at, rdd::kMaxFieldNameLen + 1));
    f.type = b[at + rdd::kFieldOffType];
    f.len = uint8_t(b[at + rdd::kFieldOffLen]);
    f.dec = uint8_t(b[at + rdd::kFieldOffDec]);
    if (f.type == 'C') f.len += f.dec * 256, f.dec = 0;
    f.offset = width;
    width += f.len;
    t.fields.push_back(f);
  }
  if (at >= t.headerLen || uint8_t(b[at]) != rdd::kDbfHeaderEnd)
    p.add(name, "field descriptors are not ended by the header end mark");
  if (t.fields.empty()) p.add(name, "no fields");
  if (width != t.recordLen) {
    p.add(name, "record length " + std::to_string(t.recordLen) + " but the fields take " +
                    std::to_string(width) + " bytes");
    return false;
  }
  uint64_t expected = t.headerLen + uint64_t(t.count) * t.recordLen;
  if (b.size() < expected) {
    p.add(name, "truncated: the header counts " + std::to_string(t.count) +
                    " records, the file holds " +
                    std::to_string((b.size() - t.headerLen) / t.recordLen));
    return false;
  }
  if (b.size() > expected + 1)
    p.add(name, "record count " + std::to_string(t.count) + " but the file holds " +
                    std::to_string((b.size() - t.headerLen) / t.recordLen) + " records");
  return true;
}

// Deletion flags and memo pointers of every record.
void checkRecords(const std::string& name, const std::string& table, const std::string& b,
                  const RawTable& t, Problems& p) {
  bool hasMemo = false;
  for (const rdd::FieldDesc& f : t.fields) hasMemo |= f.type == 'M';
  uint64_t memoBlocks = 0;
  std::string memoName = memoPathOf(table);
  if (hasMemo) {
    std::optional<std::string> memo = readWhole(memoName);
    if (!memo) p.add(name, "has memo fields but " + memoName + " cannot be read");
    else memoBlocks = (memo->size() + rdd::kDbtBlockSize - 1) / rdd::kDbtBlockSize;
  }
  for (uint32_t r = 1; r <= t.count; ++r) {
    size_t at = t.headerLen + size_t(r - 1) * t.recordLen;
    uint8_t flag = uint8_t(b[at]);
    if (flag != rdd::kDbfLiveFlag && flag != rdd::kDbfDeletedFlag)
      p.add(name, "record " + std::to_string(r) + " has deletion flag " + std::to_string(flag));
    for (const rdd::FieldDesc& f : t.fields) {
      if (f.type != 'M' || memoBlocks == 0) continue;
      std::string text = b.substr(at + f.offset, f.len);
      size_t first = text.find_first_not_of(' ');
      if (first == std::string::npos) continue;  // no memo
      size_t last = text.find_last_not_of(' ');
      std::string digits = text.substr(first, last - first + 1);
      if (digits.find_first_not_of("0123456789") != std::string::npos) {
        p.add(name, "record " + std::to_string(r) + " field " + f.name +
                        ": memo pointer '" + digits + "' is not a number");
        continue;
      }
      uint64_t block = std::stoull(digits.substr(0, 19));
      if (block >= memoBlocks)
        p.add(name, "record " + std::to_string(r) + " field " + f.name + ": memo block " +
                        digits + " is beyond the end of " + memoName);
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

CheckResult checkFiles(const std::string& table, const std::vector<std::string>& indexes) {
  CheckResult result;
  Problems p(result.problems);
  std::optional<std::string> bytes = readWhole(table);
  if (!bytes) {
    p.add(table, "cannot be read");
    return result;
  }
  RawTable raw;
  if (!checkHeader(table, *bytes, raw, p)) return result;
  checkRecords(table, table, *bytes, raw, p);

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
