// Byte-range locks with DOS semantics.  Within the process a registry of held ranges refuses
// any overlap (DOS refuses a second lock on a held byte even through the same handle); between
// processes the kernel arbitrates through open-file-description locks, one description per
// DOS handle, at the same offsets that other xBase processes on Linux lock.
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "host/dos/dos.h"
#include "host/dos/handles.h"
#include "host/dos/lock_probe.h"

namespace host::dos {
namespace {

struct HeldRange {
  int handle;
  uint32_t offset;
  uint32_t length;
};

using FileId = std::pair<dev_t, ino_t>;

// Ranges held by this process, per file.  Not the locks themselves: the kernel has those.
std::map<FileId, std::vector<HeldRange>>& registry() {
  static std::map<FileId, std::vector<HeldRange>> held;
  return held;
}

// A child of fork() shares its parent's descriptions but holds none of its locks.
void forgetAllInChild() { registry().clear(); }

void watchForks() {
  static std::once_flag once;
  std::call_once(once, [] { ::pthread_atfork(nullptr, nullptr, forgetAllInChild); });
}

bool overlaps(const HeldRange& r, uint32_t offset, uint32_t length) {
  uint64_t end = uint64_t{offset} + length;
  uint64_t heldEnd = uint64_t{r.offset} + r.length;
  return offset < heldEnd && r.offset < end;
}

// A lock request of `type` on a byte range, for the open-file-description lock calls.
struct flock ofdRange(short type, uint32_t offset, uint32_t length) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
  fl.l_pid = 0;  // required for open-file-description locks
  return fl;
}

// One fcntl() on the handle's open file description.
int setOfdLock(int fd, short type, uint32_t offset, uint32_t length) {
  struct flock fl = ofdRange(type, offset, length);
  return ::fcntl(fd, F_OFD_SETLK, &fl) == 0 ? 0 : errno;
}

// Takes the kernel lock; a descriptor that was opened read-only (or write-only) cannot take
// that kind, and takes the other kind, which still excludes writers.
int takeKernelLock(int fd, bool shared, uint32_t offset, uint32_t length) {
  short type = shared ? F_RDLCK : F_WRLCK;
  int err = setOfdLock(fd, type, offset, length);
  if (err == EBADF) err = setOfdLock(fd, shared ? F_WRLCK : F_RDLCK, offset, length);
  return err;
}

bool lockRange(int handle, uint32_t offset, uint32_t length, bool shared) {
  detail::OpenFile* f = detail::lookup(handle);
  if (!f) return detail::setLastError(kErrInvalidHandle), false;
  if (length == 0) return detail::setLastError(kErrInvalidFunction), false;
  watchForks();
  std::vector<HeldRange>& held = registry()[FileId{f->dev, f->ino}];
  for (const HeldRange& r : held) {
    if (overlaps(r, offset, length)) return detail::setLastError(kErrLockViolation), false;
  }
  int err = takeKernelLock(f->fd, shared, offset, length);
  if (err == EAGAIN || err == EACCES) return detail::setLastError(kErrLockViolation), false;
  if (err == ENOLCK) return detail::setLastError(kErrSharingBufferExceeded), false;
  // Any other failure means the file system cannot lock at all: like DOS without file
  // sharing, every lock is then granted (single-user use needs no locking).
  held.push_back(HeldRange{handle, offset, length});
  detail::setLastError(kErrNone);
  return true;
}

}  // namespace

bool lock(int handle, uint32_t offset, uint32_t length) {
  return lockRange(handle, offset, length, false);
}

bool lockShared(int handle, uint32_t offset, uint32_t length) {
  return lockRange(handle, offset, length, true);
}

LockProbe probeExclusiveLock(int handle, uint32_t offset, uint32_t length) {
  detail::OpenFile* f = detail::lookup(handle);
  if (!f || length == 0) return LockProbe::Unknown;
  // Asking for the read kind reports only the locks that exclude readers.
  struct flock fl = ofdRange(F_RDLCK, offset, length);
  if (::fcntl(f->fd, F_OFD_GETLK, &fl) != 0) return LockProbe::Unknown;
  return fl.l_type == F_UNLCK ? LockProbe::Free : LockProbe::Held;
}

bool unlock(int handle, uint32_t offset, uint32_t length) {
  detail::OpenFile* f = detail::lookup(handle);
  if (!f) return detail::setLastError(kErrInvalidHandle), false;
  auto it = registry().find(FileId{f->dev, f->ino});
  if (it != registry().end()) {
    std::vector<HeldRange>& held = it->second;
    for (size_t i = 0; i < held.size(); ++i) {
      const HeldRange& r = held[i];
      if (r.handle != handle || r.offset != offset || r.length != length) continue;
      setOfdLock(f->fd, F_UNLCK, offset, length);
      held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
      if (held.empty()) registry().erase(it);
      detail::setLastError(kErrNone);
      return true;
    }
  }
  detail::setLastError(kErrLockViolation);  // DOS: the region is not locked by this handle
  return false;
}

namespace detail {

void forgetLocks(int handle) {
  auto& all = registry();
  for (auto it = all.begin(); it != all.end();) {
    std::erase_if(it->second, [handle](const HeldRange& r) { return r.handle == handle; });
    it = it->second.empty() ? all.erase(it) : std::next(it);
  }
}

}  // namespace detail
}  // namespace host::dos
