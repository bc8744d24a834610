// Serialised arrays: element headers and payloads, locators, and the natives TWOUTARRAY,
// TWINARRAY and TWCUTARRAY.
#include "native/log/array_serialiser.h"

#include <cstring>
#include <limits>

#include "host/classkit/natives.h"
#include "host/dos/little_endian.h"
#include "native/log/buffered_log_file.h"

namespace tw::logio {
namespace {

using host::Item;

using host::dos::append16;
using host::dos::append32;
using host::dos::rd16;
using host::dos::rd32;

// One element as header plus payload.
struct Element {
  uint16_t kind = kSerialNil;
  uint16_t lengthWord = 0;    // display width of a number, length of a text
  uint16_t decimalsWord = 0;  // decimals of a number
  std::string payload;
};

bool fitsInt32(int64_t v) {
  return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

Element encodeNumber(const Item& value) {
  Element e;
  e.lengthWord = static_cast<uint16_t>(value.width());
  e.decimalsWord = static_cast<uint16_t>(value.decimals());
  if (!value.isDouble() && fitsInt32(value.asInt64())) {
    e.kind = kSerialInt32;
    append32(e.payload, static_cast<uint32_t>(static_cast<int32_t>(value.asInt64())));
    return e;
  }
  // Doubles, and integers too wide for 32 bits, travel as doubles.
  e.kind = kSerialDouble;
  double d = value.asDouble();
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  append32(e.payload, static_cast<uint32_t>(bits));
  append32(e.payload, static_cast<uint32_t>(bits >> 32));
  return e;
}

Element encodeElement(const Item& value) {
  Element e;
  switch (value.type()) {
    case Item::Type::Numeric:
      return encodeNumber(value);
    case Item::Type::Date:
      e.kind = kSerialDate;
      append32(e.payload, static_cast<uint32_t>(value.asDate()));
      break;
    case Item::Type::Logical:
      e.kind = kSerialLogical;
      append16(e.payload, value.asLogical() ? 1 : 0);
      break;
    case Item::Type::Character:
      e.kind = kSerialText;
      e.lengthWord = static_cast<uint16_t>(value.length());
      e.payload = value.textCopy();
      break;
    default:  // NIL, arrays, objects and blocks
      break;
  }
  return e;
}

std::string encodeHeader(const Element& e) {
  std::string header;
  append16(header, e.kind);
  append16(header, static_cast<uint16_t>(e.payload.size()));
  append16(header, e.lengthWord);
  append16(header, e.decimalsWord);
  return header;
}

// True when every element fits the format's 16-bit fields.
bool fitsFormat(const Item& array) {
  if (array.length() > kMaxSerialElements) return false;
  for (size_t i = 1; i <= array.length(); ++i) {
    const Item* e = array.at(i);
    if (e->isText() && e->length() > kMaxSerialText) return false;
  }
  return true;
}

// Reads exactly n bytes into out; false on a short read.
bool readExactly(int handle, std::string& out, size_t n) {
  out.assign(n, '\0');
  return n == 0 || read(handle, out.data(), static_cast<uint32_t>(n)) == n;
}

// Fixed payload size of a value kind, or -1 for text and unknown kinds.
int fixedPayload(uint16_t kind) {
  switch (kind) {
    case kSerialInt16:
    case kSerialLogical:
      return 2;
    case kSerialInt32:
    case kSerialDate:
      return 4;
    case kSerialDouble:
      return 8;
    default:
      return -1;
  }
}

Item decodeValue(uint16_t kind, const std::string& payload, int width, int decimals) {
  Item value;
  switch (kind) {
    case kSerialInt16:
      value = Item::integer(static_cast<int16_t>(rd16(payload.data())));
      value.setWidth(width, decimals);
      break;
    case kSerialInt32:
      value = Item::integer(static_cast<int32_t>(rd32(payload.data())));
      value.setWidth(width, decimals);
      break;
    case kSerialDouble: {
      uint64_t bits = rd32(payload.data()) | uint64_t{rd32(payload.data() + 4)} << 32;
      double d;
      std::memcpy(&d, &bits, sizeof d);
      value = Item::number(d, width, decimals);
      break;
    }
    case kSerialDate:
      value = Item::date(static_cast<int32_t>(rd32(payload.data())));
      break;
    case kSerialLogical:
      value = Item::logical(rd16(payload.data()) != 0);
      break;
    default:
      break;
  }
  return value;
}

// Reads one element; false when the file ended before the element did.
bool readElement(int handle, Item& out) {
  std::string header;
  if (!readExactly(handle, header, kElementHeaderSize)) return false;
  uint16_t kind = rd16(header.data());
  uint16_t payloadLength = rd16(header.data() + 2);
  int width = rd16(header.data() + 4);
  int decimals = rd16(header.data() + 6);
  std::string payload;
  if (kind == kSerialText) {
    if (!readExactly(handle, payload, payloadLength)) return false;
    out = Item::text(payload);
    return true;
  }
  int fixed = fixedPayload(kind);
  // NIL carries no payload; an unknown kind's payload is skipped so the next header is found.
  if (fixed < 0) return readExactly(handle, payload, kind == kSerialNil ? 0 : payloadLength);
  if (!readExactly(handle, payload, static_cast<size_t>(fixed))) return false;
  out = decodeValue(kind, payload, width, decimals);
  return true;
}

}  // namespace

std::string encodeLocator(const Locator& locator) {
  std::string text;
  append32(text, locator.offset);
  append32(text, locator.total);
  append16(text, locator.count);
  return text;
}

std::optional<Locator> decodeLocator(std::string_view text) {
  if (text.size() != kLocatorSize) return std::nullopt;
  Locator l;
  l.offset = rd32(text.data());
  l.total = rd32(text.data() + 4);
  l.count = rd16(text.data() + 8);
  return l;
}

std::string writeArray(int handle, const Item& array) {
  if (!array.isArray() || dosHandle(handle) < 0 || !fitsFormat(array)) return {};
  int64_t offset = seek(handle, 0, kFromEnd);
  if (offset < 0 || offset > std::numeric_limits<uint32_t>::max()) return {};
  Locator locator;
  locator.offset = static_cast<uint32_t>(offset);
  locator.count = static_cast<uint16_t>(array.length());
  bool ok = true;
  for (size_t i = 1; i <= array.length() && ok; ++i) {
    Element e = encodeElement(*array.at(i));
    ok = write(handle, encodeHeader(e)) && write(handle, e.payload);
    locator.total += static_cast<uint32_t>(kElementHeaderSize + e.payload.size());
  }
  if (!ok) {
    truncate(handle, locator.offset);
    return {};
  }
  return encodeLocator(locator);
}

Item readArray(int handle, const Locator& locator, bool* complete) {
  if (complete) *complete = true;
  if (dosHandle(handle) < 0) return Item::array(0);
  Item result = Item::array(locator.count);
  bool whole = seek(handle, locator.offset, kFromStart) == locator.offset;
  for (size_t i = 1; i <= locator.count && whole; ++i) {
    Item value;
    whole = readElement(handle, value);
    if (whole) result.put(i, std::move(value));
  }
  if (complete) *complete = whole;
  return result;
}

void cutArray(int handle, const Locator& locator) { truncate(handle, locator.offset); }

// ---- natives ------------------------------------------------------------------------------
namespace {

// TWOUTARRAY (array, h): exactly two arguments, an array and a handle above 0; else "".
void twoutarray(host::Frame& f) {
  if (f.count() != 2 || !f.item(1).isArray() || !f.item(2).isNumeric() || f.i32(2) <= 0) {
    return f.retText("");
  }
  f.retText(writeArray(f.i32(2), f.item(1)));
}

// The locator of TWINARRAY and TWCUTARRAY: exactly two arguments, a 10-byte text and a number.
std::optional<Locator> locatorArgument(const host::Frame& f) {
  if (f.count() != 2 || !f.item(1).isText() || !f.item(2).isNumeric()) return std::nullopt;
  return decodeLocator(f.text(1));
}

void twinarray(host::Frame& f) {
  std::optional<Locator> locator = locatorArgument(f);
  if (locator) f.ret(readArray(f.i32(2), *locator));
}

void twcutarray(host::Frame& f) {
  std::optional<Locator> locator = locatorArgument(f);
  if (locator) cutArray(f.i32(2), *locator);
}

}  // namespace

TW_NATIVE("TWOUTARRAY", twoutarray);
TW_NATIVE("TWINARRAY", twinarray);
TW_NATIVE("TWCUTARRAY", twcutarray);

}  // namespace tw::logio
