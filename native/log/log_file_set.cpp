// The log file set of this process, its exit clean-up, and the natives _TWKINIT, _TWINTX and
// _TWRESETTX.
#include "native/log/log_file_set.h"

#include <sys/stat.h>

#include <string>

#include "host/classkit/natives.h"
#include "host/dos/dos.h"
#include "host/error/error.h"
#include "native/log/buffered_log_file.h"

namespace tw::logio {
namespace {

namespace dos = host::dos;

// A recorded DOS handle and the identity of the file it referred to when recorded.
struct RecordedHandle {
  int handle = 0;
  bool known = false;  // the identity below could be taken
  dev_t dev = 0;
  ino_t ino = 0;
};

struct LogFileSet {
  RecordedHandle table;   // the log table (.log)
  RecordedHandle second;  // the image file (.twk) or the log table's memo file (.dbv)
  std::string basePath;   // log directory and base name, without extension
  bool inTransaction = false;
  bool initialised = false;      // initLogFiles() has been called
  bool exitRegistered = false;   // the clean-up is registered with the host's exit sequence
};

LogFileSet gSet;

bool identify(int handle, dev_t& dev, ino_t& ino) {
  int fd = dos::nativeFd(handle);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) return false;
  dev = st.st_dev;
  ino = st.st_ino;
  return true;
}

RecordedHandle record(int handle) {
  RecordedHandle r;
  r.handle = handle;
  r.known = identify(handle, r.dev, r.ino);
  return r;
}

bool stillRefersToRecordedFile(const RecordedHandle& r) {
  dev_t dev;
  ino_t ino;
  return r.known && identify(r.handle, dev, ino) && dev == r.dev && ino == r.ino;
}

// Closes a recorded handle; an image file still open through the buffered layer is flushed and
// closed there, so that the images it buffers reach the file that the next log-on reads.
void closeRecorded(const RecordedHandle& r) {
  if (!stillRefersToRecordedFile(r)) return;
  if (!closeByDosHandle(r.handle)) dos::close(r.handle);
}

void deleteFileSet(const std::string& base) {
  if (base.empty()) return;  // no base name: the extensions alone name no file of ours
  for (std::string_view ext : {kLogTableExt, kLogMemoExt, kImageFileExt}) {
    std::string path = base + std::string(ext);
    if (dos::exists(path)) dos::remove(path);
  }
}

}  // namespace

void initLogFiles(int tableHandle, int secondHandle, std::string_view basePath) {
  gSet.table = record(tableHandle);
  gSet.second = record(secondHandle);
  gSet.basePath = std::string(basePath);
  gSet.initialised = true;
  if (!gSet.exitRegistered) {
    gSet.exitRegistered = true;
    host::error::addExitProcedure(cleanUpLogFiles);
  }
}

void setInTransaction(bool inTransaction) { gSet.inTransaction = inTransaction; }

void resetSecondHandle(int secondHandle) { gSet.second = record(secondHandle); }

void cleanUpLogFiles() {
  if (!gSet.initialised) return;
  closeRecorded(gSet.table);
  closeRecorded(gSet.second);
  gSet.table = RecordedHandle();
  gSet.second = RecordedHandle();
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
