// Page I/O, cache, free list and the index semaphore.
#include "host/rdd/ntx_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "host/dos/dos.h"

namespace host::rdd::ntx {

PageStore::PageStore(std::string path, int handle, bool shared, bool readOnly,
                     uint32_t lockTimeoutMs)
    : path_(std::move(path)),
      handle_(handle),
      fd_(host::dos::nativeFd(handle)),
      shared_(shared),
      readOnly_(readOnly),
      lockTimeoutMs_(lockTimeoutMs) {}

void PageStore::fail(const std::string& problem, int dosError) const {
  throw NtxError(path_, problem, dosError);
}

void PageStore::updateFileSize() {
  struct stat st;
  if (fstat(fd_, &st) != 0) fail("cannot read the file size", host::dos::kErrAccessDenied);
  fileSize_ = uint64_t(st.st_size);
}

void PageStore::readRaw(uint32_t offset, uint8_t* out, uint32_t n) {
  uint32_t done = 0;
  while (done < n) {
    ssize_t r = ::pread(fd_, out + done, n - done, off_t(offset) + done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) fail("cannot read " + std::to_string(n) + " bytes at " + std::to_string(offset));
    done += uint32_t(r);
  }
}

void PageStore::writeRaw(uint32_t offset, const uint8_t* data, uint32_t n) {
  uint32_t done = 0;
  while (done < n) {
    ssize_t r = ::pwrite(fd_, data + done, n - done, off_t(offset) + done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0)
      fail("cannot write at " + std::to_string(offset),
           errno == ENOSPC ? host::dos::kErrDiskFull : host::dos::kErrWriteFault);
    done += uint32_t(r);
  }
  if (uint64_t(offset) + n > fileSize_) fileSize_ = uint64_t(offset) + n;
}

void PageStore::loadHeader() {
  if (fd_ < 0) fail("not an open file", host::dos::kErrInvalidHandle);
  Op op(*this, false);  // reads and checks the header under the semaphore
}

bool PageStore::isPageOffset(uint32_t off) const {
  return off >= kPageSize && off % kPageSize == 0 && uint64_t(off) + kPageSize <= fileSize_;
}

// ---- operations and the semaphore ----------------------------------------------------------

PageStore::Op::Op(PageStore& s, bool write, bool optimistic) : s_(s) {
  s_.begin(write, optimistic);
}
PageStore::Op::~Op() { s_.end(); }

void PageStore::takeSemaphore(bool write) {
  using clock = std::chrono::steady_clock;
  auto deadline = clock::now() + std::chrono::milliseconds(lockTimeoutMs_);
  auto pause = std::chrono::microseconds(200);
  for (;;) {
    bool ok = write ? host::dos::lock(handle_, kSemaphoreOffset, kSemaphoreLength)
                    : host::dos::lockShared(handle_, kSemaphoreOffset, kSemaphoreLength);
    if (ok) {
      semaphoreHeld_ = true;
      return;
    }
    int err = host::dos::lastError();
    // Without lock support DOS answers with another error; the runtime then runs unlocked.
    if (err != host::dos::kErrLockViolation) return;
    if (clock::now() >= deadline) fail("index is locked by another process", err);
    std::this_thread::sleep_for(pause);
    if (pause < std::chrono::milliseconds(20)) pause *= 2;
  }
}

void PageStore::begin(bool write, bool optimistic) {
  if (inOp_) fail("internal: nested index operation");
  if (write && readOnly_) fail("index opened read-only", host::dos::kErrAccessDenied);
  inOp_ = true;
  writeOp_ = write;
  headerDirty_ = false;
  pagesWritten_ = false;
  optimistic_ = false;
  try {
    if (shared_ && optimistic && !write && hdr_.layout.keySize != 0 && counterUnchanged()) {
      optimistic_ = true;
      return;
    }
    if (shared_) takeSemaphore(write);
    if (shared_ || hdr_.layout.keySize == 0) refreshFromDisk();
    if (cache_.size() > kCacheLimit) cache_.clear();
  } catch (...) {
    end();
    throw;
  }
}

// True when the header's change counter on disk is the one last seen.
bool PageStore::counterUnchanged() {
  uint8_t fixed[kHdrFixedEnd];
  readRaw(0, fixed, kHdrFixedEnd);
  return rd16(fixed + kHdrCounter) == hdr_.counter;
}

void PageStore::refreshFromDisk() {
  bool first = hdr_.layout.keySize == 0;
  // Unchanged since our last look: root, free list and file size cannot have moved either
  // (writers take the semaphore, which we hold).
  if (!first && counterUnchanged()) return;
  updateFileSize();
  uint8_t page[kPageSize];
  if (fileSize_ < kPageSize) fail("file too short (" + std::to_string(fileSize_) + " bytes)");
  readRaw(0, page, kPageSize);
  Header h;
  if (auto problem = parseHeader(page, fileSize_, h)) fail(*problem);
  if (!first && (h.layout.keySize != hdr_.layout.keySize || h.layout.maxKeys != hdr_.layout.maxKeys))
    fail("index was rebuilt by another process");
  hdr_ = std::move(h);
  cache_.clear();
  ++generation_;
}

void PageStore::writeHeaderFixed() {
  ++hdr_.counter;
  uint8_t fixed[kHdrFixedEnd];
  formatHeaderFixed(hdr_, fixed);
  writeRaw(0, fixed, kHdrFixedEnd);
}

void PageStore::end() noexcept {
  if (!inOp_) return;
  try {
    bool bump = shared_ ? (headerDirty_ || pagesWritten_) : headerDirty_;
    if (writeOp_ && bump) writeHeaderFixed();
  } catch (...) {
    // The pages are written; a header that could not be written leaves the old counter, which
    // the next failing write will report.
  }
  if (semaphoreHeld_) host::dos::unlock(handle_, kSemaphoreOffset, kSemaphoreLength);
  semaphoreHeld_ = false;
  optimistic_ = false;
  inOp_ = false;
  writeOp_ = false;
}

// ---- pages -----------------------------------------------------------------------------------

PageRef PageStore::read(uint32_t offset, uint32_t from) {
  auto it = cache_.find(offset);
  if (it != cache_.end()) return it->second;
  if (optimistic_) throw NeedsSemaphore{};  // reading the file needs the semaphore
  auto where = [&] {
    std::string s = "page " + std::to_string(offset);
    if (from) s += " (child of page " + std::to_string(from) + ")";
    return s;
  };
  if (!isPageOffset(offset))
    fail(where() + " is outside the file or not a multiple of " + std::to_string(kPageSize));
  auto bytes = std::make_shared<PageBytes>();
  readRaw(offset, bytes->data(), kPageSize);
  if (auto problem = checkPage(bytes->data(), hdr_.layout)) fail(where() + ": " + *problem);
  PageRef ref = bytes;
  cache_.emplace(offset, ref);
  return ref;
}

bool PageStore::readUnchecked(uint32_t offset, PageBytes& out, std::string& problem) {
  if (!isPageOffset(offset)) {
    problem = "page " + std::to_string(offset) + " is outside the file or not a multiple of " +
              std::to_string(kPageSize);
    return false;
  }
  auto it = cache_.find(offset);
  if (it != cache_.end()) {
    out = *it->second;
  } else {
    readRaw(offset, out.data(), kPageSize);
  }
  if (auto p = checkPage(out.data(), hdr_.layout)) {
    problem = "page " + std::to_string(offset) + ": " + *p;
    return false;
  }
  return true;
}

PageRef PageStore::write(uint32_t offset, const PageBytes& bytes) {
  if (!writeOp_) fail("internal: page write outside a write operation");
  writeRaw(offset, bytes.data(), kPageSize);
  pagesWritten_ = true;
  ++generation_;
  PageRef ref = std::make_shared<const PageBytes>(bytes);
  cache_[offset] = ref;
  return ref;
}

void PageStore::setRoot(uint32_t offset) {
  hdr_.root = offset;
  headerDirty_ = true;
}

uint32_t PageStore::allocate() {
  while (hdr_.freeList != 0) {
    uint32_t page = hdr_.freeList;
    headerDirty_ = true;
    if (!isPageOffset(page) || page == hdr_.root) {
      hdr_.freeList = 0;
      break;
    }
    uint8_t b[kPageSize];
    readRaw(page, b, kPageSize);
    const Layout& l = hdr_.layout;
    auto usable = [&](uint32_t next) { return next == 0 || (isPageOffset(next) && next != page); };
    uint16_t k = rd16(b);
    uint16_t e0 = rd16(b + 2);
    uint32_t next;
    if (k == 0 && e0 >= l.itemBase() && e0 + l.itemSize <= kPageSize && usable(rd32(b + e0))) {
      next = rd32(b + e0);  // link in the child pointer of entry 0's item
    } else if (usable(rd32(b))) {
      next = rd32(b);  // link in the first four bytes
    } else {
      hdr_.freeList = 0;  // a list we cannot follow: leak it rather than reuse a live page
      break;
    }
    hdr_.freeList = next;
    cache_.erase(page);
    return page;
  }
  uint64_t end = (fileSize_ + kPageSize - 1) / kPageSize * kPageSize;
  if (end + kPageSize > UINT32_MAX) fail("index file too large", host::dos::kErrDiskFull);
  // Reserve the page now so that a second allocation in this operation gets another one.
  static const PageBytes zero{};
  writeRaw(uint32_t(end), zero.data(), kPageSize);
  pagesWritten_ = true;
  return uint32_t(end);
}

void PageStore::release(uint32_t offset) {
  PageBytes b{};
  PageEditor e(b.data(), hdr_.layout);
  e.clear();
  e.setChild(0, hdr_.freeList);
  writeRaw(offset, b.data(), kPageSize);
  pagesWritten_ = true;
  ++generation_;
  cache_.erase(offset);
  hdr_.freeList = offset;
  headerDirty_ = true;
}

}  // namespace host::rdd::ntx
