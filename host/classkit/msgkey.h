// The fixed-size lookup key of a message or native name, as the host compares names: upper case,
// ten significant characters.  Message tables and the native registry hash these keys, so a
// lookup costs a few word operations and never touches the heap.  This file owns the name
// normalisation only; the tables live in classkit and natives.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace host::classkit {

// Characters of a name that the host compares; the rest are ignored.
inline constexpr int kSignificantChars = 10;

struct MsgKey {
  char name[kSignificantChars];  // upper case, NUL-padded
  uint8_t assign;                // 1: the assignment message "_name"
  uint8_t pad;                   // always 0, so that whole-key comparison is exact

  // The key of a message as sent: a leading '_' makes it the assignment of the rest, whose
  // first ten characters count ("_positionalXYZ" assigns POSITIONAL).
  static MsgKey message(std::string_view text) {
    if (!text.empty() && text.front() == '_') return make(text.substr(1), 1);
    return make(text, 0);
  }
  // The key of a plain name (a variable, or a native's host name such as "_TWCON005", whose
  // underscore is part of the name).
  static MsgKey plain(std::string_view text) { return make(text, 0); }

  bool operator==(const MsgKey& o) const { return std::memcmp(this, &o, sizeof(MsgKey)) == 0; }
  bool operator!=(const MsgKey& o) const { return !(*this == o); }

  uint32_t hash() const {
    uint64_t a;
    uint32_t b;
    std::memcpy(&a, this, 8);
    std::memcpy(&b, reinterpret_cast<const char*>(this) + 8, 4);
    uint64_t h = (a ^ (uint64_t{b} << 29) ^ b) * 0x9E3779B97F4A7C15ull;
    return static_cast<uint32_t>(h >> 32);
  }

  // The significant name as text (for error texts and listings).
  std::string_view view() const {
    size_t n = 0;
    while (n < kSignificantChars && name[n] != '\0') ++n;
    return std::string_view(name, n);
  }

 private:
  static MsgKey make(std::string_view text, uint8_t isAssign) {
    MsgKey k;
    std::memset(&k, 0, sizeof k);
    size_t n = text.size() < kSignificantChars ? text.size() : kSignificantChars;
    for (size_t i = 0; i < n; ++i) {
      char c = text[i];
      k.name[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    k.assign = isAssign;
    return k;
  }
};
static_assert(sizeof(MsgKey) == 12, "MsgKey is compared and hashed as twelve raw bytes");

struct MsgKeyHash {
  size_t operator()(const MsgKey& k) const { return k.hash(); }
};

}  // namespace host::classkit
