// The packed column descriptor: the 11-byte text a column keeps in its `twk_data` so that the
// natives can read its type, width, decimals and flags without sending messages to the column
// object.  This file owns the byte layout, its encoder and decoder, the natives that build it
// (_TWKCOLDAT) and that give a number its column's display shape (_TWFIXNUM).  It does not own
// the column class, which stores the descriptor when it is constructed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/item/item.h"

namespace tw::keys {

// Byte offsets of the descriptor; every number is a 16-bit little-endian word.
inline constexpr size_t kDescType = 0;       // type letter "C", "N", "D", "L" or "V"
inline constexpr size_t kDescWidth = 1;      // display width
inline constexpr size_t kDescDecimals = 3;   // decimals
inline constexpr size_t kDescNotNull = 5;    // 1 when the column refuses empty values
inline constexpr size_t kDescPosition = 7;   // position of the column in its table (nPos)
inline constexpr size_t kDescAutoInc = 9;    // 1 when the column numbers itself
inline constexpr size_t kDescriptorSize = 11;

struct ColumnDescriptor {
  char type = 0;           // first byte of the column's type text (upper case by convention)
  uint16_t width = 0;
  uint16_t decimals = 0;
  bool notNull = false;
  uint16_t position = 0;
  bool autoIncrement = false;
};

// The 11 descriptor bytes.
std::string encodeColumnDescriptor(const ColumnDescriptor& d);
// Reads a descriptor.  Bytes missing from a short (or empty) text read as 0, so a column
// without a descriptor has width 0 and decimals 0; widths are unsigned and never negative.
ColumnDescriptor decodeColumnDescriptor(std::string_view bytes);

// A copy of `value` shaped as a number of a column with that width and decimals: an integer
// given decimals becomes a double, a double keeps its value; any other kind is returned as it
// is.  What cells use to make the empty value of a numeric column: fixNumber(0, w, d).
host::Item fixNumber(const host::Item& value, int width, int decimals);

}  // namespace tw::keys
