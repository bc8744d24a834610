#include "host/rdd/dbt_memo.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/dos/dos.h"
#include "host/dos/little_endian.h"
#include "host/rdd/rdd_errors.h"

namespace host::rdd {

namespace {

// A memo write in shared use waits this many times this long for the memo lock.
constexpr int kMemoLockTries = 500;
constexpr useconds_t kMemoLockPauseUs = 2000;
// Memo text is read in chunks of this many bytes.
constexpr uint32_t kReadChunk = 4096;

// Memo block numbers are 32-bit, and DOS file offsets too: the file ends at 2^32 bytes.
constexpr uint64_t kMaxMemoFileSize = uint64_t{1} << 32;

}  // namespace

std::unique_ptr<DbtMemo> DbtMemo::open(std::string_view path, bool shared, bool readOnly,
                                       int* osCode) {
  *osCode = 0;
  int mode = (readOnly ? dos::kAccessRead : dos::kAccessReadWrite) |
             (shared ? dos::kShareDenyNone : dos::kShareDenyAll);
  int h = dos::open(path, mode);
  if (h < 0) {
    *osCode = dos::lastError() ? dos::lastError() : dos::kErrFileNotFound;
    return nullptr;
  }
  std::unique_ptr<DbtMemo> m(new DbtMemo());
  m->path_ = std::string(path);
  m->handle_ = h;
  m->shared_ = shared;
  m->readOnly_ = readOnly;
  uint32_t next = 0;
  if (!m->readNextFree(&next)) {
    raiseCorruption(m->path_, "memo file shorter than its header");
    return nullptr;
  }
  m->nextFree_ = next;
  return m;
}

bool DbtMemo::create(std::string_view path) {
  std::vector<uint8_t> head(kDbtBlockSize, 0);
  dos::wr32(head.data() + kDbtOffNextFree, 1);
  dos::wr16(head.data() + kDbtOffBlockSize, kDbtBlockSize);
  head[kDbtOffVersion] = kDbtVersion;
  int h = dos::create(path);
  if (h < 0) {
    raiseCreateError(path, dos::lastError(), kSubCreateMemo);
    return false;
  }
  bool ok = dos::write(h, head.data(), kDbtBlockSize) == kDbtBlockSize;
  int err = dos::lastError();
  dos::close(h);
  if (!ok) raiseWriteError(path, err);
  return ok;
}

DbtMemo::~DbtMemo() {
  if (handle_ < 0) return;
  if (!shared_ && !readOnly_) writeNextFree(nextFree_);
  dos::close(handle_);
}

bool DbtMemo::readNextFree(uint32_t* next) {
  uint8_t b[4];
  if (dos::readAt(handle_, kDbtOffNextFree, b, 4) != 4) return false;
  *next = dos::rd32(b);
  return true;
}

bool DbtMemo::writeNextFree(uint32_t next) {
  uint8_t b[4];
  dos::wr32(b, next);
  if (dos::writeAt(handle_, kDbtOffNextFree, b, 4)) return true;
  raiseWriteError(path_, dos::lastError());
  return false;
}

// Where a memo of `blocks` blocks goes: the next free block, which must lie within the file
// (a header pointing further would scatter memos over a sparse file of any size) and leave
// room below the 32-bit limit.  A header pointing inside the file's data is moved to its end,
// so nothing is overwritten.  Raises corruption or the write error and returns false.
bool DbtMemo::placeFor(uint32_t blocks, uint32_t next, uint32_t* at) {
  int64_t size = dos::fileSize(handle_);
  if (size < 0) {
    raiseReadError(path_, dos::lastError());
    return false;
  }
  uint64_t endBlock = std::max<uint64_t>(1, (uint64_t(size) + kDbtBlockSize - 1) / kDbtBlockSize);
  if (next > endBlock) {
    raiseCorruption(path_, "next free memo block " + std::to_string(next) +
                               " lies beyond the end of the file (" + std::to_string(endBlock) +
                               " blocks)");
    return false;
  }
  uint64_t first = std::max<uint64_t>(next, endBlock);
  if ((first + blocks) * kDbtBlockSize > kMaxMemoFileSize) {
    raiseWriteError(path_, dos::kErrDiskFull, "memo file full: 4 GiB is the most a memo file can address");
    return false;
  }
  *at = static_cast<uint32_t>(first);
  return true;
}

bool DbtMemo::read(uint32_t block, std::string* text) {
  text->clear();
  int64_t size = dos::fileSize(handle_);
  uint64_t at = static_cast<uint64_t>(block) * kDbtBlockSize;
  if (block == 0 || size < 0 || at >= static_cast<uint64_t>(size)) {
    raiseCorruption(path_, "memo block " + std::to_string(block) + " beyond the end of the file");
    return false;
  }
  uint8_t buf[kReadChunk];
  for (;;) {
    uint32_t got = dos::readAt(handle_, at, buf, kReadChunk);
    if (dos::lastError() != dos::kErrNone) {
      raiseReadError(path_, dos::lastError());
      return false;
    }
    const void* end = std::memchr(buf, kDbtTerminator, got);
    if (end) {
      text->append(reinterpret_cast<const char*>(buf),
                   static_cast<const uint8_t*>(end) - buf);
      return true;
    }
    text->append(reinterpret_cast<const char*>(buf), got);
    if (got < kReadChunk) return true;  // no terminator before the end of the file
    at += got;
  }
}

bool DbtMemo::write(std::string_view text, uint32_t* block) {
  *block = 0;
  if (text.empty()) return true;
  bool locked = false;
  if (shared_) {
    for (int i = 0; i < kMemoLockTries && !locked; ++i) {
      locked = dos::lock(handle_, kMemoLockOffset, 1);
      if (!locked) ::usleep(kMemoLockPauseUs);
    }
    if (!locked) {
      raiseWriteError(path_, dos::kErrLockViolation);
      return false;
    }
  }
  bool ok = writeLocked(text, block);
  if (locked) dos::unlock(handle_, kMemoLockOffset, 1);
  return ok;
}

bool DbtMemo::writeLocked(std::string_view text, uint32_t* block) {
  uint32_t next = nextFree_;
  if (shared_ && !readNextFree(&next)) {
    if (dos::lastError() != dos::kErrNone) raiseReadError(path_, dos::lastError());
    else raiseCorruption(path_, "memo file shorter than its header");
    return false;
  }
  uint64_t size = text.size() + 2;
  if (size > kMaxMemoFileSize) {
    raiseWriteError(path_, dos::kErrDiskFull, "memo text longer than a memo file can hold");
    return false;
  }
  uint32_t blocks = static_cast<uint32_t>((size + kDbtBlockSize - 1) / kDbtBlockSize);
  uint32_t at = 0;
  if (!placeFor(blocks, next, &at)) return false;
  std::vector<uint8_t> out(static_cast<size_t>(blocks) * kDbtBlockSize, 0);
  std::memcpy(out.data(), text.data(), text.size());
  out[text.size()] = kDbtTerminator;
  out[text.size() + 1] = kDbtTerminator;
  // The text first, then the header that hands its blocks out: a failure in between leaves the
  // blocks free for the next writer.
  if (!dos::writeAt(handle_, uint64_t(at) * kDbtBlockSize, out.data(), uint32_t(out.size()))) {
    raiseWriteError(path_, dos::lastError());
    return false;
  }
  if (shared_ && !writeNextFree(at + blocks)) return false;
  nextFree_ = at + blocks;
  *block = at;
  return true;
}

bool DbtMemo::flush() {
  if (readOnly_) return true;
  if (!shared_ && !writeNextFree(nextFree_)) return false;
  if (!dos::commit(handle_)) {
    raiseWriteError(path_, dos::lastError());
    return false;
  }
  return true;
}

}  // namespace host::rdd
