// Page I/O for one open NTX file: the header, a cache of checked pages, page allocation with
// the free list, and the index semaphore around each operation in shared use.  It owns the
// rule for when cached pages may be trusted; the B-tree algorithms above it (ntx_tree.h) only
// ask for pages by offset and hand back changed ones.
//
// Writes go straight to the file (no fsync), so the file is always current for direct page
// readers.  In shared use every operation takes the semaphore (a read lock for reading, a
// write lock for changing) and reads the header afresh: the cache is kept only when the change
// counter, its high part, the root and the free list are all as last seen (the 16-bit counter
// alone comes back to the same value after 65,536 changes by another process, so a wrap never
// passes for "unchanged"; the high part is this engine's, so another writer that wraps the
// counter exactly while root and free list come back too would still go unseen).  Each changing operation in shared use bumps the
// counter once; in exclusive use the header is written (and the counter bumped) only when the
// root or the free list changes, as the other runtime does.  A failed header write reaches the
// caller (Op::commit()).
//
// A changing operation that fails (a write refused, the disk full) is undone: the pages it
// overwrote get their earlier bytes back, pages it added are cut off and the root and free
// list are put back, so a failed change loses nothing that was there before.  In exclusive use
// the counter is put back too; in shared use it moves on once more, so that a reader who
// copied a page while it held the undone change sees the header changed.  When the undo fails too, the
// counter is bumped if possible and the next operation reads everything afresh; check() then
// tells whether the tree was damaged, and a rebuild repairs it.
//
// A reading operation in shared use may first run optimistically: when the header on disk is
// the one last seen, the cached pages are the tree as it stands (or as it stood before a
// writer's operation still in progress, which then counts as not begun), so the operation
// runs on them without the semaphore.  A page it has to read from the file it copies (with the
// pages around it once many pages have come from the file: read-ahead), and then it looks,
// without taking anything, whether a writer holds the semaphore (one system call), and after
// that at the header: no writer and the header unchanged, the copies are pages of the tree the
// operation began on and it goes on without the semaphore (readWithoutSemaphore() says why).
// Otherwise the operation takes the semaphore there and then and looks at the header again:
// unchanged, the pages used so far are still the tree and the operation goes on as a normal
// one; changed (a writer came in between), read() throws TreeChanged and the caller runs the
// operation again from the start.
// So a move through cached pages costs no system call, and a copy from the file costs one; the
// header is read once per operation and once per copy from the file (through the file's memory
// mapping, so without a system call).  This needs of every writer only what the format asks:
// the semaphore held from before its first page write until after its header write.
//
// The cache lets the least recently used page go, a page at a time, beyond kCacheLimit pages in
// exclusive use and kSharedCacheLimit in shared use.
//
// Free pages: a released page is written empty (no keys, offset table in slot order) with the
// next free page in the child pointer of the item that offset-table entry 0 addresses.  When
// taking a page, a page whose first four bytes hold the link (the other convention) is also
// understood; a free list that makes sense in neither way is dropped (its pages are leaked,
// never reused wrongly).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/rdd/ntx_format.h"
#include "host/rdd/ntx_page.h"
#include "host/rdd/ntx_page_cache.h"

namespace host::rdd::ntx {

class PageStore {
 public:
  // Takes over nothing: `handle` stays the caller's and must outlive the store.
  PageStore(std::string path, int handle, bool shared, bool readOnly, uint32_t lockTimeoutMs);
  PageStore(const PageStore&) = delete;
  PageStore& operator=(const PageStore&) = delete;

  // Reads and checks the header.  Throws NtxError.
  void loadHeader();

  // Thrown by read() in an optimistic operation that needed a page from the file and found,
  // once it held the semaphore, that the tree had changed since the operation began.
  struct TreeChanged {};

  // One operation: semaphore taken, header re-checked in shared use.  Nested scopes of one
  // store are not allowed.  `optimistic` (reading only): in shared use, run without the
  // semaphore on cached pages when the header is unchanged (see above); otherwise the
  // operation is a normal one.  A changing operation ends with commit(), which writes the
  // header; one left without commit() (an exception) still bumps the counter when it can, so
  // other processes drop pages it may have written, and makes the next operation reload.
  class Op {
   public:
    Op(PageStore& s, bool write, bool optimistic = false);
    ~Op();
    Op(const Op&) = delete;
    Op& operator=(const Op&) = delete;
    // Writes the header when the operation changed anything.  Throws NtxError Failure::Write.
    void commit();

