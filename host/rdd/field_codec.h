// The on-disk text of field values: character fields left-justified and blank-padded, numbers
// right-justified with their decimals, dates as YYYYMMDD, logicals as T/F, memo fields as the
// number of their first DBT block.  Pure functions over a field's bytes; memo text itself is
// dbt_memo.h's and raising errors is the work area's.
#pragma once

#include <cstdint>

#include "host/item/item.h"
#include "host/rdd/dbf_file.h"

namespace host::rdd {

// The value of a C, N, D or L field held in `bytes` (the field's len bytes).  Numbers carry the
// field's width and decimals; blanks read as 0, the empty date and false.  M fields: NIL (the
// work area reads the memo).
Item decodeField(const FieldDesc& field, const uint8_t* bytes);

enum class EncodeResult {
  Ok,
  WrongType,  // the value's kind does not suit the field; nothing written
  TooWide,    // a number that does not fit: the field was filled with "*"
  OutOfRange, // a date outside 0100 ... 2999, which YYYYMMDD cannot hold; nothing written
};
// Writes v into the field's bytes.  REQUIRES: field.type is not 'M'.
EncodeResult encodeField(const FieldDesc& field, const Item& v, uint8_t* bytes);

// The blank value of a field's type ("" padded for C, 0, empty date, false, "" for memo).
Item blankValue(const FieldDesc& field);

// The first DBT block of a memo field (10 bytes, blank- or zero-padded); 0 when there is none
// or the text is not a number.
uint32_t decodeMemoBlock(const uint8_t* bytes);
// Writes block (0 = no memo: 10 blanks) right-justified with leading blanks.
void encodeMemoBlock(uint32_t block, uint8_t* bytes);

}  // namespace host::rdd
