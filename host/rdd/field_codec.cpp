#include "host/rdd/field_codec.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/item/dates.h"
#include "host/item/numtext.h"

namespace host::rdd {

namespace {

constexpr int kMemoRefLen = 10;  // bytes of a memo field
// Whole parts up to this size are read as integers; longer ones as doubles.
constexpr int64_t kWholeLimit = 100000000000000000;  // 10^17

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
  bool bigWhole = false;
  int start = i;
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
      } else if (whole < kWholeLimit) {
        whole = whole * 10 + (c - '0');
      } else {
        bigWhole = true;  // too many digits for an integer: read as a double below
      }
    } else if (c == '.' && !hasPoint) {
      hasPoint = true;
    } else {
      return false;
    }
  }
  if (digits == 0) return false;
  if (bigWhole) {
    std::string text(reinterpret_cast<const char*>(p) + start, end - start);
    value = std::fabs(std::strtod(text.c_str(), nullptr));
    whole = 0;
    hasPoint = true;  // not an integer item
  } else {
    value = static_cast<double>(whole) + frac;
  }
  if (neg) {
    whole = -whole;
    value = -value;
  }
  return true;
}

// The text of a number of less than 10^12 units of its last decimal, written directly from
// the units rounded as the general formatter rounds them (what STR() gives too).  False when
// the value needs the general formatter.
bool fastNumberText(const Item& v, int width, int decimals, uint8_t* out) {
  static const double kScale[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
  constexpr double kUnitLimit = 1e12;  // units at or above this go to the general formatter
  if (decimals < 0 || decimals > 9) return false;
  bool neg;
  uint64_t units;  // |value| * 10^decimals
  if (!v.isDouble()) {
    int64_t i = v.asInt64();
    neg = i < 0;
    uint64_t mag = neg ? 0 - static_cast<uint64_t>(i) : static_cast<uint64_t>(i);
    if (static_cast<double>(mag) * kScale[decimals] >= kUnitLimit) return false;
    units = mag * static_cast<uint64_t>(kScale[decimals]);
  } else {
    double d = v.asDouble();
    if (!roundedUnits(d, decimals, units)) return false;
    neg = d < 0;
  }
  if (units == 0) neg = false;  // no "-0"
  char digits[40];
  int n = 0;
  for (int k = 0; units > 0 || k <= decimals; ++k) {  // at least one digit before the point
    if (k == decimals && decimals > 0) digits[n++] = '.';
    digits[n++] = static_cast<char>('0' + units % 10);
    units /= 10;
  }
  if (neg) digits[n++] = '-';
  if (n > width) {
    std::memset(out, '*', width);
    return true;
  }
  std::memset(out, ' ', width - n);
  for (int k = 0; k < n; ++k) out[width - 1 - k] = static_cast<uint8_t>(digits[k]);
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
      if (fastNumberText(v, field.len, field.dec, bytes))
        return bytes[0] == '*' ? EncodeResult::TooWide : EncodeResult::Ok;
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
      // A date the field cannot hold (after 2999) must not turn into the empty date.
      if (v.asDate() != 0 && text[0] == ' ') return EncodeResult::OutOfRange;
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
      if (!any) continue;
      for (int k = i; k < kMemoRefLen; ++k)  // trailing blanks only (left-justified writers)
        if (!isBlank(bytes[k])) return 0;
      break;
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
