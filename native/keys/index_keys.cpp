#include "native/keys/index_keys.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "host/classkit/natives.h"
#include "host/expr/expr.h"
#include "host/item/ascii.h"
#include "host/item/dates.h"
#include "host/item/numtext.h"
#include "native/context/layouts.h"
#include "native/context/object_access.h"
#include "native/keys/column_descriptor.h"

namespace tw::keys {

namespace {

bool gNegativeKeys = false;  // _TWSPECIAL; false at start

// STR() of the number in exactly `width` columns (all "*" when it does not fit); empty text for
// a width below 1, where the host's default width would give a segment of the wrong size.
std::string fixedNumberText(const host::Item& value, int width, int decimals) {
  if (width < 1) return {};
  if (value.isDouble()) return host::numToText(value.asDouble(), width, decimals);
  return host::numToText(value.asInt64(), width, decimals);
}

// The absolute value of a number, keeping how it is held.
host::Item magnitude(const host::Item& value, bool& negative) {
  if (value.isDouble()) {
    double d = value.asDouble();
    negative = d < 0.0;  // -0.0 is not below 0.0
    return host::Item::number(negative ? -d : d);
  }
  int64_t i = value.asInt64();
  negative = i < 0;
  if (i == std::numeric_limits<int64_t>::min()) return host::Item::number(-static_cast<double>(i));
  return host::Item::integer(negative ? -i : i);
}

void appendText(KeyBuffer& key, std::string_view text, size_t width, bool caseSensitive) {
  const size_t start = key.size();
  key.appendPadded(text, width);
  if (caseSensitive) return;
  host::upperInPlace(key.data() + start, key.size() - start);
}

// The number's segment is exactly col.width bytes (or empty for a width below 1).
void appendNumber(KeyBuffer& key, const host::Item& value, const KeyColumn& col) {
  key.append(gNegativeKeys ? signedNumberKey(value, col.width, col.decimals)
                           : fixedNumberText(value, col.width, col.decimals));
}

// Bytes the segment of `value` takes in a column of that width.
size_t segmentWidth(const host::Item& value, size_t columnWidth) {
  switch (value.type()) {
    case host::Item::Type::Character:
    case host::Item::Type::Numeric: return columnWidth;
    case host::Item::Type::Date: return kDateSegmentWidth;
    case host::Item::Type::Logical: return kLogicalSegmentWidth;
    default: return 0;
  }
}

void appendSegment(KeyBuffer& key, const host::Item& value, const KeyColumn& col,
                   bool caseSensitive) {
  switch (value.type()) {
    case host::Item::Type::Character: appendText(key, value.str(), col.width, caseSensitive); break;
    case host::Item::Type::Numeric: appendNumber(key, value, col); break;
    case host::Item::Type::Date: key.append(host::dtos(value.asDate())); break;
    case host::Item::Type::Logical:
      key.append(value.asLogical() ? std::string_view(&kLogicalTrue, 1)
                                   : std::string_view(&kLogicalFalse, 1));
      break;
    default: break;
  }
}

// DESCEND() of the bytes from `start` on: every byte but 0 becomes 256 minus itself.
void negateFrom(KeyBuffer& key, size_t start) {
  char* bytes = key.data();
  for (size_t i = start; i < key.size(); ++i) {
    auto b = static_cast<uint8_t>(bytes[i]);
    if (b != 0) bytes[i] = static_cast<char>(256 - b);
  }
}

}  // namespace

bool negativeKeys() { return gNegativeKeys; }
void setNegativeKeys(bool on) { gNegativeKeys = on; }

std::string signedNumberKey(const host::Item& value, int width, int decimals) {
  if (!value.isNumeric()) return {};
  bool negative = false;
  std::string text = fixedNumberText(magnitude(value, negative), width, decimals < 0 ? 0 : decimals);
  for (char& c : text) {
    if (c == ' ') c = '0';
    if (negative) c = static_cast<char>(kSignedKeyComplement - c);
  }
  return text;
}

std::string charIncrement(std::string_view text) {
  std::string out(text);
  for (size_t i = out.size(); i-- > 0;) {
    out[i] = static_cast<char>(static_cast<uint8_t>(out[i]) + 1);
    if (out[i] != '\0') break;
  }
  return out;
}

void KeyBuffer::append(std::string_view text) {
  const size_t n = std::min(text.size(), room());
  std::memcpy(bytes_ + size_, text.data(), n);
  size_ += n;
}

void KeyBuffer::appendPadded(std::string_view text, size_t width) {
  width = std::min(width, room());
  const size_t n = std::min(text.size(), width);
  std::memcpy(bytes_ + size_, text.data(), n);
  std::memset(bytes_ + size_ + n, ' ', width - n);
  size_ += width;
}

void buildKeyInto(std::span<const host::Item> values, std::span<const KeyColumn> columns,
                  bool caseSensitive, KeyBuffer& key) {
  for (size_t i = 0; i < values.size() && i < columns.size(); ++i) {
    const KeyColumn& col = columns[i];
    // The column width decides, as it does for the stored key; the actual segment is checked
    // too, so a date or logical value in a narrower column can never overrun the buffer.
    size_t need = std::max<size_t>(col.width, segmentWidth(values[i], col.width));
    if (need > key.room()) break;
    size_t start = key.size();
    appendSegment(key, values[i], col, caseSensitive);
    if (col.descending) negateFrom(key, start);
  }
}

std::string buildKey(std::span<const host::Item> values, std::span<const KeyColumn> columns,
                     bool caseSensitive) {
  KeyBuffer key;
  buildKeyInto(values, columns, caseSensitive, key);
  return std::string(key.view());
}

namespace {

// Width, decimals and order of key column i (from 1) of the index.
KeyColumn keyColumn(const host::Item& index, const host::Item& columns, size_t i) {
  using access::var;
  ColumnDescriptor d = decodeColumnDescriptor(access::varTextView(
      columns.get(static_cast<size_t>(var(index, idx::aColPos).get(i).asInt())), col::twk_data));
  return KeyColumn{d.width, d.decimals, var(index, idx::aOrder).get(i).asLogical()};
}

}  // namespace

std::string formatKey(const host::Item& index, const host::Item& values) {
  const size_t n = values.length();
  if (n > access::var(index, idx::aColPos).length()) {
    access::sendError(kErrTooManyKeyValues);
    return {};
  }
  const host::Item columns = access::var(access::var(index, idx::oTable), tbl::aColumns);
  std::vector<host::Item> keyValues;
  std::vector<KeyColumn> keyColumns;
  keyValues.reserve(n);
  keyColumns.reserve(n);
  for (size_t i = 1; i <= n; ++i) {
    keyValues.push_back(values.get(i));
    keyColumns.push_back(keyColumn(index, columns, i));
  }
  return buildKey(keyValues, keyColumns, access::varLogical(index, idx::lCaseSens));
}

namespace {

// _TWIDX001: the `format` method of indexes; the receiver is the index, the one argument an
// array of values.  Any other call answers NIL.
void twidx001(host::Frame& f) {
  if (f.count() != 1 || !f.item(1).isArray()) return;
  f.retText(formatKey(f.receiver(), f.item(1)));
}

// TWIDXSTR (value, width, decimals): a missing width or decimals counts as 0.
void twidxstr(host::Frame& f) { f.retText(signedNumberKey(f.item(1), f.i16(2), f.i16(3))); }

// _TWSPECIAL (flag)
void twspecial(host::Frame& f) { setNegativeKeys(f.logical(1)); }

// _TWCHRINC (text): a new text; the argument is not changed.
void twchrinc(host::Frame& f) { f.retText(charIncrement(f.text(1))); }

}  // namespace

bool registerKeyFunctionsWithExpr() { return host::expr::registerNativeFunction("TWIDXSTR", twidxstr); }

namespace {
// Key expressions generated with TWIDXSTR compile in every program the library is part of, from
// its start: the registration runs with the static initialisers that register the natives.
[[maybe_unused]] const bool gKeyFunctionsRegistered = registerKeyFunctionsWithExpr();
}  // namespace

TW_NATIVE("_TWIDX001", twidx001);
TW_NATIVE("TWIDXSTR", twidxstr);
TW_NATIVE("_TWSPECIAL", twspecial);
TW_NATIVE("_TWCHRINC", twchrinc);

}  // namespace tw::keys
