#include "host/rdd/field_codec.h"

#include <cmath>
#include <cstring>
#include <string>

#include "host/item/dates.h"
#include "host/item/numtext.h"

namespace host::rdd {

namespace {

constexpr int kMemoRefLen = 10;  // bytes of a memo field

bool isBlank(uint8_t c) { return c == ' ' || c == 0; }

// Reads decimal text with optional sign and decimal point; false for anything else.
bool parseNumber(const uint8_t* p, int len, int64_t& whole, double& value, bool& hasPoint) {
  int i = 0;
  while (i < len && isBlank(p[i])) ++i;
  int end = len;
  while (end > i && isBlank(p[end - 1])) --end;
  whole = 0;
  value = 0;
  hasPoint = false;
  if (i == end) return true;  // all blanks: empty, reads as 0
  bool neg = false;
  if (p[i] == '-' || p[i] == '+') {
    neg = p[i] == '-';
    ++i;
  }
  double frac = 0, scale = 1;
  int digits = 0;
  for (; i < end; ++i) {
    uint8_t c = p[i];
    if (c >= '0' && c <= '9') {
      ++digits;
      if (hasPoint) {
        scale /= 10;
        frac += (c - '0') * scale;
      } else {
        whole = whole * 10 + (c - '0');
      }
    } else if (c == '.' && !hasPoint) {
      hasPoint = true;
    } else {
      return false;
    }
  }
  if (digits == 0) return false;
  value = static_cast<double>(whole) + frac;
  if (neg) {
    whole = -whole;
    value = -value;
  }
  return true;
}

}  // namespace

Item decodeField(const FieldDesc& field, const uint8_t* bytes) {
  switch (field.type) {
    case 'C':
      return Item::text(std::string_view(reinterpret_cast<const char*>(bytes), field.len));
    case 'N': {
      int64_t whole;
      double value;
      bool point;
      if (!parseNumber(bytes, field.len, whole, value, point)) {  // "****" and other junk
        whole = 0;
        value = 0;
        point = false;
      }
      if (field.dec == 0 && !point) return Item::integer(whole, field.len);
      return Item::number(value, field.len, field.dec);
    }
    case 'D':
      return Item::date(stod(std::string_view(reinterpret_cast<const char*>(bytes), 8)));
    case 'L': {
      uint8_t c = bytes[0];
      return Item::logical(c == 'T' || c == 't' || c == 'Y' || c == 'y');
    }
    default:
      return Item();
  }
}

EncodeResult encodeField(const FieldDesc& field, const Item& v, uint8_t* bytes) {
  switch (field.type) {
    case 'C': {
      if (!v.isText()) return EncodeResult::WrongType;
      std::string_view s = v.str();
      size_t n = std::min<size_t>(s.size(), static_cast<size_t>(field.len));
      std::memcpy(bytes, s.data(), n);
      std::memset(bytes + n, ' ', field.len - n);
      return EncodeResult::Ok;
    }
    case 'N': {
      if (!v.isNumeric()) return EncodeResult::WrongType;
      std::string text = v.isDouble() ? numToText(v.asDouble(), field.len, field.dec)
                                      : numToText(v.asInt64(), field.len, field.dec);
      if (text.size() != static_cast<size_t>(field.len) ||
          text.find('*') != std::string::npos || (v.isDouble() && !std::isfinite(v.asDouble()))) {
        std::memset(bytes, '*', field.len);
        return EncodeResult::TooWide;
      }
      std::memcpy(bytes, text.data(), field.len);
      return EncodeResult::Ok;
    }
    case 'D': {
      if (!v.isDate()) return EncodeResult::WrongType;
      std::string text = dtos(v.asDate());
      std::memcpy(bytes, text.data(), 8);
      return EncodeResult::Ok;
    }
    case 'L':
      if (!v.isLogical()) return EncodeResult::WrongType;
      bytes[0] = v.asLogical() ? 'T' : 'F';
      return EncodeResult::Ok;
    default:
      return EncodeResult::WrongType;
  }
}

Item blankValue(const FieldDesc& field) {
  switch (field.type) {
    case 'C': return Item::text(std::string(field.len, ' '));
    case 'N': return field.dec ? Item::number(0, field.len, field.dec) : Item::integer(0, field.len);
    case 'D': return Item::date(0);
    case 'L': return Item::logical(false);
    case 'M': return Item::text("");
    default: return Item();
  }
}

uint32_t decodeMemoBlock(const uint8_t* bytes) {
  uint64_t block = 0;
  bool any = false;
  for (int i = 0; i < kMemoRefLen; ++i) {
    uint8_t c = bytes[i];
    if (isBlank(c)) {
      if (any) return 0;  // a blank after the digits: not a block number
      continue;
    }
    if (c < '0' || c > '9') return 0;
    any = true;
    block = block * 10 + (c - '0');
    if (block > UINT32_MAX) return 0;
  }
  return static_cast<uint32_t>(block);
}

void encodeMemoBlock(uint32_t block, uint8_t* bytes) {
  std::memset(bytes, ' ', kMemoRefLen);
  if (block == 0) return;
  std::string digits = std::to_string(block);
  std::memcpy(bytes + kMemoRefLen - digits.size(), digits.data(), digits.size());
}

}  // namespace host::rdd
