#include "native/keys/control_field.h"

#include "host/classkit/natives.h"
#include "host/dos/little_endian.h"

namespace tw::keys {

namespace {

// Where bit n lives: the byte index and the in-byte position (0 = least significant).
struct BitPlace {
  size_t byte;
  int position;
};

bool placeOf(size_t size, int n, BitPlace& place) {
  if (n < 1 || static_cast<uint64_t>(size) * 8 < static_cast<uint64_t>(n)) return false;
  place.byte = size - 1 - static_cast<size_t>(n - 1) / 8;
  place.position = n % 8 == 0 ? 7 : n % 8 - 1;
  return true;
}

bool storedBit(std::string_view bits, const BitPlace& p) {
  return (static_cast<uint8_t>(bits[p.byte]) >> p.position) & 1;
}

void writeStoredBit(std::string& bits, const BitPlace& p, bool on) {
  uint8_t b = static_cast<uint8_t>(bits[p.byte]);
  uint8_t mask = static_cast<uint8_t>(1u << p.position);
  bits[p.byte] = static_cast<char>(on ? (b | mask) : (b & ~mask));
}

// The stored value that makes the bit at this place read as `reads`.
bool storedFor(const BitPlace& p, bool reads, bool inverted) {
  return inverted && p.position == kInvertedBitPosition ? !reads : reads;
}

bool force(std::string& bits, int n, bool reads, bool inverted) {
  BitPlace p;
  if (!placeOf(bits.size(), n, p)) return false;
  // Forced, not toggled: setting a bit that already reads as set leaves it set.
  writeStoredBit(bits, p, storedFor(p, reads, inverted));
  return true;
}

bool test(std::string_view bits, int n, bool inverted) {
  BitPlace p;
  if (!placeOf(bits.size(), n, p)) return false;
  return storedBit(bits, p) == storedFor(p, true, inverted);
}

}  // namespace

int ownerCode(std::string_view controlField) {
  if (controlField.size() < kOwnerOffset + 2) return 0;
  uint16_t w = host::dos::rd16(controlField, kOwnerOffset);
  if (w == kNoOwnerStored) return 0;
  if (w == 0) return kNoOwnerStored;
  return w;
}

int recordSignature(std::string_view controlField) {
  if (controlField.size() < kSignatureOffset + 2) return 0;
  return static_cast<int16_t>(host::dos::rd16(controlField, kSignatureOffset));
}

bool setNullBit(std::string& indicators, int n) { return force(indicators, n, true, true); }
bool clearNullBit(std::string& indicators, int n) { return force(indicators, n, false, true); }
bool testNullBit(std::string_view indicators, int n) { return test(indicators, n, true); }
bool setPlainBit(std::string& bits, int n) { return force(bits, n, true, false); }
bool testPlainBit(std::string_view bits, int n) { return test(bits, n, false); }

namespace {

void twowner(host::Frame& f) { f.retInt(ownerCode(f.text(1))); }
void twsig(host::Frame& f) { f.retInt(recordSignature(f.text(1))); }

// The by-reference natives work on a copy and store it back only when the bit was inside.
template <bool (*Op)(std::string&, int)>
void modifyBits(host::Frame& f) {
  std::string bits(f.text(1));
  bool ok = Op(bits, f.i32(2));
  if (ok) f.store(1, host::Item::text(bits));
  f.retLogical(ok);
}

template <bool (*Op)(std::string_view, int)>
void testBits(host::Frame& f) {
  f.retLogical(Op(f.text(1), f.i32(2)));
}

}  // namespace

TW_NATIVE("_TWOWNER", twowner);
TW_NATIVE("_TWSIG", twsig);
TW_NATIVE("TWSETNI", modifyBits<setNullBit>);
TW_NATIVE("TWCLRNI", modifyBits<clearNullBit>);
TW_NATIVE("BITSET", modifyBits<setPlainBit>);
TW_NATIVE("TWNISET", testBits<testNullBit>);
TW_NATIVE("BITTEST", testBits<testPlainBit>);

}  // namespace tw::keys
