// Buffered log files: the buffer with its two modes, the table of host handles and the natives
// TWKIOOPEN, TWKIOFLUSH, TWKIOCLOSE, _BIOHANDLE, TWKIOWRITE, TWKIOSEEK, TWKIOREAD, TWKIOGETS,
// TWKIOEOF and TWKIOTRUNC.
#include "native/log/buffered_log_file.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "host/classkit/natives.h"
#include "host/dos/dos.h"

namespace tw::logio {
namespace {

namespace dos = host::dos;

constexpr int kOpenMode = dos::kAccessReadWrite | dos::kShareDenyAll;  // DOS open mode 18
constexpr int kMaxHandle = 32767;  // host handles are positive 16-bit integers
constexpr char kCR = 13;
constexpr char kLF = 10;

// One open file and its buffer.  In writing mode pos_ bytes wait in the buffer and limit_ is
// the buffer's capacity; in reading mode limit_ bytes came from the last refill and pos_ of them
// are consumed.  Not copyable: the handle table owns it.
class BufferedFile {
 public:
  BufferedFile(int dosHandle, uint32_t size)
      : dos_(dosHandle), size_(size), limit_(size - 1), buf_(size) {}
  BufferedFile(const BufferedFile&) = delete;
  BufferedFile& operator=(const BufferedFile&) = delete;

  int dosHandle() const { return dos_; }
  bool readPastEnd() const { return readPastEnd_; }

  bool write(std::string_view bytes) {
    if (mode_ == Mode::kReading) startWriting();
    size_t done = 0;
    while (done < bytes.size()) {
      if (pos_ == limit_ && !spill()) return false;
      size_t n = std::min<size_t>(limit_ - pos_, bytes.size() - done);
      std::memcpy(buf_.data() + pos_, bytes.data() + done, n);
      pos_ += static_cast<uint32_t>(n);
      done += n;
    }
    return true;
  }

  bool flush() {
    bool ok = mode_ == Mode::kWriting && spill();
    commit();
    return ok;
  }

  // Writes the waiting bytes out to the file without forcing it to disk: only an explicit
  // flush (or close) pays for that, so that the position query of every serialised array does
  // not cost a disk write.
  bool writeOut() { return mode_ != Mode::kWriting || spill(); }

  int64_t seek(int64_t offset, int whence) {
    writeOut();
    int64_t here = logicalPosition();
    if (offset == 0 && whence == kFromCurrent) return here;
    dos::seek(dos_, here, dos::kSeekSet);
    int64_t there = dos::seek(dos_, offset, whence);
    if (mode_ == Mode::kReading) {
      refill();
    } else {
      pos_ = 0;  // bytes a short write left behind do not belong at the new position
    }
    return there;
  }

  uint32_t read(char* dst, uint32_t count) {
    if (mode_ == Mode::kWriting) startReading();
    uint32_t done = 0;
    while (done < count) {
      if (!ensureBuffered(true)) break;
      uint32_t n = std::min(limit_ - pos_, count - done);
      std::memcpy(dst + done, buf_.data() + pos_, n);
      pos_ += n;
      done += n;
    }
    return done;
  }

  uint32_t readLine(char* dst, uint32_t maximum) {
    if (mode_ == Mode::kWriting) startReading();
    uint32_t n = 0;
    while (n < maximum) {
      if (!ensureBuffered(true)) return n;
      dst[n++] = buf_[pos_++];
      if (n >= 2 && dst[n - 2] == kCR && dst[n - 1] == kLF) {
        dst[n - 2] = 0;
        return n - 2;
      }
    }
    // The maximum fell between the CR and the LF of the line end: take the LF too, so that the
    // next line does not start with it.
    if (n > 0 && dst[n - 1] == kCR && ensureBuffered(false) && buf_[pos_] == kLF) {
      ++pos_;
      dst[n - 1] = 0;
      return n - 1;
    }
    return n;
  }

  void truncate(int64_t offset) {
    flush();
    if (dos::seek(dos_, offset, dos::kSeekSet) != offset) return;
    char none = 0;
    dos::write(dos_, &none, 0);  // a write of 0 bytes cuts the file here
    unsynced_ = true;
    // Whatever the buffer held lay before or beyond the cut; go on writing at the cut.
    startWritingHere();
  }

  bool closeFile() {
    flush();
    return dos::close(dos_);
  }

 private:
  enum class Mode { kReading = 1, kWriting = 2 };

  int64_t dosPosition() const { return dos::seek(dos_, 0, dos::kSeekCur); }