   private:
    PageStore& s_;
    bool committed_ = false;
  };

  const Header& header() const { return hdr_; }
  bool shared() const { return shared_; }
  const Layout& layout() const { return hdr_.layout; }
  const std::string& path() const { return path_; }
  // Changes whenever pages this process has seen may have changed (its own writes, another
  // process's counter bump): paths remembered under an older value must be found again.
  uint64_t generation() const { return generation_; }

  // A checked tree page.  Throws NtxError naming the page when the offset is not a page of the
  // file or the page fails checkPage().  `from` names the referring page in the message.
  PageRef read(uint32_t offset, uint32_t from = 0);
  // Like read() but leaves the cache alone (whole-tree walks) and reports instead of throwing.
  bool readUnchecked(uint32_t offset, PageBytes& out, std::string& problem);
  // Writes a page and returns it as the cache now holds it.  REQUIRES: a write Op.
  PageRef write(uint32_t offset, const PageBytes& bytes);
  // A page to write a new tree page to (from the free list, else at the end of the file).
  uint32_t allocate();
  // Puts a page on the free list.
  void release(uint32_t offset);
  void setRoot(uint32_t offset);
  bool isPageOffset(uint32_t offset) const;
  uint64_t fileSize() const { return fileSize_; }

  [[noreturn]] void fail(const std::string& problem, int dosError = 0) const;

 private:
  void begin(bool write, bool optimistic);
  void leaveOptimism();
  PageRef readWithoutSemaphore(uint32_t offset);
  uint32_t readAheadPages() const;
  void rememberBefore(uint32_t offset);
  bool undo() noexcept;
  bool headerUnchanged(const uint8_t* page) const;
  bool headerUnchangedOnDisk();
  void end(bool completed) noexcept;
  void takeSemaphore(bool write);
  void refreshFromDisk();
  void commitHeader();
  void writeHeaderFixed();
  void writeHeaderFields(bool withHigh);
  void readRaw(uint32_t offset, uint8_t* out, uint32_t n);
  void writeRaw(uint32_t offset, const uint8_t* data, uint32_t n);
  void updateFileSize();

  // Pages kept.  In exclusive use a page missing from the cache costs a copy from the file's
  // mapping, so a small cache does; in shared use it costs a look at the semaphore as well, so
  // the cache may hold an index of up to 64 MiB whole (it grows only as pages are read).
  static constexpr size_t kCacheLimit = 4096;         // 4 MiB
  static constexpr size_t kSharedCacheLimit = 65536;  // 64 MiB
  // The most pages one copy without the semaphore takes (readWithoutSemaphore()).
  static constexpr uint32_t kMaxReadAhead = 64;

  std::string path_;
  int handle_;
  bool shared_;
  bool readOnly_;
  uint32_t lockTimeoutMs_;
  Header hdr_;
  uint64_t fileSize_ = 0;
  uint64_t generation_ = 1;
  PageCache cache_{shared_ ? kSharedCacheLimit : kCacheLimit};
  bool inOp_ = false;
  bool writeOp_ = false;
  bool semaphoreHeld_ = false;
  bool optimistic_ = false;    // this operation runs without the semaphore on cached pages
  uint32_t pagesFromFile_ = 0;  // pages optimistic operations asked of the file since the
                                // cache was last emptied
  bool headerDirty_ = false;  // root or free list changed in this operation
  bool pagesWritten_ = false;  // a page was written in this operation
  bool reload_ = false;        // an operation failed: header and pages must be read afresh
  // Undo of the running changing operation.
  struct HeaderState {
    uint16_t counter = 0;
    uint32_t counterHigh = 0, root = 0, freeList = 0;
  };
  HeaderState opStartHeader_;    // the header's changing fields when the operation began
  uint64_t opStartSize_ = 0;     // the file size then: pages at or beyond it were added
  bool headerWritten_ = false;   // the header was (perhaps partly) written in this operation
  std::vector<std::pair<uint32_t, PageRef>> undo_;  // each overwritten page's earlier bytes
};

}  // namespace host::rdd::ntx
