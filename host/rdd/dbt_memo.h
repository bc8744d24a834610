// The DBT memo file of a table: 512-byte blocks, block 0 the header with the next free block,
// each memo a run of whole blocks ending in 0x1A 0x1A.  A memo is always written as a new run
// at the end of the file (the old blocks are abandoned, as the classic driver's readers
// expect); in shared use under the memo lock (byte 0 of the file) with the next free block read
// afresh from the header.  The DBF field that points at a memo is the work area's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace host::rdd {

inline constexpr uint32_t kDbtBlockSize = 512;     // memo block size
inline constexpr uint32_t kDbtOffNextFree = 0;     // header: next free block (uint32)
inline constexpr uint32_t kDbtOffBlockSize = 4;    // header: block size word (later writers)
inline constexpr uint32_t kDbtOffVersion = 16;     // header: version byte
inline constexpr uint8_t kDbtVersion = 0x03;       // dBASE III memo file
inline constexpr uint8_t kDbtTerminator = 0x1A;    // a memo ends with two of these
inline constexpr uint32_t kMemoLockOffset = 0;     // memo lock: byte 0 of the file, 1 byte

class DbtMemo {
 public:
  // Opens an existing memo file (same sharing as its table).  nullptr with *osCode = the DOS
  // error when it cannot be opened; a malformed header raises corruption (nullptr, *osCode 0).
  static std::unique_ptr<DbtMemo> open(std::string_view path, bool shared, bool readOnly,
                                       int* osCode);
  // Creates an empty memo file (only the header block).  Raises the create error on failure.
  static bool create(std::string_view path);
  ~DbtMemo();
  DbtMemo(const DbtMemo&) = delete;
  DbtMemo& operator=(const DbtMemo&) = delete;

  int handle() const { return handle_; }
  const std::string& path() const { return path_; }

  // The text of the memo starting at `block` (up to the first 0x1A or the end of the file).
  // A block beyond the end of the file raises corruption naming the file; false.
  bool read(uint32_t block, std::string* text);
  // Writes text as a new memo and answers its first block (0 for the empty text: no memo).
  // Raises the write error (with the DOS code) and returns false on failure; a next free block
  // beyond the end of the file raises corruption, and a memo that would end past the 4 GiB a
  // memo file can address raises the write error with "memo file full".
  bool write(std::string_view text, uint32_t* block);
  bool flush();

 private:
  DbtMemo() = default;
  bool readNextFree(uint32_t* next);
  bool writeNextFree(uint32_t next);
  bool placeFor(uint32_t blocks, uint32_t next, uint32_t* at);
  bool writeLocked(std::string_view text, uint32_t* block);

  std::string path_;
  int handle_ = -1;
  bool shared_ = true;
  bool readOnly_ = false;
  uint32_t nextFree_ = 0;  // exclusive use: next free block (shared use rereads the header)
};

}  // namespace host::rdd
