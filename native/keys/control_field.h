// The record control field of tables that take part in transactions: its last character field
// "___TWK", holding the owner of an uncommitted change, the record signature and one null
// indicator bit per stored column.  This file owns the byte layout, the bit rules and the
// natives that read and set the parts (_TWOWNER, _TWSIG, TWSETNI, TWNISET, TWCLRNI, BITSET,
// BITTEST).  It does not write records: the write path fills the field (and _TWDB002 lives
// there).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tw::keys {

inline constexpr std::string_view kControlFieldName = "___TWK";  // compared in upper case
inline constexpr size_t kOwnerOffset = 0;       // ownerCode, 16-bit little-endian
inline constexpr size_t kSignatureOffset = 2;   // recordSignature, signed 16-bit little-endian
inline constexpr size_t kIndicatorOffset = 4;   // first byte of the null indicators
inline constexpr uint16_t kNoOwnerStored = 0x2020;  // two blanks: the row has no owner
inline constexpr int kInvertedBitPosition = 5;  // in-byte bit stored inverted (mask 0x20)

// Bytes of null indicators for a table with that many stored columns: ceil(columns / 8).
inline int indicatorWidth(int storedColumns) { return (storedColumns + 7) / 8; }

// The owner of a row from the first two bytes of its control field: 0 for two blanks (no
// owner), 8224 for a stored 0 (the one user id that cannot be stored as itself), otherwise the
// value.  A text shorter than 2 bytes reads as 0.
int ownerCode(std::string_view controlField);
// The signature (bytes 2-3, signed 16-bit); 0 for a text shorter than 4 bytes.
int recordSignature(std::string_view controlField);

// Null-indicator bits.  Bit n (from 1) lives in the byte at index size - 1 - (n - 1) / 8,
// counted from the END of the text, so the indicator bytes alone and the whole control field
// answer alike.  The bit at in-byte position 5 is stored inverted, so a text of blanks reads as
// "no column is null".  Bits outside the text (8 * size < n) and n < 1 are refused: the set and
// clear operations answer false and leave the text alone, the test answers false.
//
// setNullBit makes bit n read as set, clearNullBit as clear; both are idempotent (a bit that
// already reads that way stays so).
bool setNullBit(std::string& indicators, int n);
bool clearNullBit(std::string& indicators, int n);
bool testNullBit(std::string_view indicators, int n);

// The same addressing with every position stored plainly (BITSET, BITTEST).
bool setPlainBit(std::string& bits, int n);
bool testPlainBit(std::string_view bits, int n);

}  // namespace tw::keys
