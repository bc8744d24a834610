// Index key text built natively from values: the segments that the generated key expressions
// of library indexes produce (character, number, date, logical; descending columns negated),
// the sign-aware number rendering (TWIDXSTR), its process-wide switch (_TWSPECIAL), the key
// that follows every key with a prefix (_TWCHRINC) and the `format` method of indexes
// (_TWIDX001).  The live/deleted marker byte in front of stored keys is not built here: callers
// add it (liveKey).  Index classes and their key expressions live in schema/.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "host/item/item.h"

namespace tw::keys {

inline constexpr size_t kKeyBufferSize = 260;       // longest key `format` builds
inline constexpr int kErrTooManyKeyValues = 936;    // more values than key columns
inline constexpr int kSignedKeyComplement = 92;     // negative digits become 92 - c
inline constexpr char kLogicalTrue = 'T';
inline constexpr char kLogicalFalse = 'F';
inline constexpr size_t kDateSegmentWidth = 8;      // YYYYMMDD
inline constexpr size_t kLogicalSegmentWidth = 1;

// negativeKeys: numbers in native keys use signedNumberKey (on) or STR (off, the start value).
// Must agree with the session's specialNeg setting, which picks TWIDXSTR or STR for the key
// expressions of new indexes.
bool negativeKeys();
void setNegativeKeys(bool on);

// A number as a key segment that sorts byte-wise in numeric order among values of the same
// width and decimals that fit: the magnitude rendered as STR(|v|, width, decimals) with blanks
// as "0", every byte c of a negative value replaced by 92 - c.  A negative zero counts as not
// negative; an overflow renders as "*" (a negative one as "2").  Empty text for a value that is
// not a number or a width below 1.  Widths above 63 are rendered in full.
std::string signedNumberKey(const host::Item& value, int width, int decimals);

// The text of the same length read as a big-endian base-256 number plus one; bytes 255 only
// wrap to bytes 0 only; empty text stays empty.
std::string charIncrement(std::string_view text);

// What `format` needs of one key column.
struct KeyColumn {
  uint16_t width = 0;     // from the column's descriptor
  uint16_t decimals = 0;
  bool descending = false;
};

// A key being assembled in a fixed buffer of kKeyBufferSize bytes (no heap), for the callers
// that build a key on every record move.
class KeyBuffer {
 public:
  std::string_view view() const { return std::string_view(bytes_, size_); }
  size_t size() const { return size_; }
  size_t room() const { return kKeyBufferSize - size_; }
  // Appends `text`; whatever does not fit in room() is cut off.
  void append(std::string_view text);
  // Appends `text` cut or padded with blanks to `width` bytes (at most room()).
  void appendPadded(std::string_view text, size_t width);
  char* data() { return bytes_; }

 private:
  char bytes_[kKeyBufferSize];
  size_t size_ = 0;
};

// The key of `values` (one per leading key column, in key order), as the key expression of the
// index would build it from a record holding them, without the marker byte.  A value of another
// kind (NIL included) adds nothing, so later segments move left.  Segments that would not fit
// in kKeyBufferSize bytes end the key.  buildKeyInto appends to `out`, which starts empty.
// REQUIRES: values.size() <= columns.size().
void buildKeyInto(std::span<const host::Item> values, std::span<const KeyColumn> columns,
                  bool caseSensitive, KeyBuffer& out);
std::string buildKey(std::span<const host::Item> values, std::span<const KeyColumn> columns,
                     bool caseSensitive);

// The `format` method of an index object: reads its key columns, order flags and case flag and
// builds the key of the array `values`.  More values than key columns reports error 936 to the
// session ("ERROR") and answers empty text.
// REQUIRES: `index` is a baseIndex object and `values` an array.
std::string formatKey(const host::Item& index, const host::Item& values);

// Makes TWIDXSTR callable from expression text, so that index keys generated with it compile.
// The library does this itself when the program starts (a static initialiser of its key
// module); calling it again is harmless.  Answers whether the expression compiler took it
// (false only if a built-in function of that name existed).
bool registerKeyFunctionsWithExpr();

}  // namespace tw::keys
