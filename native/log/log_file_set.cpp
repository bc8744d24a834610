// The log file set of this process, its exit clean-up, and the natives _TWKINIT, _TWINTX and
// _TWRESETTX.
#include "native/log/log_file_set.h"

#include <sys/stat.h>

#include <functional>
#include <string>

#include "host/classkit/natives.h"
#include "host/dos/dos.h"
#include "host/error/error.h"
#include "host/rdd/work_areas.h"
#include "native/log/buffered_log_file.h"

namespace tw::logio {
namespace {

namespace dos = host::dos;

struct LogFileSet {
  int tableHandle = 0;    // the log table (.log)
  int secondHandle = 0;   // the image file (.twk) or the log table's memo file (.dbv)
  std::string basePath;   // log directory and base name, without extension
  bool inTransaction = false;
  bool initialised = false;      // initLogFiles() has been called
  bool exitRegistered = false;   // the clean-up is registered with the host's exit sequence
};

LogFileSet gSet;

constexpr std::string_view kSetExtensions[] = {kLogTableExt, kLogMemoExt, kImageFileExt};

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when the DOS handle is open on one of the files of the set.  The session may have
// closed a log file itself and the program may have reused the handle number for another file
// since; such a handle is not ours to close.
bool refersToTheSet(int handle, const std::string& base) {
  int fd = dos::nativeFd(handle);
  struct stat opened;
  if (fd < 0 || ::fstat(fd, &opened) != 0) return false;
  for (std::string_view ext : kSetExtensions) {
    struct stat named;
    std::string path = dos::mapPath(base + std::string(ext));
    if (::stat(path.c_str(), &named) == 0 && sameFile(opened, named)) return true;
  }
  return false;
}

// Runs step with every run-time error turned into a BREAK that ends the step: at exit a
// failure is ignored, and it must not end the clean-up half-way.
void ignoringErrors(const std::function<void()>& step) {
  host::Item previous = host::error::setErrorBlock(
      host::Item::block([](host::Args) -> host::Item { host::error::breakWith(); }));
  host::error::protect(step);
  host::error::setErrorBlock(previous);
}

// The work area whose table file is open under the DOS handle, 0 when none.
int areaOwning(int dosHandle) {
  for (int n = 1; n <= host::rdd::kMaxAreas; ++n) {
    host::rdd::WorkArea* area = host::rdd::area(n);
    if (area && area->dbfHandle() == dosHandle) return n;
  }
  return 0;
}

// Closes a recorded handle.  What is still buffered above the DOS file is written first, so
// that the next log-on finds every row and image: the image file is closed through the
// buffered layer, and the log table through its work area, since the driver keeps the rows of
// an exclusively open table in memory.
void closeRecorded(int handle, const std::string& base) {
  if (!refersToTheSet(handle, base)) return;
  if (closeByDosHandle(handle)) return;
  if (int n = areaOwning(handle)) ignoringErrors([n] { host::rdd::closeArea(n); });
  if (dos::nativeFd(handle) >= 0) dos::close(handle);
}

void deleteFileSet(const std::string& base) {
  for (std::string_view ext : kSetExtensions) {
    std::string path = base + std::string(ext);
    if (dos::exists(path)) dos::remove(path);
  }
}

}  // namespace

void initLogFiles(int tableHandle, int secondHandle, std::string_view basePath) {
  gSet.tableHandle = tableHandle;
  gSet.secondHandle = secondHandle;
  gSet.basePath = std::string(basePath);
  gSet.initialised = true;
  if (!gSet.exitRegistered) {
    gSet.exitRegistered = true;
    host::error::addExitProcedure(cleanUpLogFiles);
  }
}

void setInTransaction(bool inTransaction) { gSet.inTransaction = inTransaction; }

void resetSecondHandle(int secondHandle) { gSet.secondHandle = secondHandle; }

void cleanUpLogFiles() {
  if (!gSet.initialised) return;
  if (gSet.basePath.empty()) return;  // no base name: the extensions alone name no file of ours
  closeRecorded(gSet.tableHandle, gSet.basePath);
  closeRecorded(gSet.secondHandle, gSet.basePath);
  gSet.tableHandle = gSet.secondHandle = -1;  // closed or not ours: never again
  if (!gSet.inTransaction) deleteFileSet(gSet.basePath);
}

// ---- natives ------------------------------------------------------------------------------
namespace {

// _TWKINIT (table handle, second handle, base path)
void twkinit(host::Frame& f) { initLogFiles(f.i32(1), f.i32(2), f.text(3)); }

// _TWINTX (flag): anything but a logical true counts as false.
void twintx(host::Frame& f) { setInTransaction(f.logical(1)); }

// _TWRESETTX (second handle)
void twresettx(host::Frame& f) { resetSecondHandle(f.i32(1)); }

}  // namespace

TW_NATIVE("_TWKINIT", twkinit);
TW_NATIVE("_TWINTX", twintx);
TW_NATIVE("_TWRESETTX", twresettx);

}  // namespace tw::logio
