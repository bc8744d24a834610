// The byte order of every binary word the host and the library store: DOS files (DBF, DBT and
// NTX headers, index pages, the log's image file) and the library's packed texts (column
// descriptors, record control fields) hold 16- and 32-bit words little-endian, low byte first.
// These helpers are the one place that reads and writes them; they know nothing of formats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace host::dos {

// The word at p.  REQUIRES: p points at 2 (rd16) or 4 (rd32) readable bytes.
inline uint16_t rd16(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}
inline uint32_t rd32(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

// Stores v at p.  REQUIRES: p points at 2 (wr16) or 4 (wr32) writable bytes.
inline void wr16(void* p, uint16_t v) {
  auto* b = static_cast<uint8_t*>(p);
  b[0] = static_cast<uint8_t>(v);
  b[1] = static_cast<uint8_t>(v >> 8);
}
inline void wr32(void* p, uint32_t v) {
  auto* b = static_cast<uint8_t*>(p);
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The word at byte `at` of a text.  REQUIRES: at + 2 (rd16) or at + 4 (rd32) <= bytes.size().
inline uint16_t rd16(std::string_view bytes, size_t at) { return rd16(bytes.data() + at); }
inline uint32_t rd32(std::string_view bytes, size_t at) { return rd32(bytes.data() + at); }

// Appends v to a text.
inline void append16(std::string& out, uint16_t v) {
  char b[2];
  wr16(b, v);
  out.append(b, sizeof b);
}
inline void append32(std::string& out, uint32_t v) {
  char b[4];
  wr32(b, v);
  out.append(b, sizeof b);
}

}  // namespace host::dos
