#include "native/keys/column_descriptor.h"

#include "host/classkit/natives.h"
#include "host/dos/little_endian.h"

namespace tw::keys {

namespace {

void putWord(std::string& out, size_t at, uint16_t v) { host::dos::wr16(out.data() + at, v); }

// The word at `at`; bytes beyond a short descriptor count as 0.
uint16_t getWord(std::string_view in, size_t at) {
  char word[2] = {at < in.size() ? in[at] : '\0', at + 1 < in.size() ? in[at + 1] : '\0'};
  return host::dos::rd16(word);
}

}  // namespace

std::string encodeColumnDescriptor(const ColumnDescriptor& d) {
  std::string out(kDescriptorSize, '\0');
  out[kDescType] = d.type;
  putWord(out, kDescWidth, d.width);
  putWord(out, kDescDecimals, d.decimals);
  putWord(out, kDescNotNull, d.notNull ? 1 : 0);
  putWord(out, kDescPosition, d.position);
  putWord(out, kDescAutoInc, d.autoIncrement ? 1 : 0);
  return out;
}

ColumnDescriptor decodeColumnDescriptor(std::string_view bytes) {
  ColumnDescriptor d;
  d.type = bytes.empty() ? '\0' : bytes[kDescType];
  d.width = getWord(bytes, kDescWidth);
  d.decimals = getWord(bytes, kDescDecimals);
  d.notNull = getWord(bytes, kDescNotNull) != 0;
  d.position = getWord(bytes, kDescPosition);
  d.autoIncrement = getWord(bytes, kDescAutoInc) != 0;
  return d;
}

host::Item fixNumber(const host::Item& value, int width, int decimals) {
  host::Item out = value;
  if (!out.isNumeric()) return out;
  // setWidth turns an integer given decimals into a double and leaves it an integer otherwise.
  out.setWidth(width, decimals);
  return out;
}

namespace {

// _TWKCOLDAT (type, width, decimals, not-null, position [, auto-increment]) -> 11 bytes.
void twkcoldat(host::Frame& f) {
  ColumnDescriptor d;
  std::string_view type = f.text(1);
  d.type = type.empty() ? '\0' : type[0];
  d.width = static_cast<uint16_t>(f.i16(2));
  d.decimals = static_cast<uint16_t>(f.i16(3));
  d.notNull = f.logical(4);
  d.position = static_cast<uint16_t>(f.i16(5));
  d.autoIncrement = f.logical(6);
  f.retText(encodeColumnDescriptor(d));
}

// _TWFIXNUM (number, width, decimals) -> the number with that display shape.
void twfixnum(host::Frame& f) { f.ret(fixNumber(f.item(1), f.i16(2), f.i16(3))); }

}  // namespace

TW_NATIVE("_TWKCOLDAT", twkcoldat);
TW_NATIVE("_TWFIXNUM", twfixnum);

}  // namespace tw::keys
