// The NTX file layout: header page fields, page geometry and the rule for the number of keys a
// page holds.  This file owns the byte layout of the header and the little-endian helpers;
// pages are read and changed through ntx_page.h, and nothing here does I/O.
//
// Header (page 0):  0 signature word, 2 change counter, 4 root page offset, 8 first free page,
// 12 item size, 14 key size, 16 key decimals, 18 max keys per page, 20 half page, 22 key
// expression (256 bytes), 278 unique flag, 280 descending flag, 282 FOR text (256 bytes),
// and in the last four bytes, which other writers leave zero, the change counter's high part
// (how often this engine carried the 16-bit counter past 65535).
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "host/dos/little_endian.h"
#include "host/rdd/ntx_file.h"

namespace host::rdd::ntx {

inline constexpr uint32_t kPageSize = 1024;  // header and every tree page

// Header field offsets.
inline constexpr uint32_t kHdrSignature = 0;   // 16-bit flags word
inline constexpr uint32_t kHdrCounter = 2;     // 16-bit change counter, +1 per header write
inline constexpr uint32_t kHdrRoot = 4;        // 32-bit file offset of the root page
inline constexpr uint32_t kHdrFree = 8;        // 32-bit file offset of the first free page, 0 = none
inline constexpr uint32_t kHdrItemSize = 12;   // 16-bit key size + 8
inline constexpr uint32_t kHdrKeySize = 14;    // 16-bit
inline constexpr uint32_t kHdrKeyDec = 16;     // 16-bit key decimals
inline constexpr uint32_t kHdrMaxKeys = 18;    // 16-bit keys per page
inline constexpr uint32_t kHdrHalfPage = 20;   // 16-bit minimum fill of a non-root page
inline constexpr uint32_t kHdrKeyExpr = 22;    // key expression, NUL-terminated
inline constexpr uint32_t kHdrUnique = 278;    // 1 = unique
inline constexpr uint32_t kHdrDescending = 280;  // 1 = descending
inline constexpr uint32_t kHdrForExpr = 282;   // FOR text, NUL-terminated, valid with kSigHasFor
inline constexpr uint32_t kExprFieldSize = 256;  // both expression fields, NUL included
inline constexpr uint32_t kHdrFixedEnd = 22;   // the numeric fields rewritten by header updates
inline constexpr uint32_t kHdrCounterHigh = 1020;  // 32-bit: carries of the change counter (0 until
                                                   // the first 65,536 header writes)

// Signature word bits.
inline constexpr uint16_t kSigHasFor = 0x0001;   // a FOR condition is stored at kHdrForExpr
inline constexpr uint16_t kSigNtx = 0x0006;      // both bits set in every current NTX file
inline constexpr uint16_t kSigOldest = 0x0003;   // oldest format (no FOR, no descending)
inline constexpr uint16_t kSigKnownBits = 0x001F;  // bits 5-7 (and the high byte) are reserved

// Item: child page offset, record number, key.
inline constexpr uint32_t kItemChild = 0;
inline constexpr uint32_t kItemRecno = 4;
inline constexpr uint32_t kItemKey = 8;
inline constexpr uint32_t kItemOverhead = 8;  // item size = key size + 8

inline constexpr uint32_t kMaxKeySize = 256;  // the largest key other readers accept
inline constexpr uint32_t kMinMaxKeys = 2;     // a page must hold at least two keys

// The index semaphore: one byte far beyond the data of the .ntx.
inline constexpr uint32_t kSemaphoreOffset = 1000000000;
inline constexpr uint32_t kSemaphoreLength = 1;

// Words of the header and the pages are little-endian.
using host::dos::rd16;
using host::dos::rd32;
using host::dos::wr16;
using host::dos::wr32;

// Keys per page for a key size: (max + 1) offsets and (max + 1) items after the count word must
// fit in 1022 bytes, and the result is made even so that a split leaves two equal halves.
inline uint16_t maxKeysFor(uint32_t keySize) {
  uint32_t m = 1022 / (keySize + 10) - 1;
  if (m > 2 && (m & 1)) --m;
  return uint16_t(m);
}

// Geometry of the pages of one file, from its header.
struct Layout {
  uint16_t keySize = 0;
  uint16_t itemSize = 0;
  uint16_t maxKeys = 0;
  uint16_t halfPage = 0;
  // First byte after the offset table: items live in [itemBase, kPageSize - itemSize].
  uint32_t itemBase() const { return 2 + 2 * (uint32_t(maxKeys) + 1); }
  // Offset of item slot s (0 ... maxKeys) in a page laid out by this engine.
  uint32_t slotOffset(uint32_t s) const { return itemBase() + s * uint32_t(itemSize); }
};

// The parsed header.
struct Header {
  uint16_t signature = 0;
  uint16_t counter = 0;
  uint32_t counterHigh = 0;  // with counter: a 48-bit count of header writes
  uint32_t root = 0;
  uint32_t freeList = 0;
  Layout layout;
  uint16_t keyDecimals = 0;
  std::string keyExpr;
  std::string forExpr;
  bool unique = false;
  bool descending = false;
};

// Parses a header page.  Returns an explanation of what is wrong, or nullopt when the header is
// usable for a file of `fileSize` bytes.
std::optional<std::string> parseHeader(const uint8_t* page, uint64_t fileSize, Header& out);
// Writes a complete header page (1024 bytes) for `h`.
void formatHeader(const Header& h, uint8_t* page);
// Writes only the numeric fields (bytes 0 ... kHdrFixedEnd) into `out`.
void formatHeaderFixed(const Header& h, uint8_t* out);
// The header of a new index with definition fields given; counter, root and free are zero.
// REQUIRES: the definition was checked (key size 1 ... kMaxKeySize, texts below 256 bytes).
Header newHeader(const NtxDefinition& def);
// What is wrong with a definition for a new file, or nullopt.
std::optional<std::string> checkDefinition(const NtxDefinition& def);

}  // namespace host::rdd::ntx
