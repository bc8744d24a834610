// Internal to host/dos: reading files through a shared memory mapping.  readAt() copies from
// a read-only MAP_SHARED view of the file instead of making a system call, so reads see the
// same page cache as every other process's writes (which go through pwrite) at once and cost
// a memory copy.  Every handle of this process open on one file shares one view (found by
// device and inode), so the view's idea of the file size follows this process's own writes,
// cuts and extensions exactly.
//
// The size a view trusts is the last one this process saw or made; a read that reaches beyond
// it asks the system for the size first, so growth by other processes is found when needed.
// A file that another process cuts under the view: a copy that touches a page beyond the new
// end raises SIGBUS, which the guard here turns into a failed copy; the read then asks the
// system for the size and reads with pread, answering exactly as pread would.  Bytes between
// the new end and the end of its last memory page read as zeros until then (readers here only
// read within sizes they checked: index pages under the index semaphore, records counted from
// the size, memo blocks below the memo's next-free mark).  A file that cannot be mapped is
// read with pread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>

namespace host::dos::detail {

class FileView;

// The view of the file open under fd (device dev, inode ino), made on first use; shared by
// every caller asking for the same file until the last one lets go.
std::shared_ptr<FileView> viewOf(dev_t dev, ino_t ino);

class FileView {
 public:
  FileView(dev_t dev, ino_t ino) : dev_(dev), ino_(ino) {}
  ~FileView();
  FileView(const FileView&) = delete;
  FileView& operator=(const FileView&) = delete;

  // Reads up to n bytes at offset through fd (a descriptor of this file): the count read, fewer
  // at the end of the file.  -1 with errno set when the system reports a failure.
  int64_t read(int fd, uint64_t offset, uint8_t* out, uint32_t n);
  // This process wrote bytes up to `end` (the file is at least that long now).
  void grewTo(uint64_t end) {
    if (end > knownSize_) knownSize_ = end;
  }
  // This process set (or learnt) the file's size.
  void sizeIs(uint64_t size) { knownSize_ = size; }

 private:
  bool cover(int fd, uint64_t end);
  int64_t readBySystem(int fd, uint64_t offset, uint8_t* out, uint32_t n);
  bool learnSize(int fd);

  dev_t dev_;
  ino_t ino_;
  uint8_t* base_ = nullptr;  // the mapping, nullptr before the first read
  size_t mapped_ = 0;        // bytes of address space mapped from offset 0
  uint64_t knownSize_ = 0;   // the file's size as last seen or made by this process
  bool sizeKnown_ = false;
  bool unmappable_ = false;  // mmap failed once: this file is read with pread
};

}  // namespace host::dos::detail
