// Bulk building of NTX files, and the key collector that feeds it.
#include "host/rdd/ntx_build.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "host/dos/dos.h"
#include "host/rdd/ntx_page.h"

namespace host::rdd {

// ---- NtxBuilder --------------------------------------------------------------------------------

NtxBuilder::NtxBuilder(NtxDefinition def) : def_(std::move(def)) {}

void NtxBuilder::add(std::string_view key, uint32_t recno) {
  size_t ks = def_.keySize;
  size_t n = std::min(key.size(), ks);
  keys_.append(key.data(), n);
  keys_.append(ks - n, ' ');
  recnos_.push_back(recno);
}

void NtxBuilder::reserve(uint64_t n) {
  keys_.reserve(static_cast<size_t>(n) * def_.keySize);
  recnos_.reserve(static_cast<size_t>(n));
}

std::string_view NtxBuilder::keyAt(uint32_t i) const {
  return std::string_view(keys_).substr(size_t(i) * def_.keySize, def_.keySize);
}

namespace {

// Sorts (prefix, position) slots by prefix, keeping the order of equal prefixes: a
// least-significant-digit radix sort over kDigitBits-bit digits, passing over digits that every
// slot has alike (the constant first bytes of many keys).  Fixed-width keys suit it: its cost
// is a few linear passes where a comparison sort pays a comparison per step.
struct PrefixSlot {
  uint64_t prefix;  // key bytes 0-7 big-endian (zero-padded), inverted for descending
  uint32_t i;       // position of the entry in the order added
};
constexpr int kDigitBits = 11;
constexpr uint32_t kDigitValues = 1u << kDigitBits;

void radixSortByPrefix(std::vector<PrefixSlot>& slots) {
  std::vector<PrefixSlot> other(slots.size());
  std::vector<uint32_t> counts(kDigitValues);
  for (int shift = 0; shift < 64; shift += kDigitBits) {
    std::fill(counts.begin(), counts.end(), 0);
    for (const PrefixSlot& x : slots) ++counts[(x.prefix >> shift) & (kDigitValues - 1)];
    if (std::find(counts.begin(), counts.end(), slots.size()) != counts.end()) continue;  // all alike
    uint32_t sum = 0;
    for (uint32_t& c : counts) sum += std::exchange(c, sum);
    for (const PrefixSlot& x : slots) other[counts[(x.prefix >> shift) & (kDigitValues - 1)]++] = x;
    slots.swap(other);
  }
}

}  // namespace

std::vector<uint32_t> NtxBuilder::sortedOrder() const {
  ntx::KeyOrder ko{def_.keySize, def_.descending};
  auto keyPtr = [&](uint32_t i) { return reinterpret_cast<const uint8_t*>(keys_.data()) + size_t(i) * def_.keySize; };
  // Sorting by the first eight key bytes as a number settles most of the order without
  // reaching into the keys; runs of equal prefixes are then put in full entry order.
  size_t prefixLen = std::min<size_t>(def_.keySize, sizeof(uint64_t));
  std::vector<PrefixSlot> slots(recnos_.size());
  for (uint32_t i = 0; i < slots.size(); ++i) {
    const uint8_t* k = keyPtr(i);
    uint64_t p = 0;
    for (size_t b = 0; b < sizeof(uint64_t); ++b) p = (p << 8) | (b < prefixLen ? k[b] : 0);
    slots[i] = PrefixSlot{def_.descending ? ~p : p, i};
  }
  radixSortByPrefix(slots);
  auto before = [&](const PrefixSlot& x, const PrefixSlot& y) {
    int c = ko.compareEntry(keyPtr(x.i), recnos_[x.i], keyPtr(y.i), recnos_[y.i]);
    return c != 0 ? c < 0 : x.i < y.i;
  };
  for (size_t from = 0; from < slots.size();) {
    size_t to = from + 1;
    while (to < slots.size() && slots[to].prefix == slots[from].prefix) ++to;
    // Keys added in record order are often in order already (equal short keys).
    if (to - from > 1 && !std::is_sorted(slots.begin() + from, slots.begin() + to, before))
      std::sort(slots.begin() + from, slots.begin() + to, before);
    from = to;
  }
  std::vector<uint32_t> order(slots.size());
  for (size_t j = 0; j < slots.size(); ++j) order[j] = slots[j].i;
  if (def_.unique) {
    // Equal keys sort by record number: the first of each run is the first record.
    auto last = std::unique(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
      return std::memcmp(keyPtr(a), keyPtr(b), def_.keySize) == 0;
    });
    order.erase(last, order.end());
  }
  return order;
}

