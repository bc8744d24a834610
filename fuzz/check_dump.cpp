// Fuzz target: arbitrary bytes as a table with its memo and index (fuzz_files.h), handed to
// twadmin check and twadmin dump (records in index order and the stored keys).  Both must end
// with a verdict on any input: crashes, sanitizer reports and hangs (libFuzzer's time-out)
// count.  What dump prints goes to /dev/null.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/fuzz_files.h"
#include "tools/twadmin/check.cpp"
#include "tools/twadmin/dump.cpp"
#include "tools/twadmin/guard.cpp"

// The commands register themselves; this program keeps the registry the tool's main.cpp keeps.
namespace twadmin {
void registerCommand(const Command&) {}
const std::vector<Command>& commands() {
  static const std::vector<Command> none;
  return none;
}
}  // namespace twadmin

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!std::freopen("/dev/null", "w", stdout)) return 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  twfuzz::FuzzFiles files = twfuzz::writeFuzzFiles(data, size);
  std::vector<std::string> indexes;
  if (!files.index.empty()) indexes.push_back(files.index);
  twadmin::checkFiles(files.table, indexes);
  if (files.index.empty()) {
    twadmin::dumpCommand({files.table});
  } else {
    twadmin::dumpCommand({files.table, files.index});
    twadmin::dumpCommand({files.table, files.index, "--keys"});
  }
  return 0;
}