  int64_t logicalPosition() const {
    int64_t dosPos = dosPosition();
    return mode_ == Mode::kWriting ? dosPos + pos_ : dosPos - limit_ + pos_;
  }

  // Writes the bytes waiting in the buffer.  On a short write the unwritten tail moves to the
  // front of the buffer, so that the buffer and the DOS position still add up to the logical
  // position.
  bool spill() {
    if (pos_ == 0) return true;
    uint32_t put = dos::write(dos_, buf_.data(), pos_);
    if (put > 0) unsynced_ = true;
    if (put == pos_) {
      pos_ = 0;
      return true;
    }
    std::memmove(buf_.data(), buf_.data() + put, pos_ - put);
    pos_ -= put;
    return false;
  }

  // Forces the file to disk, skipped when nothing reached the file since the last commit.
  void commit() {
    if (!unsynced_) return;
    dos::commit(dos_);
    unsynced_ = false;
  }

  void refill() {
    uint32_t got = dos::read(dos_, buf_.data(), size_ - 1);
    pos_ = 0;
    limit_ = got;
    endOfData_ = got < size_ - 1;
    readPastEnd_ = false;
  }

  void startReading() {
    flush();
    refill();
    mode_ = Mode::kReading;
  }

  void startWriting() {
    dos::seek(dos_, logicalPosition(), dos::kSeekSet);
    startWritingHere();
  }

  void startWritingHere() {
    pos_ = 0;
    limit_ = size_ - 1;
    readPastEnd_ = false;
    mode_ = Mode::kWriting;
  }

  // Makes an unread byte available in reading mode.  At the end of the data a wanted byte
  // (consume = true) raises the read-past-end flag; a look-ahead does not.
  bool ensureBuffered(bool consume) {
    while (pos_ == limit_) {
      if (endOfData_) {
        if (consume) readPastEnd_ = true;
        return false;
      }
      refill();
    }
    return true;
  }

