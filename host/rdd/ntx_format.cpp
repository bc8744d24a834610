// Header parsing and formatting for NTX files.
#include "host/rdd/ntx_format.h"

#include <algorithm>

namespace host::rdd::ntx {
namespace {

// Takes the text up to the first NUL byte; when the field holds no NUL, std::find returns p + size
// and all `size` bytes are taken.
std::string readText(const uint8_t* p, uint32_t size) {
  const uint8_t* end = std::find(p, p + size, uint8_t(0));
  return std::string(reinterpret_cast<const char*>(p), size_t(end - p));
}

// Zeroes the whole field, then copies at most size - 1 bytes, so at least one NUL always ends the
// text and readText() stops there; a longer text is cut.
void writeText(uint8_t* p, uint32_t size, const std::string& text) {
  std::memset(p, 0, size);
  std::memcpy(p, text.data(), std::min<size_t>(text.size(), size - 1));
}

// The offset must lie past the header page, sit on a page boundary and leave a whole page inside
// the file. The sum is taken in 64 bits so that an offset near the 32-bit limit cannot wrap.
// Example: with 1024-byte pages and a 3072-byte file, 1024 and 2048 pass while 0, 1500 and 3072
// fail.
bool isPageOffset(uint32_t off, uint64_t fileSize) {
  return off >= kPageSize && off % kPageSize == 0 && uint64_t(off) + kPageSize <= fileSize;
}

}  // namespace

// Reads every field first and checks them in order, returning the message of the first problem;
// `out` is assigned only when all checks pass, so it is untouched after a failure.
std::optional<std::string> parseHeader(const uint8_t* page, uint64_t fileSize, Header& out) {
  Header h;
  h.signature = rd16(page + kHdrSignature);
  h.counter = rd16(page + kHdrCounter);
  h.counterHigh = rd32(page + kHdrCounterHigh);
  h.root = rd32(page + kHdrRoot);
  h.freeList = rd32(page + kHdrFree);
  h.layout.itemSize = rd16(page + kHdrItemSize);
  h.layout.keySize = rd16(page + kHdrKeySize);
  h.keyDecimals = rd16(page + kHdrKeyDec);
  h.layout.maxKeys = rd16(page + kHdrMaxKeys);
  h.layout.halfPage = rd16(page + kHdrHalfPage);

  // No bit outside the known set may be present, and either all the NTX bits are set or the value
  // is exactly the oldest signature.
  bool knownSig = (h.signature & ~kSigKnownBits) == 0 &&
                  ((h.signature & kSigNtx) == kSigNtx || h.signature == kSigOldest);
  if (!knownSig) return "not an NTX file (signature " + std::to_string(h.signature) + ")";
  const Layout& l = h.layout;
  if (l.keySize == 0 || l.keySize > kMaxKeySize)
    return "bad key size " + std::to_string(l.keySize);
  if (l.itemSize != l.keySize + kItemOverhead)
    return "item size " + std::to_string(l.itemSize) + " does not match key size " +
           std::to_string(l.keySize);
  // The item area, holding one item more than maxKeys, must fit in the page behind the offset
  // table. The count is widened to 32 bits so that maxKeys + 1 cannot wrap.
  if (l.maxKeys < kMinMaxKeys || l.itemBase() + (uint32_t(l.maxKeys) + 1) * l.itemSize > kPageSize)
    return "bad keys per page " + std::to_string(l.maxKeys) + " for key size " +
           std::to_string(l.keySize);
  // The minimum fill only steers merges; a value out of range is replaced, not refused.
  if (h.layout.halfPage == 0 || h.layout.halfPage > l.maxKeys / 2)
    h.layout.halfPage = uint16_t(l.maxKeys / 2);
  // At least the header page and one tree page are needed before the root offset can be valid.
  if (fileSize < 2 * kPageSize) return "file too short (" + std::to_string(fileSize) + " bytes)";
  if (!isPageOffset(h.root, fileSize))
    return "root page offset " + std::to_string(h.root) + " outside the file or not a page";
  if (h.freeList != 0 && !isPageOffset(h.freeList, fileSize))
    return "free page offset " + std::to_string(h.freeList) + " outside the file or not a page";

  h.keyExpr = readText(page + kHdrKeyExpr, kExprFieldSize);
  h.unique = page[kHdrUnique] != 0;
  // The oldest signature carries neither a descending flag nor a FOR text, so both keep their
  // defaults.
  if (h.signature != kSigOldest) {
    h.descending = page[kHdrDescending] != 0;
    if (h.signature & kSigHasFor) h.forExpr = readText(page + kHdrForExpr, kExprFieldSize);
  }
  out = std::move(h);
  return std::nullopt;
}

// Writes only the fixed numeric fields and leaves every other byte of `out` as it was.
void formatHeaderFixed(const Header& h, uint8_t* out) {
  wr16(out + kHdrSignature, h.signature);
  wr16(out + kHdrCounter, h.counter);
  wr32(out + kHdrRoot, h.root);
  wr32(out + kHdrFree, h.freeList);
  wr16(out + kHdrItemSize, h.layout.itemSize);
  wr16(out + kHdrKeySize, h.layout.keySize);
  wr16(out + kHdrKeyDec, h.keyDecimals);
  wr16(out + kHdrMaxKeys, h.layout.maxKeys);
  wr16(out + kHdrHalfPage, h.layout.halfPage);
}

// Clearing the page first leaves every unused byte zero. The FOR text is written only when the
// signature carries its bit, matching parseHeader().
void formatHeader(const Header& h, uint8_t* page) {
  std::memset(page, 0, kPageSize);
  formatHeaderFixed(h, page);
  wr32(page + kHdrCounterHigh, h.counterHigh);
  writeText(page + kHdrKeyExpr, kExprFieldSize, h.keyExpr);
  page[kHdrUnique] = h.unique ? 1 : 0;
  page[kHdrDescending] = h.descending ? 1 : 0;
  if (h.signature & kSigHasFor) writeText(page + kHdrForExpr, kExprFieldSize, h.forExpr);
}

std::optional<std::string> checkDefinition(const NtxDefinition& def) {
  if (def.keySize == 0 || def.keySize > kMaxKeySize)
    return "key size " + std::to_string(def.keySize) + " outside 1 ... " +
           std::to_string(kMaxKeySize);
  // The limits match writeText(), which keeps size - 1 bytes. A NUL byte inside the text is
  // refused because readText() would cut the text there.
  if (def.keyExpr.size() >= kExprFieldSize) return "key expression longer than 255 bytes";
  if (def.forExpr.size() >= kExprFieldSize) return "FOR condition longer than 255 bytes";
  if (def.keyExpr.find('\0') != std::string::npos || def.forExpr.find('\0') != std::string::npos)
    return "expression text contains a NUL byte";
  return std::nullopt;
}

// Sets halfPage to maxKeys / 2, the same value parseHeader() falls back to; the counter, root and
// free list are not set here.
Header newHeader(const NtxDefinition& def) {
  Header h;
  h.signature = uint16_t(kSigNtx | (def.forExpr.empty() ? 0 : kSigHasFor));
  h.layout.keySize = def.keySize;
  h.layout.itemSize = uint16_t(def.keySize + kItemOverhead);
  h.layout.maxKeys = maxKeysFor(def.keySize);
  h.layout.halfPage = uint16_t(h.layout.maxKeys / 2);
  h.keyDecimals = def.keyDecimals;
  h.keyExpr = def.keyExpr;
  h.forExpr = def.forExpr;
  h.unique = def.unique;
  h.descending = def.descending;
  return h;
}

}  // namespace host::rdd::ntx
