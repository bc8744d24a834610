// twadmin demo DIR: prepares a data directory for the demonstration program (demo/sample_data.h):
// configuration, users table with the demonstration user, the schema's tables with sample rows
// and their indexes, and the source texts the program's viewers show.
#include <cstdio>
#include <string>
#include <vector>

#include "demo/demo_user.h"
#include "demo/sample_data.h"
#include "tools/twadmin/admin.h"
#include "tools/twadmin/command.h"

namespace {

int demoCommand(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: twadmin demo DIR\n");
    return twadmin::kExitUsage;
  }
  const std::string& dir = args[0];
  demo::SampleCounts counts;
  std::string error;
  bool prepared = false;
  const bool clean = twadmin::guarded(
      [&] {
        prepared = demo::prepareDataDirectory(dir, &counts, &error, [](std::string_view step) {
          std::printf("twadmin demo: %.*s\n", static_cast<int>(step.size()), step.data());
          std::fflush(stdout);
        });
      },
      &error);
  if (!clean || !prepared) {
    std::fprintf(stderr, "twadmin demo: cannot prepare %s: %s\n", dir.c_str(), error.c_str());
    return twadmin::kExitProblems;
  }
  std::printf(
      "twadmin demo: %s is ready: %d customers, %d invoices, %d line items, %d parts, "
      "%d salesmen, %d help texts; user %s (settings %s and %s)\n",
      dir.c_str(), counts.customers, counts.invoices, counts.lineItems, counts.parts,
      counts.salesmen, counts.helpTexts, demo::demoUser().c_str(),
      std::string(demo::kDemoUserSetting).c_str(), std::string(demo::kDemoPasswordSetting).c_str());
  return twadmin::kExitOk;
}

}  // namespace

TW_COMMAND("demo", "DIR",
           "prepare a data directory for the demonstration program (twdemo runs in it)",
           demoCommand);