  int dos_;                  // DOS handle of the open file
  uint32_t size_;            // n: the buffer holds n - 1 bytes of data
  Mode mode_ = Mode::kWriting;
  bool endOfData_ = false;   // reading: the last refill came back short
  bool readPastEnd_ = false; // a read wanted bytes after the short refill was used up
  uint32_t pos_ = 0;         // writing: bytes waiting; reading: bytes consumed
  uint32_t limit_;           // writing: capacity n - 1; reading: bytes the last refill gave
  bool unsynced_ = false;    // bytes reached the file since the last commit
  std::vector<char> buf_;
};

std::vector<std::unique_ptr<BufferedFile>> gFiles(kMaxHandle + 1);  // index = host handle
int gNextHandle = 1;  // handles are given round-robin, so a stale handle rarely names a new file

BufferedFile* find(int handle) {
  if (handle < 1 || handle > kMaxHandle) return nullptr;
  return gFiles[handle].get();
}

int freeHandle() {
  for (int tried = 0; tried < kMaxHandle; ++tried) {
    int h = gNextHandle;
    gNextHandle = gNextHandle == kMaxHandle ? 1 : gNextHandle + 1;
    if (!gFiles[h]) return h;
  }
  return 0;
}

// Opens the file deny-all, creating it first when it does not exist.  An existing file that
// cannot be opened (another open holds it) is left alone rather than truncated by a create.
int openDosFile(std::string_view path) {
  int fd = dos::open(path, kOpenMode);
  if (fd >= 0 || dos::exists(path)) return fd;
  int created = dos::create(path, dos::kAttrNormal);
  if (created < 0) return -1;
  dos::close(created);
  return dos::open(path, kOpenMode);
}

}  // namespace

int open(std::string_view path, int bufferSize) {
  if (bufferSize < kMinBufferSize || bufferSize > kMaxBufferSize) return 0;
  int fd = openDosFile(path);
  if (fd < 0) return 0;
  int handle = freeHandle();
  if (handle == 0) {
    dos::close(fd);
    return 0;
  }
  gFiles[handle] = std::make_unique<BufferedFile>(fd, static_cast<uint32_t>(bufferSize));
  return handle;
}

bool write(int handle, std::string_view bytes) {
  BufferedFile* f = find(handle);
  return f && f->write(bytes);
}

bool flush(int handle) {
  BufferedFile* f = find(handle);
  return f && f->flush();
}

bool writeOut(int handle) {
  BufferedFile* f = find(handle);
  return f && f->writeOut();
}

void close(int handle) {
  BufferedFile* f = find(handle);
  if (!f) return;
  f->closeFile();
  gFiles[handle].reset();
}

int64_t seek(int handle, int64_t offset, int whence) {
  BufferedFile* f = find(handle);
  return f ? f->seek(offset, whence) : 0;
}

uint32_t read(int handle, char* dst, uint32_t count) {
  BufferedFile* f = find(handle);
  return f ? f->read(dst, count) : 0;
}

uint32_t readLine(int handle, char* dst, uint32_t maximum) {
  BufferedFile* f = find(handle);
  return f ? f->readLine(dst, maximum) : 0;
}

bool eof(int handle) {
  BufferedFile* f = find(handle);
  return f && f->readPastEnd();
}

void truncate(int handle, int64_t offset) {
  if (BufferedFile* f = find(handle)) f->truncate(offset);
}

int dosHandle(int handle) {
  BufferedFile* f = find(handle);
  return f ? f->dosHandle() : -1;
}

bool closeByDosHandle(int dosHandleToClose) {
  for (int h = 1; h <= kMaxHandle; ++h) {
    if (gFiles[h] && gFiles[h]->dosHandle() == dosHandleToClose) {
      close(h);
      return true;
    }
  }
  return false;
}

// ---- natives ------------------------------------------------------------------------------
namespace {

// TWKIOOPEN (path, [buffer size]): the size counts only when exactly two arguments are given.
void twkioopen(host::Frame& f) {
  if (f.count() < 1 || !f.item(1).isText()) return;  // NIL
  int size = f.count() == 2 ? f.i32(2) : kDefaultBufferSize;
  f.retInt(open(f.text(1), size));
}

void twkioflush(host::Frame& f) { f.retLogical(flush(f.i32(1))); }

void twkioclose(host::Frame& f) { close(f.i32(1)); }

void biohandle(host::Frame& f) { f.retInt(dosHandle(f.i32(1))); }

// TWKIOWRITE (h, text, [count]): count defaults to the text's length and never exceeds it.
void twkiowrite(host::Frame& f) {
  if (!f.item(2).isText()) return f.retLogical(false);
  std::string_view text = f.text(2);
  if (f.count() != 2) {
    int32_t count = f.i32(3);
    text = text.substr(0, count < 0 ? 0 : static_cast<size_t>(count));
  }
  f.retLogical(write(f.i32(1), text));
}

void twkioseek(host::Frame& f) { f.retInt(seek(f.i32(1), f.i32(2), f.i32(3))); }

// The room of a text buffer argument: its length, or 0 when it is not text.
uint32_t bufferRoom(const host::Frame& f, int n) {
  return f.item(n).isText() ? static_cast<uint32_t>(f.item(n).length()) : 0;
}

// TWKIOREAD (h, @buffer, count): reads at most as many bytes as the buffer holds.
void twkioread(host::Frame& f) {
  int32_t count = f.i32(3);
  uint32_t want = std::min(bufferRoom(f, 2), count < 0 ? 0u : static_cast<uint32_t>(count));
  std::string bytes(want, '\0');
  uint32_t got = read(f.i32(1), bytes.data(), want);
  bytes.resize(got);
  f.store(2, host::Item::text(bytes));
  f.retInt(got);
}

// TWKIOGETS (h, @buffer, [maximum]): the maximum defaults to, and never exceeds, the buffer's
// length.
void twkiogets(host::Frame& f) {
  uint32_t room = bufferRoom(f, 2);
  uint32_t maximum = room;
  if (f.count() >= 3 && f.item(3).isNumeric()) {
    int32_t asked = f.i32(3);
    maximum = std::min(room, asked < 0 ? 0u : static_cast<uint32_t>(asked));
  }
  std::string line(maximum, '\0');
  uint32_t got = readLine(f.i32(1), line.data(), maximum);
  line.resize(got);
  f.store(2, host::Item::text(line));
  f.retInt(got);
}

void twkioeof(host::Frame& f) { f.retLogical(eof(f.i32(1))); }

void twkiotrunc(host::Frame& f) { truncate(f.i32(1), f.i32(2)); }

}  // namespace

TW_NATIVE("TWKIOOPEN", twkioopen);
TW_NATIVE("TWKIOFLUSH", twkioflush);
TW_NATIVE("TWKIOCLOSE", twkioclose);
TW_NATIVE("_BIOHANDLE", biohandle);
TW_NATIVE("TWKIOWRITE", twkiowrite);
TW_NATIVE("TWKIOSEEK", twkioseek);
TW_NATIVE("TWKIOREAD", twkioread);
TW_NATIVE("TWKIOGETS", twkiogets);
TW_NATIVE("TWKIOEOF", twkioeof);
TW_NATIVE("TWKIOTRUNC", twkiotrunc);

}  // namespace tw::logio
