// Page I/O, cache, free list and the index semaphore.
#include "host/rdd/ntx_store.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <thread>

#include "host/dos/dos.h"
#include "host/dos/lock_probe.h"
#include "host/rdd/ntx_page_pool.h"

namespace host::rdd::ntx {

PageStore::PageStore(std::string path, int handle, bool shared, bool readOnly,
                     uint32_t lockTimeoutMs)
    : path_(std::move(path)),
      handle_(handle),
      shared_(shared),
      readOnly_(readOnly),
      lockTimeoutMs_(lockTimeoutMs) {}

void PageStore::fail(const std::string& problem, int dosError) const {
  throw NtxError(path_, problem, dosError);
}

void PageStore::updateFileSize() {
  int64_t size = host::dos::fileSize(handle_);
  if (size < 0)
    throw NtxError(path_, "cannot read the file size", host::dos::lastError(), NtxError::Failure::Read);
  fileSize_ = uint64_t(size);
}

void PageStore::readRaw(uint32_t offset, uint8_t* out, uint32_t n) {
  if (host::dos::readAt(handle_, offset, out, n) == n) return;
  int err = host::dos::lastError();
  std::string what = std::to_string(n) + " bytes at " + std::to_string(offset);
  if (err == host::dos::kErrNone) fail("the file ends inside " + what);
  throw NtxError(path_, "cannot read " + what + " (DOS error " + std::to_string(err) + ")", err,
                 NtxError::Failure::Read);
}

void PageStore::writeRaw(uint32_t offset, const uint8_t* data, uint32_t n) {
  if (!host::dos::writeAt(handle_, offset, data, n)) {
    int err = host::dos::lastError();
    throw NtxError(path_, "cannot write " + std::to_string(n) + " bytes at " +
                              std::to_string(offset) + " (DOS error " + std::to_string(err) + ")",
                   err, NtxError::Failure::Write);
  }
  if (uint64_t(offset) + n > fileSize_) fileSize_ = uint64_t(offset) + n;
}

void PageStore::loadHeader() {
  if (host::dos::nativeFd(handle_) < 0)
    throw NtxError(path_, "not an open file", host::dos::kErrInvalidHandle, NtxError::Failure::Read);
  Op op(*this, false);  // reads and checks the header under the semaphore
}

bool PageStore::isPageOffset(uint32_t off) const {
  return off >= kPageSize && off % kPageSize == 0 && uint64_t(off) + kPageSize <= fileSize_;
}

// ---- operations and the semaphore ----------------------------------------------------------

PageStore::Op::Op(PageStore& s, bool write, bool optimistic) : s_(s) {
  s_.begin(write, optimistic);
}
PageStore::Op::~Op() { s_.end(committed_); }
void PageStore::Op::commit() {
  s_.commitHeader();
  committed_ = true;
}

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
    if (clock::now() >= deadline)
      throw NtxError(path_, "index is locked by another process", err, NtxError::Failure::Lock);
    std::this_thread::sleep_for(pause);
    if (pause < std::chrono::milliseconds(20)) pause *= 2;
  }
}

void PageStore::begin(bool write, bool optimistic) {
  if (inOp_) fail("internal: nested index operation");
  if (write && readOnly_)
    throw NtxError(path_, "index opened read-only", host::dos::kErrAccessDenied,
                   NtxError::Failure::Write);
  inOp_ = true;
  writeOp_ = write;
  headerDirty_ = false;
  pagesWritten_ = false;
  optimistic_ = false;
  try {
    if (shared_ && optimistic && !write && hdr_.layout.keySize != 0 && !reload_ &&
        headerUnchangedOnDisk()) {
      optimistic_ = true;
      return;
    }
    if (shared_) takeSemaphore(write);
    if (shared_ || hdr_.layout.keySize == 0 || reload_) refreshFromDisk();
    if (write) {
      opStartHeader_ = HeaderState{hdr_.counter, hdr_.counterHigh, hdr_.root, hdr_.freeList};
      opStartSize_ = fileSize_;
      headerWritten_ = false;
      undo_.clear();
    }
  } catch (...) {
    end(true);
    throw;
  }
}

