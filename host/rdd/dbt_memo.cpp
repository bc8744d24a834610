#include "host/rdd/dbt_memo.h"

#include <unistd.h>

#include <cerrno>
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

bool preadAll(int fd, uint8_t* buf, size_t n, uint64_t at, size_t* got) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::pread(fd, buf + done, n - done, static_cast<off_t>(at + done));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  *got = done;
  return true;
}

bool pwriteAll(int fd, const uint8_t* buf, size_t n, uint64_t at) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::pwrite(fd, buf + done, n - done, static_cast<off_t>(at + done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    done += static_cast<size_t>(r);
  }
  return true;
}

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
  if (!shared_ && !readOnly_) {
    uint8_t b[4];
    dos::wr32(b, nextFree_);
    pwriteAll(dos::nativeFd(handle_), b, 4, kDbtOffNextFree);
  }
  dos::close(handle_);
}

bool DbtMemo::readNextFree(uint32_t* next) {
  uint8_t b[4];
  size_t got = 0;
  if (!preadAll(dos::nativeFd(handle_), b, 4, kDbtOffNextFree, &got) || got != 4) return false;
  *next = dos::rd32(b);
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
  int fd = dos::nativeFd(handle_);
  uint8_t buf[kReadChunk];
  for (;;) {
    size_t got = 0;
    if (!preadAll(fd, buf, kReadChunk, at, &got)) {
      raiseReadError(path_, errno);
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
  uint32_t next = nextFree_;
  bool ok = !shared_ || readNextFree(&next);
  // A header that points inside itself or behind the end would overwrite data: append instead.
  int64_t size = dos::fileSize(handle_);
  uint32_t endBlock = size > 0 ? static_cast<uint32_t>((size + kDbtBlockSize - 1) / kDbtBlockSize) : 1;
  if (next == 0 || next < endBlock) next = std::max<uint32_t>(next, endBlock);
  uint32_t blocks = static_cast<uint32_t>((text.size() + 2 + kDbtBlockSize - 1) / kDbtBlockSize);
  std::vector<uint8_t> out(static_cast<size_t>(blocks) * kDbtBlockSize, 0);
  std::memcpy(out.data(), text.data(), text.size());
  out[text.size()] = kDbtTerminator;
  out[text.size() + 1] = kDbtTerminator;
  int fd = dos::nativeFd(handle_);
  ok = ok && pwriteAll(fd, out.data(), out.size(), static_cast<uint64_t>(next) * kDbtBlockSize);
  uint8_t head[4];
  dos::wr32(head, next + blocks);
  if (ok && shared_) ok = pwriteAll(fd, head, 4, kDbtOffNextFree);
  int err = errno;
  if (locked) dos::unlock(handle_, kMemoLockOffset, 1);
  if (!ok) {
    raiseWriteError(path_, err);
    return false;
  }
  nextFree_ = next + blocks;
  *block = next;
  return true;
}

bool DbtMemo::flush() {
  if (readOnly_) return true;
  if (!shared_) {
    uint8_t b[4];
    dos::wr32(b, nextFree_);
    if (!pwriteAll(dos::nativeFd(handle_), b, 4, kDbtOffNextFree)) {
      raiseWriteError(path_, errno);
      return false;
    }
  }
  dos::commit(handle_);
  return true;
}

}  // namespace host::rdd
