// DOS file handles over Linux descriptors: open with access and sharing modes, create, read,
// write (a 0-byte write sets the file size), seek, commit, close, remove, rename.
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

// Takes the flock that stands for the sharing mode; on refusal closes fd and sets error 32.
bool takeShareLock(int fd, bool exclusive) {
  if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return true;
  int err = errno;
  ::close(fd);
  detail::setLastError(err == EWOULDBLOCK ? kErrSharingViolation : detail::dosErrorOf(err));
  return false;
}

// Records fd under the handle; fails (closing fd) when fd is not a regular file.
int registerHandle(int handle, int fd, int access) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return failWith(kErrAccessDenied);
  }
  gFiles[handle] = detail::OpenFile{fd, access, st.st_dev, st.st_ino};
  detail::setLastError(kErrNone);
  return handle;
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
  // Read/write when permitted, so that write locks work on read-only handles too.
  int fd = ::open(p.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0 && access != kAccessReadWrite && (errno == EACCES || errno == EROFS ||
                                               errno == EPERM || errno == EISDIR)) {
    fd = ::open(p.c_str(), (access == kAccessRead ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
  }
  if (fd < 0) return openError(errno, p);
  if (!takeShareLock(fd, exclusiveShare(mode))) return -1;
  return registerHandle(handle, fd, access);
}

int create(std::string_view path, int attribute) {
  int handle = freeHandle();
  if (handle < 0) return failWith(kErrTooManyOpenFiles);
  std::string p = mapPath(path);
  mode_t perm = (attribute & kAttrReadOnly) ? kCreateReadOnlyMode : kCreateMode;
  // No O_TRUNC: a file held exclusively elsewhere must survive the refused create.
  int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, perm);
  if (fd < 0) return openError(errno, p);
  if (!takeShareLock(fd, false)) return -1;
  if (::ftruncate(fd, 0) != 0) {
    int err = errno;
    ::close(fd);
    return failWith(detail::dosErrorOf(err));
  }
  return registerHandle(handle, fd, kAccessReadWrite);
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
  uint32_t done = 0;
  while (done < n) {
    ssize_t got = ::read(fd, static_cast<char*>(buffer) + done, n - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return detail::setLastError(detail::dosErrorOf(errno)), done;
    if (got == 0) break;  // end of file: a short count, no error
    done += static_cast<uint32_t>(got);
  }
  detail::setLastError(kErrNone);
  return done;
}

uint32_t write(int handle, const void* buffer, uint32_t n) {
  int access = 0;
  int fd = ioFd(handle, &access);
  if (fd < 0) return detail::setLastError(kErrInvalidHandle), 0;
  if (access == kAccessRead) return detail::setLastError(kErrAccessDenied), 0;
  if (n == 0) {
    off_t pos = ::lseek(fd, 0, SEEK_CUR);
    if (pos < 0 || ::ftruncate(fd, pos) != 0) {
      detail::setLastError(detail::dosErrorOf(errno));
    } else {
      detail::setLastError(kErrNone);
    }
    return 0;
  }
  uint32_t done = 0;
  while (done < n) {
    ssize_t put = ::write(fd, static_cast<const char*>(buffer) + done, n - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return detail::setLastError(detail::dosErrorOf(put < 0 ? errno : ENOSPC)), done;
    done += static_cast<uint32_t>(put);
  }
  detail::setLastError(kErrNone);
  return done;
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
  if (::fsync(f->fd) != 0) return detail::setLastError(detail::dosErrorOf(errno)), false;
  detail::setLastError(kErrNone);
  return true;
}

int64_t fileSize(int handle) {
  detail::OpenFile* f = detail::lookup(handle);
  if (!f) return failWith(kErrInvalidHandle);
  struct stat st;
  if (::fstat(f->fd, &st) != 0) return failWith(detail::dosErrorOf(errno));
  detail::setLastError(kErrNone);
  return st.st_size;
}

int nativeFd(int handle) {
  detail::OpenFile* f = detail::lookup(handle);
  return f ? f->fd : -1;
}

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

bool exists(std::string_view path) {
  struct stat st;
  bool found = ::stat(mapPath(path).c_str(), &st) == 0;
  detail::setLastError(found ? kErrNone : kErrFileNotFound);
  return found;
}

}  // namespace host::dos
