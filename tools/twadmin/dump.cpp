// twadmin dump: prints the records of a table, in record order or in the order of an index,
// one line each (record number, deletion flag, field values); with --keys the index's stored
// keys instead, as they stand in the tree.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/item/dates.h"
#include "host/item/numtext.h"
#include "host/rdd/ntx_file.h"
#include "host/error/error.h"
#include "host/rdd/work_areas.h"
#include "tools/twadmin/admin.h"
#include "tools/twadmin/command.h"

namespace twadmin {

namespace {

namespace rdd = host::rdd;

constexpr const char* kDumpAlias = "TWADMIN_DUMP";

std::string valueText(const host::Item& v) {
  if (v.isNumeric()) return host::strOf(v);
  if (v.isDate()) return host::dtos(v.asDate());
  if (v.isLogical()) return v.asLogical() ? "T" : "F";
  // Memo text may hold line ends; one record stays on one line.
  std::string out;
  for (char c : v.str()) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

void printRecord(rdd::WorkArea& area, uint32_t recno) {
  area.goTo(recno);
  std::printf("%6u %c", recno, area.deleted() ? '*' : ' ');
  for (int i = 1; i <= area.fieldCount(); ++i)
    std::printf(" %s=%s", area.field(i).name.c_str(), valueText(area.getField(i)).c_str());
  std::printf("\n");
}

// The entries of an index in tree order.  The walk is check's, which visits each page once, so
// a damaged tree whose pages loop or share children still ends; what it found wrong goes to
// *problems.
std::vector<rdd::NtxEntry> indexEntries(const std::string& path, std::vector<std::string>* problems) {
  rdd::NtxOpenOptions options;
  options.shared = true;
  options.readOnly = true;
  std::unique_ptr<rdd::NtxFile> file = rdd::NtxFile::open(path, options);
  rdd::NtxCheckReport walk = file->check();
  for (const std::string& p : walk.problems) problems->push_back(path + ": " + p);
  return std::move(walk.entries);
}

void dump(const std::string& table, const std::string& index, bool keys,
          std::vector<std::string>* problems) {
  if (keys) {
    for (const rdd::NtxEntry& e : indexEntries(index, problems))
      std::printf("%6u '%s'\n", e.recno, e.key.c_str());
    return;
  }
  rdd::OpenOptions options;
  options.readOnly = true;
  if (!rdd::use(table, kDumpAlias, true, options)) host::error::breakWith();
  rdd::WorkArea& area = *rdd::area(0);
  if (index.empty()) {
    uint32_t count = area.lastRec();
    for (uint32_t r = 1; r <= count; ++r) printRecord(area, r);
  } else {
    uint32_t count = area.lastRec();
    for (const rdd::NtxEntry& e : indexEntries(index, problems)) {
      if (e.recno >= 1 && e.recno <= count) printRecord(area, e.recno);
      else problems->push_back(index + ": entry for record " + std::to_string(e.recno) +
                               ", which the table does not have");
    }
  }
}

}  // namespace

int dumpCommand(const std::vector<std::string>& args) {
  std::vector<std::string> names;
  bool keys = false;
  for (const std::string& a : args) {
    if (a == "--keys") keys = true;
    else names.push_back(a);
  }
  if (names.empty() || names.size() > 2 || (keys && names.size() != 2)) {
    std::fprintf(stderr, "usage: twadmin dump TABLE [INDEX] [--keys]\n");
    return kExitUsage;
  }
  std::string error;
  std::vector<std::string> problems;
  bool ok = guarded([&] { dump(names[0], names.size() > 1 ? names[1] : "", keys, &problems); },
                    &error);
  if (int n = rdd::aliasArea(kDumpAlias)) rdd::closeArea(n);
  if (!ok) std::fprintf(stderr, "twadmin dump: %s\n", error.c_str());
  // A damaged index is dumped as far as it can be read, and named as damaged.
  for (const std::string& p : problems) std::fprintf(stderr, "twadmin dump: %s\n", p.c_str());
  return ok && problems.empty() ? kExitOk : kExitProblems;
}

}  // namespace twadmin

TW_COMMAND("dump", "TABLE [INDEX] [--keys]",
           "print the records (in index order when an index is given), or with --keys the "
           "stored keys of the index",
           twadmin::dumpCommand);
