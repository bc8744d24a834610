// twadmin index: builds an NTX index over a table, as INDEX ON ... TO ... [FOR ...] [UNIQUE]
// does in a program.  The table is opened exclusively so that nobody writes while the keys
// are collected.  The new index is written beside the old one (FILE.tmp) and put in its place
// in one step, so a kill leaves the old index or the new one; an index that another process
// has open is not replaced (DOS error 32).
#include <cstdio>
#include <string>
#include <vector>

#include "host/error/error.h"
#include "host/rdd/work_areas.h"
#include "tools/twadmin/admin.h"
#include "tools/twadmin/command.h"

namespace twadmin {

namespace {
constexpr const char* kIndexAlias = "TWADMIN_INDEX";
}  // namespace

bool buildIndex(const std::string& table, const std::string& expression, const std::string& file,
                bool unique, const std::string& forText, std::string* error) {
  host::rdd::IndexOptions index;
  index.unique = unique;
  index.forText = forText;
  return buildIndex(table, expression, file, index, error);
}

bool buildIndex(const std::string& table, const std::string& expression, const std::string& file,
                const host::rdd::IndexOptions& index, std::string* error) {
  namespace rdd = host::rdd;
  bool ok = guarded(
      [&] {
        rdd::OpenOptions options;
        options.shared = false;
        if (!rdd::use(table, kIndexAlias, true, options)) host::error::breakWith();
        if (!rdd::area(0)->orderCreate(file, expression, index)) host::error::breakWith();
      },
      error);
  if (int n = rdd::aliasArea(kIndexAlias)) rdd::closeArea(n);
  return ok;
}

int indexCommand(const std::vector<std::string>& args) {
  std::vector<std::string> names;
  bool unique = false;
  std::string forText;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--unique") unique = true;
    else if (args[i] == "--for" && i + 1 < args.size()) forText = args[++i];
    else names.push_back(args[i]);
  }
  if (names.size() != 3) {
    std::fprintf(stderr,
                 "usage: twadmin index TABLE EXPRESSION FILE [--unique] [--for CONDITION]\n");
    return kExitUsage;
  }
  std::string error;
  if (!buildIndex(names[0], names[1], names[2], unique, forText, &error)) {
    std::fprintf(stderr, "twadmin index: %s\n", error.empty() ? "failed" : error.c_str());
    return kExitProblems;
  }
  return kExitOk;
}

}  // namespace twadmin

TW_COMMAND("index", "TABLE EXPRESSION FILE [--unique] [--for CONDITION]",
           "build an NTX index over a table", twadmin::indexCommand);
