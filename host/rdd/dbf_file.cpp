#include "host/rdd/dbf_file.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "host/dos/dos.h"
#include "host/dos/little_endian.h"
#include "host/item/ascii.h"
#include "host/item/dates.h"
#include "host/rdd/dbf_header.h"
#include "host/rdd/rdd_errors.h"

namespace host::rdd {

namespace {

// Exclusive use caches the record area in blocks of this many bytes ...
constexpr uint32_t kCacheBlock = 64 * 1024;
// ... and writes everything back and starts afresh beyond this many cached bytes ...
constexpr size_t kCacheLimit = 64u * 1024 * 1024;
// ... and writes changes back once this many bytes are pending: what a kill can lose.
constexpr size_t kDirtyLimit = 256u * 1024;
constexpr int kDateYearBase = 1900;
// A header rewrite in shared use waits this many times this long for the header lock.
constexpr int kHeaderLockTries = 50;
constexpr useconds_t kHeaderLockPauseUs = 2000;  // the year byte holds year - 1900 (126 for 2026)

// The header's date bytes (year - 1900, month, day) for today.
void putToday(uint8_t* p) {
  int y = 0, m = 0, d = 0;
  if (!ymdFromJulian(today(), y, m, d)) return;
  p[0] = static_cast<uint8_t>(y - kDateYearBase);
  p[1] = static_cast<uint8_t>(m);
  p[2] = static_cast<uint8_t>(d);
}

}  // namespace

struct DbfFile::Block {
  std::vector<uint8_t> data = std::vector<uint8_t>(kCacheBlock);
  uint32_t valid = 0;     // bytes of the block that hold file data
  uint32_t dirtyLo = 0;   // dirty range [dirtyLo, dirtyHi) within the block
  uint32_t dirtyHi = 0;
  bool dirty() const { return dirtyHi != dirtyLo; }
};

// ---- opening and creating ---------------------------------------------------------------

std::unique_ptr<DbfFile> DbfFile::open(std::string_view path, bool shared, bool readOnly,
                                       int* osCode) {
  *osCode = 0;
  int mode = (readOnly ? dos::kAccessRead : dos::kAccessReadWrite) |
             (shared ? dos::kShareDenyNone : dos::kShareDenyAll);
  int h = dos::open(path, mode);
  if (h < 0) {
    *osCode = dos::lastError() ? dos::lastError() : dos::kErrFileNotFound;
    return nullptr;
  }
  std::unique_ptr<DbfFile> f(new DbfFile());
  f->path_ = std::string(path);
  f->handle_ = h;
  f->shared_ = shared;
  f->readOnly_ = readOnly;

  // The header first, the size after it: an appender grows the file before it counts the new
  // record in the header, so the size read afterwards covers every record the header counts.
  std::vector<uint8_t> head(kDbfHeaderSize);
  uint32_t got = dos::readAt(h, 0, head.data(), kDbfHeaderSize);
  if (got == kDbfHeaderSize) {
    uint32_t hlen = dos::rd16(head.data() + kDbfOffHeaderLen);
    if (hlen > kDbfHeaderSize) {
      head.resize(hlen);
      got = dos::readAt(h, 0, head.data(), hlen);
    }
  }
  int readError = dos::lastError();
  head.resize(got);
  int64_t size = dos::fileSize(h);
  std::string why;
  if (readError != dos::kErrNone || size < 0) {
    raiseReadError(f->path_, readError != dos::kErrNone ? readError : dos::lastError());
    f->recordLen_ = 0;  // the destructor closes the handle without writing
    return nullptr;
  }
  if (!f->parseHeader(head, static_cast<uint64_t>(size), &why)) {
    raiseCorruption(f->path_, why);
    f->recordLen_ = 0;
    return nullptr;
  }
  f->fileSize_ = static_cast<uint64_t>(size);
  f->diskCount_ = f->count_;
  std::memcpy(f->diskDate_, head.data() + kDbfOffYear, sizeof f->diskDate_);
  if (!shared && !readOnly && !f->cutTail()) {
    f->recordLen_ = 0;
    return nullptr;
  }
  return f;
}

bool DbfFile::parseHeader(const std::vector<uint8_t>& head, uint64_t fileSize, std::string* why) {
  DbfHeader h;
  if (!parseDbfHeader(head.data(), head.size(), &h, why)) return false;
  if (h.headerLen + static_cast<uint64_t>(h.count) * h.recordLen > fileSize) {
    *why = "the header counts " + std::to_string(h.count) + " records, the file holds " +
           std::to_string((fileSize - std::min<uint64_t>(fileSize, h.headerLen)) / h.recordLen);
    return false;
  }
  version_ = h.version;
  headerLen_ = h.headerLen;
  recordLen_ = h.recordLen;
  fields_ = std::move(h.fields);
  count_ = h.count;
  return true;
}

bool DbfFile::checkFields(std::vector<FieldDesc>& fields, std::string* why) {
  uint32_t offset = 1;
  for (size_t i = 0; i < fields.size(); ++i) {
    FieldDesc& f = fields[i];
    auto bad = [&](const char* what) {
      *why = "field " + std::to_string(i + 1) + " (" + f.name + "): " + what;
      return false;
    };
    if (f.name.empty() || f.name.size() > static_cast<size_t>(kMaxFieldNameLen)) return bad("bad name");
    for (char& c : f.name) c = host::upperAscii(c);
    for (size_t j = 0; j < i; ++j)
      if (fields[j].name == f.name) return bad("duplicate name");
    bool ok = true;
    switch (f.type) {
      case 'C': ok = f.len >= 1 && f.len <= 65535 && f.dec == 0; break;
      case 'N': ok = f.len >= 1 && f.len <= 255 && f.dec >= 0 && (f.dec == 0 || f.dec <= f.len - 2); break;
      case 'D': ok = f.len == 8 && f.dec == 0; break;
      case 'L': ok = f.len == 1 && f.dec == 0; break;
      case 'M': ok = f.len == 10 && f.dec == 0; break;
      default: return bad("unknown type");
    }
    if (!ok) return bad("bad length or decimals");
    f.offset = offset;
    offset += static_cast<uint32_t>(f.len);
    if (offset > kMaxRecordLen) return bad("record too long");
  }
  if (fields.empty()) {
    *why = "no fields";
    return false;
  }
  return true;
}

bool DbfFile::create(std::string_view path, const std::vector<FieldDesc>& fields, bool withMemo) {
  uint32_t hlen = kDbfHeaderSize + kDbfFieldDescSize * static_cast<uint32_t>(fields.size()) + 2;
  uint32_t rlen = 1;
  for (const FieldDesc& f : fields) rlen += static_cast<uint32_t>(f.len);
  std::vector<uint8_t> out(hlen + 1, 0);
  out[0] = withMemo ? kDbfVersionMemo : kDbfVersionPlain;
  putToday(out.data() + kDbfOffYear);
  dos::wr16(out.data() + kDbfOffHeaderLen, hlen);
  dos::wr16(out.data() + kDbfOffRecordLen, rlen);
  uint8_t* d = out.data() + kDbfHeaderSize;
  for (const FieldDesc& f : fields) {
    std::memcpy(d, f.name.data(), std::min<size_t>(f.name.size(), kMaxFieldNameLen));
    d[kFieldOffType] = static_cast<uint8_t>(f.type);
    if (f.type == 'C') {
      d[kFieldOffLen] = static_cast<uint8_t>(f.len & 0xFF);
      d[kFieldOffDec] = static_cast<uint8_t>(f.len >> 8);
    } else {
      d[kFieldOffLen] = static_cast<uint8_t>(f.len);
      d[kFieldOffDec] = static_cast<uint8_t>(f.dec);
    }
    d += kDbfFieldDescSize;
  }
  d[0] = kDbfHeaderEnd;  // then 0x00, as the classic driver writes
  out[hlen] = kDbfEofMark;
  int h = dos::create(path);
  if (h < 0) {
    raiseCreateError(path, dos::lastError());
    return false;
  }
  bool ok = dos::write(h, out.data(), static_cast<uint32_t>(out.size())) == out.size();
  int err = dos::lastError();
  dos::close(h);
  if (!ok) {
    raiseWriteError(path, err);
    return false;
  }
  return true;
}

DbfFile::~DbfFile() {
  if (handle_ < 0) return;
  // A failed write-back raises the write error and leaves the header counting what the file
  // holds; the handle closes regardless.
  if (recordLen_ != 0 && !readOnly_) {
    if (shared_) {
      if (headerDirty_) writeHeader();
    } else {
      writeBack();
    }
  }
  dos::close(handle_);
}

// ---- raw I/O ----------------------------------------------------------------------------

bool DbfFile::readAt(uint64_t offset, uint8_t* buf, uint32_t n) {
  if (dos::readAt(handle_, offset, buf, n) == n) return true;
  if (dos::lastError() != dos::kErrNone) {
    raiseReadError(path_, dos::lastError());
  } else {
    raiseCorruption(path_, "the file ends inside record data at byte " + std::to_string(offset));
  }
  return false;
}

bool DbfFile::writeAt(uint64_t offset, const uint8_t* buf, uint32_t n) {
  if (!dos::writeAt(handle_, offset, buf, n)) return false;
  fileSize_ = std::max(fileSize_, offset + n);
  return true;
}

// Raises the write error of the last failed write; always false.
bool DbfFile::failWrite() {
  int code = dos::lastError();
  raiseWriteError(path_, code != dos::kErrNone ? code : dos::kErrWriteFault);
  return false;
}

// ---- records ----------------------------------------------------------------------------

uint32_t DbfFile::recordCount() {
  if (!shared_) return count_;
  int64_t size = dos::fileSize(handle_);
  if (size <= static_cast<int64_t>(headerLen_)) return 0;
  auto count = static_cast<uint32_t>((static_cast<uint64_t>(size) - headerLen_) / recordLen_);
  seenCount_ = std::max(seenCount_, count);
  return count;
}

bool DbfFile::hasRecord(uint32_t recNo) {
  if (recNo < 1) return false;
  if (recNo <= (shared_ ? seenCount_ : count_)) return true;
  return recNo <= recordCount();
}

bool DbfFile::readRecord(uint32_t recNo, uint8_t* buf) {
  uint64_t at = recordOffset(recNo) - headerLen_;  // offset within the record area
  if (shared_) return readAt(headerLen_ + at, buf, recordLen_);
  // Exclusive use: a record in a cached block comes from there (it may hold changes not yet
  // written back); any other is in the file as it stands and is read from there, without
  // loading its block (random reads would otherwise load a block each).
  bool inCache = false;
  for (uint64_t pos = at; pos < at + recordLen_; pos = (pos / kCacheBlock + 1) * kCacheBlock) {
    size_t b = static_cast<size_t>(pos / kCacheBlock);
    inCache = inCache || (b < cache_.size() && cache_[b]);
  }
  if (!inCache) return readAt(headerLen_ + at, buf, recordLen_);
  uint32_t done = 0;
  while (done < recordLen_) {
    uint64_t pos = at + done;
    size_t b = static_cast<size_t>(pos / kCacheBlock);
    uint32_t in = static_cast<uint32_t>(pos % kCacheBlock);
    Block* cached = cachedBlock(b);
    if (!cached) return false;
    Block& blk = *cached;
    uint32_t n = std::min<uint32_t>(recordLen_ - done, kCacheBlock - in);
    if (in + n > blk.valid) {
      raiseCorruption(path_, "record " + std::to_string(recNo) + " lies beyond the end of the file");
      return false;
    }
    std::memcpy(buf + done, blk.data.data() + in, n);
    done += n;
  }
  return true;
}

bool DbfFile::scanRecords(uint32_t count,
                          const std::function<bool(uint32_t, const uint8_t*)>& visit) {
  // Cached changes are written back first (no flush to disk), so the file holds every record.
  if (!shared_ && !writeBack()) return false;
  uint32_t perRead = std::max<uint32_t>(1, kCacheBlock / recordLen_);
  std::vector<uint8_t> buf(static_cast<size_t>(perRead) * recordLen_);
  for (uint32_t first = 1; first <= count; first += perRead) {
    uint32_t n = std::min(perRead, count - first + 1);
    if (!readAt(recordOffset(first), buf.data(), n * recordLen_)) return false;
    for (uint32_t i = 0; i < n; ++i)
      if (!visit(first + i, buf.data() + static_cast<size_t>(i) * recordLen_)) return true;
  }
  return true;
}

bool DbfFile::writeRecord(uint32_t recNo, const uint8_t* buf) {
  if (shared_) {
    bool appending = !hasRecord(recNo);
    std::vector<uint8_t> tmp;
    const uint8_t* src = buf;
    uint32_t n = recordLen_;
    if (appending) {  // the record and the end-of-file mark in one write
      tmp.assign(buf, buf + recordLen_);
      tmp.push_back(kDbfEofMark);
      src = tmp.data();
      n = recordLen_ + 1;
    }
    if (!writeAt(recordOffset(recNo), src, n)) return failWrite();
    headerDirty_ = true;
    return true;
  }
  uint64_t at = recordOffset(recNo) - headerLen_;
  uint32_t done = 0;
  while (done < recordLen_) {
    uint64_t pos = at + done;
    size_t b = static_cast<size_t>(pos / kCacheBlock);
    uint32_t in = static_cast<uint32_t>(pos % kCacheBlock);
    Block* cached = cachedBlock(b);
    if (!cached) return false;
    Block& blk = *cached;
    uint32_t n = std::min<uint32_t>(recordLen_ - done, kCacheBlock - in);
    std::memcpy(blk.data.data() + in, buf + done, n);
    dirtyBytes_ -= blk.dirtyHi - blk.dirtyLo;
    if (!blk.dirty()) {
      blk.dirtyLo = in;
      blk.dirtyHi = in + n;
    } else {
      blk.dirtyLo = std::min(blk.dirtyLo, in);
      blk.dirtyHi = std::max(blk.dirtyHi, in + n);
    }
    dirtyBytes_ += blk.dirtyHi - blk.dirtyLo;
    blk.valid = std::max(blk.valid, in + n);
    done += n;
  }
  count_ = std::max(count_, recNo);
  headerDirty_ = true;
  return dirtyBytes_ < kDirtyLimit || writeBack();
}

bool DbfFile::appendShared(uint32_t recNo, const uint8_t* buf) {
  int64_t before = dos::fileSize(handle_);
  if (writeRecord(recNo, buf) && writeHeader(true)) return true;
  // Nobody else appends while we hold the header lock: put the end back as it was, so the
  // failed append leaves no record without keys behind.
  seenCount_ = std::min(seenCount_, recNo - 1);
  if (before >= 0 && dos::setFileSize(handle_, static_cast<uint64_t>(before)) &&
      static_cast<uint64_t>(before) > recordOffset(recNo)) {
    uint8_t mark = kDbfEofMark;
    dos::writeAt(handle_, recordOffset(recNo), &mark, 1);
  }
  return false;
}

// The cached block b of the record area, loaded from the file on first use (so that a write of
// part of it keeps the rest).  nullptr after a write error while making room.
DbfFile::Block* DbfFile::cachedBlock(size_t b) {
  if (b >= cache_.size()) cache_.resize(b + 1);
  if (!cache_[b]) {
    if (cachedBytes_ + kCacheBlock > kCacheLimit) {
      if (!writeBack()) return nullptr;
      cache_.clear();
      cache_.resize(b + 1);
      cachedBytes_ = 0;
    }
    auto blk = std::make_unique<Block>();
    uint64_t start = headerLen_ + static_cast<uint64_t>(b) * kCacheBlock;
    blk->valid = dos::readAt(handle_, start, blk->data.data(), kCacheBlock);
    if (dos::lastError() != dos::kErrNone) {
      raiseReadError(path_, dos::lastError());
      return nullptr;
    }
    cachedBytes_ += kCacheBlock;
    cache_[b] = std::move(blk);
  }
  return cache_[b].get();
}

// Writes the dirty ranges in file order, so that a kill in the middle leaves a prefix of them.
// When the records grew and the last range ends where the records end, the end-of-file mark
// goes out in the same write (*markWritten true): it belongs after the new records anyway, and
// a kill inside that write leaves a prefix of it, as two writes would.
bool DbfFile::writeDirtyBlocks(bool* markWritten) {
  *markWritten = false;
  uint64_t recordsEnd = recordOffset(count_ + 1) - headerLen_;  // within the record area
  for (size_t b = 0; b < cache_.size(); ++b) {
    Block* blk = cache_[b].get();
    if (!blk || !blk->dirty()) continue;
    uint64_t start = headerLen_ + static_cast<uint64_t>(b) * kCacheBlock;
    uint32_t n = blk->dirtyHi - blk->dirtyLo;
    if (count_ != diskCount_ && blk->dirtyHi < kCacheBlock &&
        static_cast<uint64_t>(b) * kCacheBlock + blk->dirtyHi == recordsEnd) {
      blk->data[blk->dirtyHi] = kDbfEofMark;
      blk->valid = std::max(blk->valid, blk->dirtyHi + 1);
      ++n;
      *markWritten = true;
    }
    if (!writeAt(start + blk->dirtyLo, blk->data.data() + blk->dirtyLo, n)) {
      *markWritten = false;
      return failWrite();
    }
    dirtyBytes_ -= blk->dirtyHi - blk->dirtyLo;
    blk->dirtyLo = blk->dirtyHi = 0;
  }
  return true;
}

// The end-of-file mark after record count_, also into a cached block that holds its place (so
// stale cached bytes never overwrite it).
bool DbfFile::writeEndMark() {
  uint8_t mark = kDbfEofMark;
  uint64_t end = recordOffset(count_ + 1);
  if (!writeAt(end, &mark, 1)) return failWrite();
  uint64_t pos = end - headerLen_;
  size_t b = static_cast<size_t>(pos / kCacheBlock);
  if (b < cache_.size() && cache_[b]) {
    uint32_t in = static_cast<uint32_t>(pos % kCacheBlock);
    cache_[b]->data[in] = mark;
    cache_[b]->valid = std::max(cache_[b]->valid, in + 1);
  }
  return true;
}

bool DbfFile::writeCountAndDate(uint32_t count) {
  uint8_t bytes[7] = {};  // year, month, day, record count
  putToday(bytes);
  dos::wr32(bytes + 3, count);
  if (!writeAt(kDbfOffYear, bytes, sizeof bytes)) return failWrite();
  std::memcpy(diskDate_, bytes, sizeof diskDate_);
  return true;
}

// Exclusive use: true when the header already holds this count and today's date, so that
// rewriting it would change no byte (nobody else writes the header while we hold the file).
bool DbfFile::headerHolds(uint32_t count) const {
  uint8_t date[sizeof diskDate_] = {};
  putToday(date);
  return count == diskCount_ && std::memcmp(date, diskDate_, sizeof date) == 0;
}

// Exclusive use: bytes after the counted records and their end mark are left over from a
// writer that was stopped before it counted them; the header is what counts, so they go.
bool DbfFile::cutTail() {
  uint64_t end = recordOffset(count_ + 1);
  if (fileSize_ <= end + 1) return true;
  if (!dos::setFileSize(handle_, end)) return failWrite();
  fileSize_ = end;
  return writeEndMark();
}

bool DbfFile::writeBack() {
  if (shared_ || readOnly_) return true;
  bool markWritten = false;
  if (!writeDirtyBlocks(&markWritten)) return false;
  if (!headerDirty_ && count_ == diskCount_) return true;
  // The records are in the file: now the end mark and the count that makes them part of it.
  if (count_ != diskCount_ && !markWritten && !writeEndMark()) return false;
  if (!headerHolds(count_) && !writeCountAndDate(count_)) return false;
  diskCount_ = count_;
  headerDirty_ = false;
  return true;
}

bool DbfFile::writeHeader(bool headerLockHeld) {
  if (readOnly_) return true;
  if (!shared_) return writeBack();
  bool locked = false;
  if (!headerLockHeld) {
    for (int i = 0; i < kHeaderLockTries && !locked; ++i) {
      locked = dos::lock(handle_, kHeaderLockOffset, 1);
      if (!locked) ::usleep(kHeaderLockPauseUs);
    }
    if (!locked) return true;
  }
  bool ok = writeCountAndDate(recordCount());
  if (locked) dos::unlock(handle_, kHeaderLockOffset, 1);
  if (ok) headerDirty_ = false;
  return ok;
}

// The new count goes into the header before the file is cut: a process stopped in between
// leaves a header that counts only records the file holds (the bytes after them are cut at the
// next exclusive open), never a count of records that are gone.
bool DbfFile::truncate(uint32_t count) {
  if (!writeBack()) return false;
  cache_.clear();
  cachedBytes_ = 0;
  if (!writeCountAndDate(count)) return false;
  uint64_t end = recordOffset(count + 1);
  if (!dos::setFileSize(handle_, end)) return failWrite();
  fileSize_ = end;
  count_ = count;
  if (!writeEndMark()) return false;
  diskCount_ = count;
  headerDirty_ = false;
  return true;
}

bool DbfFile::flush() {
  if (readOnly_) return true;
  if (shared_ ? headerDirty_ && !writeHeader() : !writeBack()) return false;
  if (!dos::commit(handle_)) return failWrite();
  return true;
}

}  // namespace host::rdd