namespace ntx {

// ---- shape ---------------------------------------------------------------------------------------

namespace {

std::vector<uint32_t> levelSizes(uint64_t n, uint16_t maxKeys, uint16_t halfPage) {
  if (n <= maxKeys) return {uint32_t(n)};
  uint64_t per = uint64_t(maxKeys) + 1;  // a full page and the separator after it
  uint64_t pages = (n + 1 + per - 1) / per;
  std::vector<uint32_t> sizes(pages, maxKeys);
  uint64_t lastKeys = n - (pages - 1) * per;
  sizes.back() = uint32_t(lastKeys);
  if (lastKeys < halfPage) {
    uint64_t both = uint64_t(maxKeys) + lastKeys;
    sizes[pages - 2] = uint32_t((both + 1) / 2);
    sizes[pages - 1] = uint32_t(both / 2);
  }
  return sizes;
}

// Writes n bytes at `offset` of the new index; throws NtxError Failure::Write naming `path`.
void writeAll(int handle, const std::string& path, uint32_t offset, const uint8_t* data,
              size_t n) {
  if (host::dos::writeAt(handle, offset, data, uint32_t(n))) return;
  int err = host::dos::lastError();
  throw NtxError(path, "cannot write the new index at byte " + std::to_string(offset) +
                           " (DOS error " + std::to_string(err) + ")",
                 err, NtxError::Failure::Write);
}

// Writes pages at consecutive offsets through a buffer.
class PageSink {
 public:
  PageSink(int handle, const std::string& path, uint32_t firstOffset)
      : handle_(handle), path_(path), start_(firstOffset), next_(firstOffset) {}
  uint32_t put(const PageBytes& page) {
    buf_.insert(buf_.end(), page.begin(), page.end());
    uint32_t at = next_;
    next_ += kPageSize;
    if (buf_.size() >= kBatch * kPageSize) flush();
    return at;
  }
  void flush() {
    writeAll(handle_, path_, start_, buf_.data(), buf_.size());
    start_ += uint32_t(buf_.size());
    buf_.clear();
  }

 private:
  static constexpr size_t kBatch = 64;  // pages per write
  int handle_;
  const std::string& path_;
  uint32_t start_;  // file offset of buf_[0]
  uint32_t next_;   // offset the next page gets
  std::vector<uint8_t> buf_;
};

// Lays out the tree of a given shape, taking entries in index order.
class TreeWriter {
 public:
  TreeWriter(const std::vector<std::vector<uint32_t>>& shape, const Layout& layout,
             const NtxBuilder& keys, const std::vector<uint32_t>& order, PageSink& sink,
             const NtxProgress& progress, uint64_t every)
      : shape_(shape), l_(layout), keys_(keys), order_(order), sink_(sink), progress_(progress),
        every_(every) {
    // First child (on the level below) of each page.
    firstChild_.resize(shape.size());
    for (size_t lv = 1; lv < shape.size(); ++lv) {
      uint32_t c = 0;
      for (uint32_t k : shape[lv]) {
        firstChild_[lv].push_back(c);
        c += k + 1;
      }
    }
  }

  uint32_t writePage(size_t level, uint32_t index) {
    PageBytes b{};
    PageEditor e(b.data(), l_);
    e.clear();
    uint32_t k = shape_[level][index];
    for (uint32_t j = 0; j <= k; ++j) {
      uint32_t child = level == 0 ? 0 : writePage(level - 1, firstChild_[level][index] + j);
      if (j == k) {
        e.setChild(k, child);
        break;
      }
      uint32_t i = order_[next_++];
      e.append(child, keys_.recnoAt(i), reinterpret_cast<const uint8_t*>(keys_.keyAt(i).data()));
      if (progress_ && every_ && next_ % every_ == 0) progress_(next_, order_.size());
    }
    return sink_.put(b);
  }

 private:
  const std::vector<std::vector<uint32_t>>& shape_;
  const Layout& l_;
  const NtxBuilder& keys_;
  const std::vector<uint32_t>& order_;
  PageSink& sink_;
  const NtxProgress& progress_;
  uint64_t every_;
  std::vector<std::vector<uint32_t>> firstChild_;
  uint64_t next_ = 0;  // entries written
};

}  // namespace

std::vector<std::vector<uint32_t>> buildShape(uint64_t n, uint16_t maxKeys, uint16_t halfPage) {
  std::vector<std::vector<uint32_t>> levels;
  for (;;) {
    levels.push_back(levelSizes(n, maxKeys, halfPage));
    if (levels.back().size() == 1) return levels;
    n = levels.back().size() - 1;
  }
}

void writeNewIndex(int handle, const std::string& path, const NtxBuilder& keys,
                   const NtxProgress& progress, uint64_t progressEvery) {
  const NtxDefinition& def = keys.definition();
  if (auto problem = checkDefinition(def)) throw NtxError(path, *problem);
  Header h = newHeader(def);
  std::vector<uint32_t> order = keys.sortedOrder();
  auto shape = buildShape(order.size(), h.layout.maxKeys, h.layout.halfPage);
  // Pages are 1024 bytes at 32-bit offsets: refuse what cannot be addressed.
  uint64_t pages = 0;
  for (auto& lv : shape) pages += lv.size();
  if ((pages + 1) * kPageSize > UINT32_MAX) throw NtxError(path, "too many keys for one index file");

  PageBytes header{};  // a zero header until the tree is complete: no reader takes it as valid
  writeAll(handle, path, 0, header.data(), kPageSize);
  PageSink sink(handle, path, kPageSize);
  TreeWriter writer(shape, h.layout, keys, order, sink, progress, progressEvery);
  h.root = writer.writePage(shape.size() - 1, 0);
  sink.flush();
  h.counter = 1;
  formatHeader(h, header.data());
  writeAll(handle, path, 0, header.data(), kPageSize);
  if (progress) progress(order.size(), order.size());
}

}  // namespace ntx
}  // namespace host::rdd
