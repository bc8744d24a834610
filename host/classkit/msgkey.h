// The fixed-size lookup key of a message or native name, as the host compares names: upper case,
// ten significant characters.  Message tables and the native registry hash these keys, so a
// lookup costs a few word operations and never touches the heap.  This file owns the name
// normalisation only; the tables live in classkit and natives.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace host::classkit {

// Characters of a name that the host compares; the rest are ignored.
inline constexpr int kSignificantChars = 10;

// The key lives in two registers: it is built from word loads of the name, never through a
// byte buffer (a round trip through memory costs store-forwarding stalls on every send).
class MsgKey {
 public:
  MsgKey() = default;

  // The key of a message as sent: a leading '_' makes it the assignment of the rest, whose
  // first ten characters count ("_positionalXYZ" assigns POSITIONAL).
  static MsgKey message(std::string_view text) {
    if (!text.empty() && text.front() == '_') return make(text.substr(1), true);
    return make(text, false);
  }
  // The key of a plain name (a variable, or a native's host name such as "_TWCON005", whose
  // underscore is part of the name).
  static MsgKey plain(std::string_view text) { return make(text, false); }

  bool isAssignment() const { return (hi_ >> kAssignShift) & 1; }
  // The same name as an assignment message ("_name").
  MsgKey asAssignment() const {
    MsgKey k = *this;
    k.hi_ |= uint32_t{1} << kAssignShift;
    return k;
  }

  bool operator==(const MsgKey& o) const { return lo_ == o.lo_ && hi_ == o.hi_; }
  bool operator!=(const MsgKey& o) const { return !(*this == o); }

  uint32_t hash() const {
    uint64_t h = (lo_ ^ (uint64_t{hi_} << 29) ^ hi_) * 0x9E3779B97F4A7C15ull;
    return static_cast<uint32_t>(h >> 32);
  }

 private:
  static_assert(std::endian::native == std::endian::little,
                "keys assemble names with little-endian word loads");
  static constexpr int kAssignShift = 16;  // bit of hi_ that marks an assignment

  template <class T>
  static T load(const char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }

  // The first n (< 8) bytes of p in the low bytes of a word, by two overlapping loads.
  static uint64_t loadShort(const char* p, size_t n) {
    if (n >= 4) return load<uint32_t>(p) | uint64_t{load<uint32_t>(p + n - 4)} << (8 * (n - 4));
    if (n >= 2) return load<uint16_t>(p) | uint64_t{load<uint16_t>(p + n - 2)} << (8 * (n - 2));
    return n ? static_cast<unsigned char>(p[0]) : 0;
  }

  // Upper-cases ASCII letters in all eight bytes of a word at once; other bytes stay.  OR-ing
  // the high bit into every byte keeps the subtractions from borrowing across bytes.
  static uint64_t upperWord(uint64_t x) {
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    uint64_t atLeastA = (x | kHigh) - kOnes * 'a';    // high bit kept: byte >= 'a'
    uint64_t pastZ = (x | kHigh) - kOnes * ('z' + 1);  // high bit kept: byte > 'z'
    uint64_t lower = atLeastA & ~pastZ & ~x & kHigh;   // ASCII bytes in 'a'..'z'
    return x ^ (lower >> 2);                           // 0x80 >> 2 is the case bit 0x20
  }

  static MsgKey make(std::string_view text, bool isAssign) {
    const char* p = text.data();
    size_t n = text.size() < kSignificantChars ? text.size() : kSignificantChars;
    uint64_t lo, rest = 0;
    if (n >= 8) {
      lo = load<uint64_t>(p);
      if (n == 10) rest = load<uint16_t>(p + 8);
      else if (n == 9) rest = static_cast<unsigned char>(p[8]);
    } else {
      lo = loadShort(p, n);
    }
    MsgKey k;
    k.lo_ = upperWord(lo);
    k.hi_ = static_cast<uint32_t>(upperWord(rest)) | uint32_t{isAssign} << kAssignShift;
    return k;
  }

  uint64_t lo_ = 0;  // name bytes 0-7, upper case, NUL-padded (byte i in bits 8i..8i+7)
  uint32_t hi_ = 0;  // name bytes 8-9 in bits 0-15; bit 16: assignment
};

struct MsgKeyHash {
  size_t operator()(const MsgKey& k) const { return k.hash(); }
};

}  // namespace host::classkit
