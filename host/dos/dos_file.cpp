// DOS file handles over Linux descriptors: open with access and sharing modes, create, read,
// write (a 0-byte write sets the file size), seek, commit, close, remove, rename, replace, and
// the positional reads and writes with their failure-injection hook.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "host/dos/dos.h"
#include "host/dos/handles.h"

namespace host::dos {
namespace {

constexpr int kStdHandleCount = 3;  // handles 0, 1, 2 are the process's standard streams
constexpr int kAccessMask = 3;
constexpr int kShareMask = 0x70;
constexpr mode_t kCreateMode = 0666;          // before the umask, as for any new file
constexpr mode_t kCreateReadOnlyMode = 0444;  // the read-only attribute

std::vector<detail::OpenFile> gFiles;  // index = handle; fd -1 marks a free slot
int gHandleLimit = kDefaultHandleLimit;
int gLastError = kErrNone;
IoFaultHook gFaultHook;  // tests only: injected failures
// An open retries this often when the file is replaced under its name while it opens.
constexpr int kReplacedRetries = 8;

// Deny-none and compatibility opens share; the others exclude every other open.
bool exclusiveShare(int mode) {
  int share = mode & kShareMask;
  return share == kShareDenyAll || share == kShareDenyWrite || share == kShareDenyRead;
}

// The lowest free handle number from kFirstFileHandle, or -1 when the limit is reached.
int freeHandle() {
  for (int h = kFirstFileHandle; h < gHandleLimit; ++h) {
    if (h >= static_cast<int>(gFiles.size())) gFiles.resize(h + 1);
    if (gFiles[h].fd < 0) return h;
  }
  return -1;
}

// ENOENT means a missing file when the folder exists, a missing path otherwise.
int notFoundError(const std::string& path) {
  std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return kErrFileNotFound;
  std::string dir = slash == 0 ? "/" : path.substr(0, slash);
  struct stat st;
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? kErrFileNotFound
                                                               : kErrPathNotFound;
}

int failWith(int code) {
  detail::setLastError(code);
  return -1;
}

int openError(int err, const std::string& path) {
  return failWith(err == ENOENT ? notFoundError(path) : detail::dosErrorOf(err));
}

// True when `path` names the file open under fd (it was not removed or replaced meanwhile).
bool stillNamed(int fd, const std::string& path) {
  struct stat opened, named;
  return ::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

enum class ShareLock { Taken, Refused, Replaced };

// Takes the flock that stands for the sharing mode.  Refused: fd is closed and error 32 (or
// the system's error) set.  Replaced: the file was put aside under its name while we opened it
// (replace()); fd is closed and the caller opens the path again.
ShareLock takeShareLock(int fd, bool exclusive, const std::string& path) {
  bool taken = ::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0;
  int err = errno;
  if (!stillNamed(fd, path)) {
    ::close(fd);
    return ShareLock::Replaced;
  }
  if (taken) return ShareLock::Taken;
  ::close(fd);
  detail::setLastError(err == EWOULDBLOCK ? kErrSharingViolation : detail::dosErrorOf(err));
  return ShareLock::Refused;
}

// Records fd under the handle; fails (closing fd) when fd is not a regular file.
int registerHandle(int handle, int fd, int access, const std::string& path) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return failWith(kErrAccessDenied);
  }
  gFiles[handle] = detail::OpenFile{fd, access, st.st_dev, st.st_ino, path,
                                    detail::viewOf(st.st_dev, st.st_ino)};
  detail::setLastError(kErrNone);
  return handle;
}

// The injected failure for a request, 0 when none (or no hook is set).
int injectedFault(const detail::OpenFile& f, IoKind kind, uint64_t offset, uint32_t length) {
  if (!gFaultHook) return 0;
  return gFaultHook(IoRequest{kind, f.path, offset, length});
}

// The DOS code of a failed transfer: an I/O error is a read or a write fault by direction.
int transferError(int err, bool writing) {
  if (err == EIO) return writing ? kErrWriteFault : kErrReadFault;
  return detail::dosErrorOf(err);
}

// The one loop behind every read and write: moves n bytes with `step(done)`, which makes one
// system call for the bytes from `done` on and answers its result.  Retries interruptions and
// partial counts; a read stops short at the end of the file.  Sets lastError().
template <class Step>
uint32_t transfer(uint32_t n, bool writing, Step step) {
  uint32_t done = 0;
  while (done < n) {
    ssize_t moved = step(done);
    if (moved < 0 && errno == EINTR) continue;
    if (moved < 0) return detail::setLastError(transferError(errno, writing)), done;
    if (moved == 0) {
      // A write that moves nothing without an error has met a full device.
      detail::setLastError(writing ? kErrDiskFull : kErrNone);
      return done;
    }
    done += static_cast<uint32_t>(moved);
  }
  detail::setLastError(kErrNone);
  return done;
}

// The descriptor behind a handle for read and write: a file, or a standard stream.
int ioFd(int handle, int* access) {
  if (detail::OpenFile* f = detail::lookup(handle)) {
    *access = f->access;
    return f->fd;
  }
  *access = kAccessReadWrite;
  return handle >= 0 && handle < kStdHandleCount ? handle : -1;
}

// True when some open file description holds a flock on the file (probed with our own
// exclusive one, which DOS's rule "an open file cannot be deleted or renamed" needs).
bool openSomewhere(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  bool busy = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return busy;
}

}  // namespace