// True when the header page holds what was last seen: change counter with its high part, root
// and free list.  The counter alone is not enough, since it wraps.
bool PageStore::headerUnchanged(const uint8_t* page) const {
  return rd16(page + kHdrCounter) == hdr_.counter &&
         rd32(page + kHdrCounterHigh) == hdr_.counterHigh && rd32(page + kHdrRoot) == hdr_.root &&
         rd32(page + kHdrFree) == hdr_.freeList;
}

bool PageStore::headerUnchangedOnDisk() {
  // Only the fields that change: the numeric ones at the start and the counter's high part.
  uint8_t page[kPageSize];
  readRaw(0, page, kHdrFixedEnd);
  readRaw(kHdrCounterHigh, page + kHdrCounterHigh, kPageSize - kHdrCounterHigh);
  return headerUnchanged(page);
}

// An optimistic operation needs a page from the file: it takes the semaphore and goes on as a
// normal operation when the header is still the one it began with.
void PageStore::leaveOptimism() {
  optimistic_ = false;
  takeSemaphore(false);
  uint64_t before = generation_;
  refreshFromDisk();
  if (generation_ != before) throw TreeChanged{};
}

void PageStore::refreshFromDisk() {
  bool first = hdr_.layout.keySize == 0 || reload_;
  uint8_t page[kPageSize];
  // Unchanged since our last look (and writers take the semaphore, which we hold): the
  // cached pages are the tree as it stands, and the file has the size last seen (pages are
  // added only by changes, which move the counter).
  if (!first) {
    uint32_t got = host::dos::readAt(handle_, 0, page, kPageSize);
    if (got == kPageSize && headerUnchanged(page)) return;
  }
  updateFileSize();
  if (fileSize_ < kPageSize) fail("file too short (" + std::to_string(fileSize_) + " bytes)");
  readRaw(0, page, kPageSize);
  Header h;
  if (auto problem = parseHeader(page, fileSize_, h)) fail(*problem);
  if (!first && (h.layout.keySize != hdr_.layout.keySize || h.layout.maxKeys != hdr_.layout.maxKeys))
    fail("index was rebuilt by another process");
  hdr_ = std::move(h);
  cache_.clear();
  pagesFromFile_ = 0;
  reload_ = false;
  ++generation_;
}

void PageStore::writeHeaderFixed() {
  headerWritten_ = true;
  // The counter counts on in its high part, so that no value comes back after a wrap.
  bool wrapped = ++hdr_.counter == 0;
  if (wrapped) ++hdr_.counterHigh;
  writeHeaderFields(wrapped);
}

// Writes the header's numeric fields as hdr_ holds them, the counter's high part too when asked.
void PageStore::writeHeaderFields(bool withHigh) {
  if (withHigh) {
    uint8_t high[4];
    wr32(high, hdr_.counterHigh);
    writeRaw(kHdrCounterHigh, high, sizeof high);
  }
  uint8_t fixed[kHdrFixedEnd];
  formatHeaderFixed(hdr_, fixed);
  writeRaw(0, fixed, kHdrFixedEnd);
}

void PageStore::commitHeader() {
  if (!writeOp_) return;
  bool bump = shared_ ? (headerDirty_ || pagesWritten_) : headerDirty_;
  if (bump) writeHeaderFixed();
  headerDirty_ = pagesWritten_ = false;
}

