// Index keys computed straight from a record's bytes, for key expressions of the common shapes
// (expr::keyParts(): fields, UPPER/STR/DTOS of a field, text literals, IIF(DELETED(), ...),
// joined by "+").  Each part becomes a step over the record: copy the field's bytes, copy them
// upper-cased, copy a literal, choose a literal by the deletion flag, or turn a numeric, date or
// logical field into its key text.  Index builds and the keys of changed records use it; the
// expression is evaluated only for what it cannot do.
//
// Keys come out byte for byte as evaluating the expression and OrderList::keyBytes() make them.
// A record whose field bytes are not what the field's own encoder writes (a number that is not
// right-justified digits, a negative number as a numeric key, an invalid date) is refused for
// that record: the caller evaluates the expression for it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/rdd/dbf_file.h"

namespace host::rdd {

class DirectKey {
 public:
  // The direct form of `keyText` over a table with these fields, for an index of this key
  // type ('C' 'N' 'D' 'L'), size and decimals; nullopt when the expression has another shape,
  // names a field the table lacks, or a part does not suit its field's type.
  static std::optional<DirectKey> compile(std::string_view keyText,
                                          const std::vector<FieldDesc>& fields, char keyType,
                                          int keySize, int keyDecimals);

  // Puts the key of `record` (recordLen bytes, deletion flag first) into `out`, keySize bytes.
  // False when this record must be evaluated instead (out is then unspecified).
  bool build(const uint8_t* record, std::string& out) const;

 private:
  enum class Op {
    Copy,           // the field's bytes
    Upper,          // the field's bytes upper-cased
    Literal,        // `text`
    DeletedChoice,  // `text` when the record is deleted, else `other`
    NumberText,     // STR() of the field: its bytes, when they are what STR() writes
    NumericKey,     // a numeric key: the field's digits with leading blanks as zeros
    DateText,       // DTOS() of the field / a date key: its bytes, when a valid date or blank
    Logical,        // a logical key: "T" or "F"
  };
  struct Step {
    Op op = Op::Literal;
    uint32_t offset = 0;  // of the field in the record
    uint32_t len = 0;     // of the field
    int dec = 0;          // the field's decimals (NumberText, NumericKey)
    std::string text;
    std::string other;
  };
  std::vector<Step> steps_;
  int keySize_ = 0;
};

}  // namespace host::rdd
