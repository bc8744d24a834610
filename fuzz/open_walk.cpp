// Fuzz target: arbitrary bytes as a table with its memo and index (fuzz_files.h), opened by the
// driver under an error block that BREAKs, walked record by record and in index order, and the
// index checked.  Crashes and sanitizer reports count, and so do hangs: a walk may take at most
// one step per record (natural order) or per entry the index file can hold (index order); one
// more is a loop the driver failed to stop, and ends the run with a trap.  libFuzzer's own
// time-out catches what loops inside a single step.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_files.h"
#include "host/error/error.h"
#include "host/rdd/ntx_file.h"
#include "host/rdd/ntx_format.h"
#include "host/rdd/work_areas.h"

namespace {

namespace rdd = host::rdd;

// Entries an index file of `bytes` bytes can hold: every page full (a page holds fewer than
// one entry per 10 bytes: each entry takes its key, at least one byte, plus 10).
uint64_t entriesBound(uint64_t bytes) {
  return (bytes / rdd::ntx::kPageSize + 1) * (rdd::ntx::kPageSize / 10);
}

// Counts a step of a walk; a step beyond `bound` is a walk that does not end.
void step(uint64_t& steps, uint64_t bound) {
  if (++steps > bound) __builtin_trap();
}

void walk(const twfuzz::FuzzFiles& files) {
  rdd::OpenOptions options;
  options.readOnly = true;
  if (!rdd::use(files.table, "FUZZ", true, options)) return;
  rdd::WorkArea& area = *rdd::area(0);
  const uint64_t records = area.lastRec();
  uint64_t steps = 0;
  for (area.goTop(); !area.eof(); area.skip(1)) {
    step(steps, records + 1);
    for (int i = 1; i <= area.fieldCount(); ++i) area.getField(i);
  }
  if (files.index.empty() || !area.orderListAdd(files.index)) return;
  const uint64_t bound = entriesBound(std::filesystem::file_size(files.index));
  area.orderKeyValue(1);
  steps = 0;
  for (area.goTop(); !area.eof(); area.skip(1)) {
    step(steps, bound);
    area.deleted();
  }
  steps = 0;
  for (area.goBottom(); !area.bof(); area.skip(-1)) step(steps, bound);
  rdd::NtxOpenOptions ntxOptions;
  ntxOptions.shared = true;
  ntxOptions.readOnly = true;
  rdd::NtxFile::open(files.index, ntxOptions)->check();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  twfuzz::FuzzFiles files = twfuzz::writeFuzzFiles(data, size);
  namespace err = host::error;
  host::Item previous = err::setErrorBlock(host::Item::block([](host::Args a) -> host::Item {
    err::breakWith(a.empty() ? host::Item() : a[0]);
  }));
  try {
    err::protect([&] { walk(files); });
  } catch (const rdd::NtxError&) {
    // the engine's own errors, reported to the caller rather than raised, are expected here
  }
  rdd::closeAll();
  err::setErrorBlock(previous);
  return 0;
}