namespace detail {

OpenFile* lookup(int handle) {
  if (handle < kFirstFileHandle || handle >= static_cast<int>(gFiles.size())) return nullptr;
  return gFiles[handle].fd >= 0 ? &gFiles[handle] : nullptr;
}

void setLastError(int code) { gLastError = code; }

int dosErrorOf(int err) {
  switch (err) {
    case 0: return kErrNone;
    case ENOENT: return kErrFileNotFound;
    case ENOTDIR: return kErrPathNotFound;
    case EMFILE:
    case ENFILE: return kErrTooManyOpenFiles;
    case EBADF: return kErrInvalidHandle;
    case EEXIST: return kErrFileExists;
    case ENOSPC:
    case EDQUOT: return kErrDiskFull;
    case EIO: return kErrWriteFault;
    case EINVAL: return kErrInvalidFunction;
    default: return kErrAccessDenied;  // EACCES, EPERM, EISDIR, EROFS, ...
  }
}

}  // namespace detail

void setHandleLimit(int limit) { gHandleLimit = limit < kFirstFileHandle ? kFirstFileHandle : limit; }

int lastError() { return gLastError; }

int open(std::string_view path, int mode) {
  int access = mode & kAccessMask;
  if (access > kAccessReadWrite) return failWith(kErrInvalidFunction);
  int handle = freeHandle();
  if (handle < 0) return failWith(kErrTooManyOpenFiles);
  std::string p = mapPath(path);
  for (int attempt = 0;; ++attempt) {
    // Read/write when permitted, so that write locks work on read-only handles too.
    int fd = ::open(p.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && access != kAccessReadWrite && (errno == EACCES || errno == EROFS ||
                                                 errno == EPERM || errno == EISDIR)) {
      fd = ::open(p.c_str(), (access == kAccessRead ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
    }
    if (fd < 0) return openError(errno, p);
    switch (takeShareLock(fd, exclusiveShare(mode), p)) {
      case ShareLock::Taken: return registerHandle(handle, fd, access, p);
      case ShareLock::Refused: return -1;
      case ShareLock::Replaced:
        if (attempt == kReplacedRetries) return failWith(kErrSharingViolation);
    }
  }
}

int create(std::string_view path, int attribute) {
  int handle = freeHandle();
  if (handle < 0) return failWith(kErrTooManyOpenFiles);
  std::string p = mapPath(path);
  mode_t perm = (attribute & kAttrReadOnly) ? kCreateReadOnlyMode : kCreateMode;
  for (int attempt = 0;; ++attempt) {
    // No O_TRUNC: a file open elsewhere must survive the refused create.  The exclusive flock
    // proves that no other handle has it open; only then is it cut.
    int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, perm);
    if (fd < 0) return openError(errno, p);
    ShareLock got = takeShareLock(fd, true, p);
    if (got == ShareLock::Refused) return -1;
    if (got == ShareLock::Replaced) {
      if (attempt == kReplacedRetries) return failWith(kErrSharingViolation);
      continue;
    }
    // The handle itself shares (compatibility mode); converting the flock may let another
    // open in between, which then sees the empty file.
    if (::ftruncate(fd, 0) != 0 || ::flock(fd, LOCK_SH) != 0) {
      int err = errno;
      ::close(fd);
      return failWith(detail::dosErrorOf(err));
    }
    int h = registerHandle(handle, fd, kAccessReadWrite, p);
    if (h >= 0) gFiles[h].view->sizeIs(0);
    return h;
  }
}

bool close(int handle) {
  detail::OpenFile* f = detail::lookup(handle);
  if (!f) {
    detail::setLastError(kErrInvalidHandle);
    return false;
  }
  detail::forgetLocks(handle);
  ::close(f->fd);  // releases the flock and the byte-range locks of this description
  *f = detail::OpenFile{};
  detail::setLastError(kErrNone);
  return true;
}

uint32_t read(int handle, void* buffer, uint32_t n) {
  int access = 0;
  int fd = ioFd(handle, &access);
  if (fd < 0) return detail::setLastError(kErrInvalidHandle), 0;
  if (access == kAccessWrite) return detail::setLastError(kErrAccessDenied), 0;
  char* out = static_cast<char*>(buffer);
  return transfer(n, false, [&](uint32_t done) { return ::read(fd, out + done, n - done); });
}

uint32_t write(int handle, const void* buffer, uint32_t n) {
  int access = 0;
  int fd = ioFd(handle, &access);
  if (fd < 0) return detail::setLastError(kErrInvalidHandle), 0;
  if (access == kAccessRead) return detail::setLastError(kErrAccessDenied), 0;
  if (n == 0) {
    off_t pos = ::lseek(fd, 0, SEEK_CUR);
    if (pos < 0 || ::ftruncate(fd, pos) != 0) {
      detail::setLastError(transferError(errno, true));
    } else {
      if (detail::OpenFile* f = detail::lookup(handle)) f->view->sizeIs(static_cast<uint64_t>(pos));
      detail::setLastError(kErrNone);
    }
    return 0;
  }
  const char* in = static_cast<const char*>(buffer);
  return transfer(n, true, [&](uint32_t done) { return ::write(fd, in + done, n - done); });
}

int64_t seek(int handle, int64_t offset, int whence) {
  int access = 0;
  int fd = ioFd(handle, &access);
  if (fd < 0) return failWith(kErrInvalidHandle);
  int how = whence == kSeekSet ? SEEK_SET : whence == kSeekCur ? SEEK_CUR
          : whence == kSeekEnd ? SEEK_END : -1;
  if (how < 0) return failWith(kErrInvalidFunction);
  off_t pos = ::lseek(fd, static_cast<off_t>(offset), how);
  if (pos < 0) return failWith(errno == EINVAL ? kErrNegativeSeek : detail::dosErrorOf(errno));
  detail::setLastError(kErrNone);
  return pos;
}

bool commit(int handle) {
  detail::OpenFile* f = detail::lookup(handle);
  if (!f) return detail::setLastError(kErrInvalidHandle), false;
  if (int err = injectedFault(*f, IoKind::Commit, 0, 0))
    return detail::setLastError(transferError(err, true)), false;
  if (::fsync(f->fd) != 0) return detail::setLastError(transferError(errno, true)), false;
  detail::setLastError(kErrNone);
  return true;
}

int64_t fileSize(int handle) {
  detail::OpenFile* f = detail::lookup(handle);
  if (!f) return failWith(kErrInvalidHandle);
  struct stat st;
  if (::fstat(f->fd, &st) != 0) return failWith(detail::dosErrorOf(errno));
  f->view->sizeIs(static_cast<uint64_t>(st.st_size));
  detail::setLastError(kErrNone);
  return st.st_size;
}

int nativeFd(int handle) {
  detail::OpenFile* f = detail::lookup(handle);
  return f ? f->fd : -1;
}

uint32_t readAt(int handle, uint64_t offset, void* buffer, uint32_t n) {
  detail::OpenFile* f = detail::lookup(handle);
  if (!f) return detail::setLastError(kErrInvalidHandle), 0;
  if (int err = injectedFault(*f, IoKind::Read, offset, n))
    return detail::setLastError(transferError(err, false)), 0;
  int64_t got = f->view->read(f->fd, offset, static_cast<uint8_t*>(buffer), n);
  if (got < 0) return detail::setLastError(transferError(errno, false)), 0;
  detail::setLastError(kErrNone);
  return static_cast<uint32_t>(got);
}

bool writeAt(int handle, uint64_t offset, const void* buffer, uint32_t n) {
  detail::OpenFile* f = detail::lookup(handle);
  if (!f) return detail::setLastError(kErrInvalidHandle), false;
  if (f->access == kAccessRead) return detail::setLastError(kErrAccessDenied), false;
  if (int err = injectedFault(*f, IoKind::Write, offset, n))
    return detail::setLastError(transferError(err, true)), false;
  int fd = f->fd;
  const char* in = static_cast<const char*>(buffer);
  uint32_t written = transfer(n, true, [&](uint32_t done) {
    return ::pwrite(fd, in + done, n - done, static_cast<off_t>(offset + done));
  });
  if (written > 0) f->view->grewTo(offset + written);
  return written == n;
}

bool setFileSize(int handle, uint64_t size) {
  detail::OpenFile* f = detail::lookup(handle);
  if (!f) return detail::setLastError(kErrInvalidHandle), false;
  if (f->access == kAccessRead) return detail::setLastError(kErrAccessDenied), false;
  if (int err = injectedFault(*f, IoKind::SetSize, size, 0))
    return detail::setLastError(transferError(err, true)), false;
  if (::ftruncate(f->fd, static_cast<off_t>(size)) != 0)
    return detail::setLastError(transferError(errno, true)), false;
  f->view->sizeIs(size);
  detail::setLastError(kErrNone);
  return true;
}

void setIoFaultHook(IoFaultHook hook) { gFaultHook = std::move(hook); }

bool remove(std::string_view path) {
  std::string p = mapPath(path);
  if (openSomewhere(p)) return detail::setLastError(kErrSharingViolation), false;
  if (::unlink(p.c_str()) != 0) return openError(errno, p), false;
  detail::setLastError(kErrNone);
  return true;
}

bool rename(std::string_view from, std::string_view to) {
  std::string src = mapPath(from);
  std::string dst = mapPath(to);
  if (openSomewhere(src)) return detail::setLastError(kErrSharingViolation), false;
  int rc = ::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE);
  if (rc != 0 && errno == EINVAL) {  // a file system without RENAME_NOREPLACE
    struct stat st;
    if (::lstat(dst.c_str(), &st) == 0) return detail::setLastError(kErrAccessDenied), false;
    rc = ::rename(src.c_str(), dst.c_str());
  }
  if (rc != 0) {
    int err = errno;
    detail::setLastError(err == EEXIST ? kErrAccessDenied
                         : err == ENOENT ? notFoundError(src) : detail::dosErrorOf(err));
    return false;
  }
  detail::setLastError(kErrNone);
  return true;
}

bool replace(std::string_view from, std::string_view to) {
  std::string src = mapPath(from);
  std::string dst = mapPath(to);
  if (openSomewhere(src)) return detail::setLastError(kErrSharingViolation), false;
  // Holding the old file exclusively while its name moves to the new one: nobody has it open
  // now, and an open that found it by name a moment ago is refused its sharing lock, sees the
  // name changed and opens the new file (open()).
  int old = ::open(dst.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (old >= 0 && ::flock(old, LOCK_EX | LOCK_NB) != 0) {
    ::close(old);
    return detail::setLastError(kErrSharingViolation), false;
  }
  int rc = ::rename(src.c_str(), dst.c_str());
  int err = errno;
  if (old >= 0) ::close(old);
  if (rc != 0) {
    detail::setLastError(err == ENOENT ? notFoundError(src) : detail::dosErrorOf(err));
    return false;
  }
  detail::setLastError(kErrNone);
  return true;
}

bool exists(std::string_view path) {
  struct stat st;
  bool found = ::stat(mapPath(path).c_str(), &st) == 0;
  detail::setLastError(found ? kErrNone : kErrFileNotFound);
  return found;
}

}  // namespace host::dos
