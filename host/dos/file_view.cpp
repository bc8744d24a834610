// Memory-mapped reads with a guard against files cut under the mapping.
#include "host/dos/file_view.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

namespace host::dos::detail {

namespace {

// Address space is reserved in steps of at least this much, doubling as files grow, so that a
// growing file is remapped rarely.  Pages beyond the end of the file are never touched.
constexpr size_t kMinMapping = size_t{1} << 20;

// ---- the guard -----------------------------------------------------------------------------
// A copy from a mapping runs with a jump buffer armed; a SIGBUS whose address lies in the
// range being copied jumps back and the copy reports failure.  Any other SIGBUS goes to the
// handler that was there before (or ends the process, as it would have).

struct Guard {
  sigjmp_buf* jump = nullptr;
  const uint8_t* lo = nullptr;
  const uint8_t* hi = nullptr;
};
thread_local Guard tGuard;
struct sigaction gPrevious;

void onSigbus(int sig, siginfo_t* info, void* context) {
  // A signal sent by a program (kill, raise) carries no fault address: si_addr then overlays
  // the sender's process and user ids, and no access meets the signal again on return.
  const bool sent = info->si_code <= 0;
  const Guard& g = tGuard;
  const auto* at = static_cast<const uint8_t*>(info->si_addr);
  if (!sent && g.jump && at >= g.lo && at < g.hi) siglongjmp(*g.jump, 1);
  if (gPrevious.sa_flags & SA_SIGINFO) {
    if (gPrevious.sa_sigaction) return gPrevious.sa_sigaction(sig, info, context);
  } else if (gPrevious.sa_handler == SIG_IGN) {
    if (sent) return;  // ignored before the guard came: still ignored
  } else if (gPrevious.sa_handler != SIG_DFL) {
    return gPrevious.sa_handler(sig);
  }
  // Not ours: the default action.  A faulting access meets it again on return; a sent
  // signal is raised again (SA_NODEFER: it is not blocked here, so it ends the process now).
  ::signal(SIGBUS, SIG_DFL);
  if (sent) ::raise(sig);
}

void installGuard() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa {};
    sa.sa_sigaction = onSigbus;
    // SA_NODEFER: the jump back leaves SIGBUS unblocked without restoring a saved mask,
    // so arming the guard needs no system call.
    sa.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGBUS, &sa, &gPrevious);
  });
}

// Copies n bytes from a mapping; false when the pages are gone (the file was cut) or unreadable.
bool guardedCopy(uint8_t* out, const uint8_t* from, size_t n) {
  sigjmp_buf jump;
  if (sigsetjmp(jump, 0) != 0) {
    tGuard = Guard{};
    return false;
  }
  tGuard = Guard{&jump, from, from + n};
  // The handler reads the guard: neither store may be dropped or moved across the copy.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(out, from, n);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  tGuard = Guard{};
  return true;
}

size_t mappingFor(uint64_t end) {
  size_t len = kMinMapping;
  while (len < end) len *= 2;
  return len;
}

// Views by file identity; entries expire with their last user.
std::map<std::pair<dev_t, ino_t>, std::weak_ptr<FileView>>& views() {
  static std::map<std::pair<dev_t, ino_t>, std::weak_ptr<FileView>> all;
  return all;
}

}  // namespace

std::shared_ptr<FileView> viewOf(dev_t dev, ino_t ino) {
  auto& all = views();
  std::weak_ptr<FileView>& slot = all[{dev, ino}];
  if (auto v = slot.lock()) return v;
  // Drop expired entries now and then, so that a long run opening many files stays small.
  std::erase_if(all, [](const auto& e) { return e.second.expired(); });
  auto v = std::make_shared<FileView>(dev, ino);
  all[{dev, ino}] = v;
  return v;
}

FileView::~FileView() {
  if (base_) ::munmap(base_, mapped_);
}

bool FileView::learnSize(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  knownSize_ = static_cast<uint64_t>(st.st_size);
  sizeKnown_ = true;
  return true;
}

// Makes the mapping reach at least `end`; false when the file cannot be mapped.
bool FileView::cover(int fd, uint64_t end) {
  if (end <= mapped_) return true;
  if (unmappable_ || end > SIZE_MAX / 2) return false;
  installGuard();
  size_t len = mappingFor(end);
  void* p = base_ ? ::mremap(base_, mapped_, len, MREMAP_MAYMOVE)
                  : ::mmap(nullptr, len, PROT_READ, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    if (!base_) unmappable_ = true;
    return false;
  }
  base_ = static_cast<uint8_t*>(p);
  mapped_ = len;
  return true;
}

int64_t FileView::readBySystem(int fd, uint64_t offset, uint8_t* out, uint32_t n) {
  uint32_t done = 0;
  while (done < n) {
    ssize_t got = ::pread(fd, out + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<uint32_t>(got);
  }
  if (done > 0) grewTo(offset + done);
  return done;
}

int64_t FileView::read(int fd, uint64_t offset, uint8_t* out, uint32_t n) {
  if (n == 0) return 0;
  uint64_t end = offset + n;
  // Beyond what we know of: another process may have made the file longer.
  if ((!sizeKnown_ || end > knownSize_) && !learnSize(fd)) return -1;
  if (offset >= knownSize_) return 0;
  uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(n, knownSize_ - offset));
  if (!cover(fd, offset + count)) return readBySystem(fd, offset, out, n);
  if (guardedCopy(out, base_ + offset, count)) return count;
  // The pages are gone: the file was cut under us (or the device failed).  The system answers
  // exactly, with a short count or the error.
  learnSize(fd);
  return readBySystem(fd, offset, out, n);
}

}  // namespace host::dos::detail
