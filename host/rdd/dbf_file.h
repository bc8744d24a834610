// The DBF table file: its 32-byte header, the field descriptors, fixed-length records and the
// end-of-file mark, read and written through a DOS handle.  It checks that a file it opens is
// well formed (header length, record length and record count fit the file) and keeps the
// record count right in shared use by counting from the file size.
//
// It knows bytes only: turning field text into values is field_codec.h's, memo text is
// dbt_memo.h's, and the current record, locks and orders belong to the work area.  In shared
// use every read and write goes to the file, so another process's writes are seen.
//
// In exclusive use the file caches the blocks of records it writes (reads of other records go
// to the file, which the DOS layer reads through a memory mapping) and writes changes back in
// file order, records first (with the end mark in the same write where they end the file) and
// the header's record count after them, whenever kDirtyLimit bytes are pending, on writeBack(),
// flush and close; a header that already holds the count and today's date is not rewritten.
// So the header never counts a record that is not in the file: a process killed at any moment
// loses at most the changes made since the last write-back, and a failed write-back leaves the
// header as it was, the table opening with every record it had before.  The work area writes
// back before it changes an index, so that no index refers to a record the file does not hold.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace host::rdd {

// ---- format constants --------------------------------------------------------------------
inline constexpr uint32_t kDbfHeaderSize = 32;       // fixed part of the header
inline constexpr uint32_t kDbfFieldDescSize = 32;    // one field descriptor
inline constexpr uint8_t kDbfVersionPlain = 0x03;    // version byte: no memo file
inline constexpr uint8_t kDbfVersionMemo = 0x83;     // version byte: a DBT belongs to the table
inline constexpr uint8_t kDbfHeaderEnd = 0x0D;       // ends the field descriptors
inline constexpr uint8_t kDbfEofMark = 0x1A;         // written after the last record
inline constexpr uint8_t kDbfLiveFlag = ' ';         // deletion flag of a live record
inline constexpr uint8_t kDbfDeletedFlag = '*';      // deletion flag of a deleted record
inline constexpr uint32_t kDbfOffYear = 1;           // header: year of last update (mod 100)
inline constexpr uint32_t kDbfOffCount = 4;          // header: record count (uint32)
inline constexpr uint32_t kDbfOffHeaderLen = 8;      // header: offset of record 1 (uint16)
inline constexpr uint32_t kDbfOffRecordLen = 10;     // header: bytes per record (uint16)
inline constexpr uint32_t kFieldOffType = 11;        // descriptor: type letter
inline constexpr uint32_t kFieldOffLen = 16;         // descriptor: length
inline constexpr uint32_t kFieldOffDec = 17;         // descriptor: decimals (C: length high byte)
inline constexpr int kMaxFieldNameLen = 10;          // field names are at most 10 characters
inline constexpr int kMaxFields = 1024;              // more descriptors means a broken header
inline constexpr uint32_t kMaxRecordLen = 65535;     // the record length is a 16-bit word

// Lock offsets of the DBF/NTX driver (shared with the other runtime that uses these files).
inline constexpr uint32_t kLockBase = 1000000000;        // record r: kLockBase + r, 1 byte
inline constexpr uint32_t kHeaderLockOffset = kLockBase; // append ("record 0") lock, 1 byte
inline constexpr uint32_t kFileLockOffset = kLockBase + 1;
inline constexpr uint32_t kFileLockLength = 1000000000;  // covers every record lock byte

// One field of the table.
struct FieldDesc {
  std::string name;     // upper case, at most 10 characters
  char type = 'C';      // 'C' 'N' 'D' 'L' 'M'
  int len = 0;          // bytes in the record
  int dec = 0;          // decimals of an N field; 0 otherwise
  uint32_t offset = 0;  // offset of the field within the record (byte 0 is the deletion flag)
};

class DbfFile {
 public:
  // Opens and checks an existing table file.  When the file cannot be opened, returns nullptr
  // with *osCode = the DOS error (2 not found, 32 held by another process ...) and raises
  // nothing: the caller raises the open error and decides on a retry.  A file that opens but
  // is malformed raises the corruption error naming the file and what is wrong; nullptr with
  // *osCode = 0.  The header is read before the file size, so that a shared open racing an
  // append (record first, header count after it) never sees a count beyond the size.  An
  // exclusive read/write open cuts bytes beyond the counted records and the end mark (left by
  // a writer that was killed before it counted them).
  static std::unique_ptr<DbfFile> open(std::string_view path, bool shared, bool readOnly,
                                       int* osCode);
  // Creates (truncates) a table file with these fields and no records.  Raises the create
  // error and returns false on failure.  REQUIRES: fields checked by checkFields().
  static bool create(std::string_view path, const std::vector<FieldDesc>& fields, bool withMemo);
  // Fills in offsets and checks names, types and sizes; false with a reason when unusable.
  static bool checkFields(std::vector<FieldDesc>& fields, std::string* why);

