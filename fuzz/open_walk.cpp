// Fuzz target: arbitrary bytes as a table with its memo and index.  The input is split in three
// at the first two occurrences of the separator "\n--\n" (DBF, DBT, NTX; missing parts are left
// out), written to a temporary folder, opened by the driver under an error block that BREAKs,
// walked record by record and in index order.  Only crashes and sanitizer reports count.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "host/error/error.h"
#include "host/rdd/ntx_file.h"
#include "host/rdd/work_areas.h"

namespace {

constexpr std::string_view kSeparator = "\n--\n";
constexpr int kMaxSteps = 5000;  // bounds a walk through a looping tree or a huge count

void writeFile(const std::filesystem::path& p, std::string_view bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc).write(bytes.data(), bytes.size());
}

void walk(const std::string& dir, bool withIndex) {
  namespace rdd = host::rdd;
  rdd::OpenOptions options;
  options.readOnly = true;
  if (!rdd::use(dir + "/F.DBF", "FUZZ", true, options)) return;
  rdd::WorkArea& area = *rdd::area(0);
  int steps = 0;
  for (area.goTop(); !area.eof() && ++steps < kMaxSteps; area.skip(1))
    for (int i = 1; i <= area.fieldCount(); ++i) area.getField(i);
  if (!withIndex || !area.orderListAdd(dir + "/F.NTX")) return;
  area.orderKeyValue(1);
  for (area.goTop(); !area.eof() && ++steps < 2 * kMaxSteps; area.skip(1)) area.deleted();
  area.goBottom();
  area.skip(-1);
  rdd::NtxOpenOptions ntxOptions;
  ntxOptions.shared = true;
  ntxOptions.readOnly = true;
  rdd::NtxFile::open(dir + "/F.NTX", ntxOptions)->check();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string_view parts[3];
  int n = 0;
  for (; n < 2; ++n) {
    size_t at = in.find(kSeparator);
    if (at == std::string_view::npos) break;
    parts[n] = in.substr(0, at);
    in.remove_prefix(at + kSeparator.size());
  }
  parts[n] = in;
  static const std::string dir =
      (std::filesystem::temp_directory_path() / ("tw_fuzz_" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(dir);
  writeFile(dir + "/F.DBF", parts[0]);
  std::filesystem::remove(dir + "/F.DBT");
  std::filesystem::remove(dir + "/F.NTX");
  if (n >= 1) writeFile(dir + "/F.DBT", parts[1]);
  if (n >= 2) writeFile(dir + "/F.NTX", parts[2]);

  namespace err = host::error;
  host::Item previous = err::setErrorBlock(host::Item::block([](host::Args a) -> host::Item {
    err::breakWith(a.empty() ? host::Item() : a[0]);
  }));
  try {
    err::protect([&] { walk(dir, n >= 2); });
  } catch (const host::rdd::NtxError&) {
    // the engine's own errors, reported to the caller rather than raised, are expected here
  }
  host::rdd::closeAll();
  err::setErrorBlock(previous);
  return 0;
}