void PageStore::end(bool completed) noexcept {
  if (!inOp_) return;
  if (!completed && writeOp_ && !undo()) {
    // The operation failed half-way and could not be undone: what is in memory may not be
    // what the file holds.  The counter is bumped when possible, so that other processes drop
    // pages this one may have written; the failure itself is already on its way to the caller.
    reload_ = true;
    try {
      writeHeaderFixed();
    } catch (const NtxError&) {
    }
  }
  undo_.clear();
  headerDirty_ = pagesWritten_ = false;
  if (semaphoreHeld_) host::dos::unlock(handle_, kSemaphoreOffset, kSemaphoreLength);
  semaphoreHeld_ = false;
  optimistic_ = false;
  inOp_ = false;
  writeOp_ = false;
}

// Keeps the bytes a page had before this operation first overwrites it.
void PageStore::rememberBefore(uint32_t offset) {
  if (offset >= opStartSize_) return;  // added by this operation: cut off by an undo
  for (const auto& u : undo_)
    if (u.first == offset) return;
  if (const PageRef* cached = cache_.find(offset)) {
    undo_.emplace_back(offset, *cached);
    return;
  }
  auto bytes = newPage();
  readRaw(offset, bytes->data(), kPageSize);
  undo_.emplace_back(offset, std::move(bytes));
}

// Puts back what the failed operation changed; false when that failed too.
bool PageStore::undo() noexcept {
  if (undo_.empty() && fileSize_ <= opStartSize_ && !headerWritten_) return true;
  try {
    bool pagesTouched = !undo_.empty() || fileSize_ > opStartSize_;
    for (auto it = undo_.rbegin(); it != undo_.rend(); ++it)
      writeRaw(it->first, it->second->data(), kPageSize);
    if (fileSize_ > opStartSize_) {
      if (!host::dos::setFileSize(handle_, opStartSize_)) return false;
      fileSize_ = opStartSize_;
    }
    hdr_.root = opStartHeader_.root;
    hdr_.freeList = opStartHeader_.freeList;
    if (shared_ && (pagesTouched || headerWritten_)) {
      // In shared use the counter moves on, never back: a reader that copied a page while it
      // held what is now undone, without the semaphore, must find the header changed.
      if (headerWritten_) {
        writeHeaderFields(hdr_.counterHigh != opStartHeader_.counterHigh);
      } else {
        headerWritten_ = true;
        bool wrapped = ++hdr_.counter == 0;
        if (wrapped) ++hdr_.counterHigh;
        writeHeaderFields(wrapped);
      }
    } else if (headerWritten_) {
      bool highChanged = hdr_.counterHigh != opStartHeader_.counterHigh;
      hdr_.counter = opStartHeader_.counter;
      hdr_.counterHigh = opStartHeader_.counterHigh;
      writeHeaderFields(highChanged);
    }
  } catch (const NtxError&) {
    return false;
  }
  for (const auto& u : undo_) cache_.put(u.first, u.second);
  cache_.eraseFrom(uint32_t(std::min<uint64_t>(opStartSize_, UINT32_MAX)));
  ++generation_;
  return true;
}

// ---- pages -----------------------------------------------------------------------------------