  ~DbfFile();  // writes back cached data and the header, closes the handle
  DbfFile(const DbfFile&) = delete;
  DbfFile& operator=(const DbfFile&) = delete;

  const std::string& path() const { return path_; }
  int handle() const { return handle_; }
  bool shared() const { return shared_; }
  bool readOnly() const { return readOnly_; }
  bool memoFlag() const { return version_ == kDbfVersionMemo; }
  const std::vector<FieldDesc>& fields() const { return fields_; }
  uint32_t headerLen() const { return headerLen_; }
  uint32_t recordLen() const { return recordLen_; }

  // The number of records: exclusive use, the count kept in memory (from the header at open);
  // shared use, counted from the live file size.
  uint32_t recordCount();
  // True when record recNo exists (1 ... recordCount()).  In shared use the count only grows
  // while the table is open (removing records needs exclusive use), so a record number at or
  // below a count seen before needs no look at the file size.
  bool hasRecord(uint32_t recNo);
  // Reads record recNo (1 ... recordCount()) into buf (recordLen() bytes).  A short read raises
  // the read error naming the file and returns false.
  bool readRecord(uint32_t recNo, uint8_t* buf);
  // Hands records 1 ... count to `visit` in file order (its bytes are valid during the call;
  // `visit` answers false to stop).  Records come from large reads into one scratch buffer,
  // so a pass over the table neither reads record by record (shared use) nor fills the cache
  // (exclusive use, where cached changes are written back first).  Raises the read or write
  // error and returns false when a read or write fails.
  bool scanRecords(uint32_t count, const std::function<bool(uint32_t, const uint8_t*)>& visit);
  // Writes record recNo (1 ... recordCount() + 1); writing recordCount() + 1 appends it and
  // writes the end-of-file mark after it.  Raises the write error and returns false on failure.
  bool writeRecord(uint32_t recNo, const uint8_t* buf);
  // Shared use, under the header lock the caller holds: appends record recNo (the count plus
  // one) and counts it in the header.  When either write fails, the file is cut back to what
  // it was, the write error raised and false returned.
  bool appendShared(uint32_t recNo, const uint8_t* buf);
  // Shared use: rewrites the header's record count and date, the count taken from the file
  // size under the header lock (taken here unless the caller holds it), so that a slower
  // writer never puts back a smaller count; when the lock cannot be had the header is left
  // for the next writer (readers in shared use count from the size anyway).  Exclusive use:
  // writeBack().  Raises the write error (with its DOS code) and returns false on failure.
  bool writeHeader(bool headerLockHeld = false);
  // Exclusive use: writes every cached change to the file in file order, then the end mark and
  // the header's count and date; no flush to disk.  On a failure raises the write error and
  // leaves the header as it was.  Shared use: nothing is held back; true.
  bool writeBack();
  // Cuts the file to `count` records (and the end-of-file mark).  Exclusive use only.
  bool truncate(uint32_t count);
  // writeBack(), then flushes the file to disk.
  bool flush();

 private:
  DbfFile() = default;
  bool parseHeader(const std::vector<uint8_t>& head, uint64_t fileSize, std::string* why);
  bool readAt(uint64_t offset, uint8_t* buf, uint32_t n);
  bool writeAt(uint64_t offset, const uint8_t* buf, uint32_t n);
  uint64_t recordOffset(uint32_t recNo) const {
    return headerLen_ + static_cast<uint64_t>(recNo - 1) * recordLen_;
  }
  struct Block;
  Block* cachedBlock(size_t b);
  bool writeDirtyBlocks(bool* markWritten);
  bool writeEndMark();
  bool writeCountAndDate(uint32_t count);
  bool headerHolds(uint32_t count) const;
  bool cutTail();
  bool failWrite();

  std::string path_;
  int handle_ = -1;
  bool shared_ = true;
  bool readOnly_ = false;
  uint8_t version_ = kDbfVersionPlain;
  std::vector<FieldDesc> fields_;
  uint32_t headerLen_ = 0;
  uint32_t recordLen_ = 0;
  uint32_t count_ = 0;        // exclusive use: the record count (shared use recounts)
  uint32_t diskCount_ = 0;    // exclusive use: the count the header in the file holds
  uint8_t diskDate_[3] = {};  // exclusive use: the date bytes the header in the file holds
  uint32_t seenCount_ = 0;    // shared use: the largest count recordCount() has seen
  bool headerDirty_ = false;  // a record was written since the header was
  // Exclusive use: a write-back cache of the record area, one block per entry.
  std::vector<std::unique_ptr<Block>> cache_;  // indexed by block number; null = not loaded
  size_t cachedBytes_ = 0;
  size_t dirtyBytes_ = 0;     // bytes in the dirty ranges of the blocks
  uint64_t fileSize_ = 0;     // exclusive use: the size of the file itself (written bytes)
};

}  // namespace host::rdd
