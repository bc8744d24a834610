// Serialised arrays in the image file of the transaction log: the byte format of one array
// (an 8-byte header and a payload per element), the 10-byte locator that finds it again, and
// the natives TWOUTARRAY, TWINARRAY and TWCUTARRAY.  Arrays are written to and read from a
// buffered file of buffered_log_file.h.
//
// This file owns the format only; which arrays are logged, and where their locators are kept,
// is the transaction log's business.  The format persists across a crash, so every field below
// is fixed: all numbers are little-endian.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/item/item.h"

namespace tw::logio {

// Element header: kind code, payload length, length word, decimals word; 16 bits each.
inline constexpr size_t kElementHeaderSize = 8;

// Kind codes of serialised elements.
enum SerialKind : uint16_t {
  kSerialNil = 0,        // NIL, and every kind without a payload (arrays, objects, blocks)
  kSerialInt16 = 1,      // number held as a 16-bit integer: 2 bytes
  kSerialInt32 = 2,      // number held as a 32-bit integer: 4 bytes, two's complement
  kSerialDouble = 8,     // number held as floating point: 8 bytes, IEEE 754 double
  kSerialDate = 32,      // date: 4 bytes, the day number (0 = empty date)
  kSerialLogical = 128,  // logical: 2 bytes, 0 false, 1 true
  kSerialText = 1024,    // character: the text's bytes
};

inline constexpr size_t kLocatorSize = 10;  // offset (32 bits), total (32 bits), count (16 bits)
inline constexpr size_t kMaxSerialText = 0xFFFF;      // the payload length is a 16-bit word
inline constexpr size_t kMaxSerialElements = 0xFFFF;  // the locator's count is a 16-bit word

// Where a serialised array lies in its file.
struct Locator {
  uint32_t offset = 0;  // logical file position of the first element header
  uint32_t total = 0;   // bytes written: 8 + payload length, summed over the elements
  uint16_t count = 0;   // number of elements
};

std::string encodeLocator(const Locator& locator);
// The locator in a text of exactly kLocatorSize bytes; nothing for any other length.
std::optional<Locator> decodeLocator(std::string_view text);

// Appends the array's elements at the end of the file and returns the locator text
// (kLocatorSize bytes).  Nested arrays, objects and blocks are written as NIL.
//
// Always the end, never the position a read left behind: arrays that were read back (by a
// rollback that stopped half-way) may still be needed, so a new array must not overwrite them.
// While nothing is read the end is the current position anyway.
//
// Returns empty text, having written nothing, when the handle names no open file, when the
// array has more than kMaxSerialElements elements or a text longer than kMaxSerialText, or
// when the position does not fit the locator.  A write of the file that fails also gives empty
// text (that locator would lead to bytes that are not there), and the file is cut back to
// where the array began.  Callers must treat empty text as a failed log write.
// REQUIRES: array is an array (an item of another kind gives empty text).
std::string writeArray(int handle, const host::Item& array);

// Reads the array that the locator names: a new array of locator.count elements.  Handle 0,
// or a handle that names no open file, gives an empty array.  When the file ends before the
// array does, the elements that could not be read whole stay NIL and *complete (when given)
// becomes false.  The file's logical position ends after the last element read.
host::Item readArray(int handle, const Locator& locator, bool* complete = nullptr);

// Cuts the file at the locator's offset, discarding that array and everything after it.
void cutArray(int handle, const Locator& locator);

}  // namespace tw::logio