// An optimistic operation reads a page from the file without the semaphore and keeps it only
// when it can tell that the copy is the page of the tree it began on: after the copy no writer
// holds the semaphore, and after that the header is still the one it began with.  A writer
// that changed the page before the copy either still held the semaphore at the look, or had
// let it go, and then had written the header (pages first, the header last, then the
// semaphore), which the second look sees.  A writer that changes the page only after the copy
// did not touch what was copied.  Anything else (a writer at work, a changed header, a page
// that fails its check, a system that cannot answer) leaves the decision to the semaphore.
//
// The look at the semaphore is a system call, and the argument holds for every page copied
// before it, so once many pages have come from the file it copies the pages around the one
// asked for as well (readAheadPages()), and one look answers for all of them.
PageRef PageStore::readWithoutSemaphore(uint32_t offset) {
  if (!isPageOffset(offset)) return nullptr;
  ++pagesFromFile_;
  uint32_t run = readAheadPages();
  uint32_t first = offset / kPageSize / run * run;
  std::vector<std::pair<uint32_t, std::shared_ptr<PageBytes>>> copies;
  copies.reserve(run);
  for (uint32_t n = std::max<uint32_t>(first, 1); n < first + run; ++n) {
    uint32_t at = n * kPageSize;
    if (at != offset && (!isPageOffset(at) || cache_.holds(at))) continue;
    auto bytes = newPage();
    if (host::dos::readAt(handle_, at, bytes->data(), kPageSize) == kPageSize)
      copies.emplace_back(at, std::move(bytes));
    else if (at == offset)
      return nullptr;
  }
  // The copies, the look at the semaphore and the look at the header, in this order.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (host::dos::probeExclusiveLock(handle_, kSemaphoreOffset, kSemaphoreLength) !=
      host::dos::LockProbe::Free)
    return nullptr;
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (!headerUnchangedOnDisk()) return nullptr;
  PageRef wanted;
  for (auto& [at, bytes] : copies) {
    // A page around the one asked for may be free or no tree page at all: it is left out.
    bool sound = !checkPage(bytes->data(), hdr_.layout);
    if (at == offset) {
      if (!sound) return nullptr;
      wanted = bytes;
    }
    if (sound) cache_.put(at, std::move(bytes));
  }
  return wanted;
}

// How many pages one copy from the file takes: one at first, so that a few seeks on a large
// index copy no more than they use, then more the more pages have come from the file since the
// cache was last emptied (on opening, or when another process changed the index), up to
// kMaxReadAhead while the cache has room for them (a full cache would let pages in use go for
// pages perhaps never used).
uint32_t PageStore::readAheadPages() const {
  uint32_t run = std::bit_floor(std::clamp<uint32_t>(pagesFromFile_ / 8, 1, kMaxReadAhead));
  return cache_.size() + run <= cache_.limit() ? run : 1;
}

PageRef PageStore::read(uint32_t offset, uint32_t from) {
  if (const PageRef* cached = cache_.find(offset)) return *cached;
  if (optimistic_) {
    if (PageRef page = readWithoutSemaphore(offset)) return page;
    leaveOptimism();  // the semaphore decides
  }
  auto where = [&] {
    std::string s = "page " + std::to_string(offset);
    if (from) s += " (child of page " + std::to_string(from) + ")";
    return s;
  };
  if (!isPageOffset(offset))
    fail(where() + " is outside the file or not a multiple of " + std::to_string(kPageSize));
  auto bytes = newPage();
  readRaw(offset, bytes->data(), kPageSize);
  if (auto problem = checkPage(bytes->data(), hdr_.layout)) fail(where() + ": " + *problem);
  PageRef ref = bytes;
  cache_.put(offset, ref);
  return ref;
}

bool PageStore::readUnchecked(uint32_t offset, PageBytes& out, std::string& problem) {
  if (!isPageOffset(offset)) {
    problem = "page " + std::to_string(offset) + " is outside the file or not a multiple of " +
              std::to_string(kPageSize);
    return false;
  }
  if (const PageRef* cached = cache_.find(offset)) {
    out = **cached;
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
  rememberBefore(offset);
  writeRaw(offset, bytes.data(), kPageSize);
  pagesWritten_ = true;
  ++generation_;
  auto copy = newPage();
  *copy = bytes;
  PageRef ref = std::move(copy);
  cache_.put(offset, ref);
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
  if (end + kPageSize > UINT32_MAX)
    throw NtxError(path_, "index file too large: pages lie at 32-bit offsets",
                   host::dos::kErrDiskFull, NtxError::Failure::Write);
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
  rememberBefore(offset);
  writeRaw(offset, b.data(), kPageSize);
  pagesWritten_ = true;
  ++generation_;
  cache_.erase(offset);
  hdr_.freeList = offset;
  headerDirty_ = true;
}

}  // namespace host::rdd::ntx
