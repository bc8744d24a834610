// One NTX tree page in memory: reading its items in key order and changing it the way the
// format expects (the offset table is permuted, item bytes stay in their slots), plus the
// checks that make a page read from disk safe to use.  No I/O here; ntx_store.h reads and
// writes pages, ntx_tree.h decides what to change.
//
// A page holds k keys: offset-table entries 0 ... k-1 address the items in key order, entry k
// addresses an item used only for its child pointer (keys after every key of the page), and
// entries k+1 ... max address the free item slots.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "host/rdd/ntx_format.h"

namespace host::rdd::ntx {

using PageBytes = std::array<uint8_t, kPageSize>;
// Pages as the cache hands them out: immutable once read; a change writes a new buffer.
using PageRef = std::shared_ptr<const PageBytes>;

// Read access to a page.  The bytes must stay alive while the view is used.
class PageView {
 public:
  PageView(const uint8_t* bytes, const Layout& layout) : p_(bytes), l_(&layout) {}
  uint16_t count() const { return rd16(p_); }
  uint16_t entry(uint32_t i) const { return rd16(p_ + 2 + 2 * i); }  // i in 0 ... max
  uint32_t child(uint32_t i) const { return rd32(p_ + entry(i) + kItemChild); }  // 0 ... count
  uint32_t recno(uint32_t i) const { return rd32(p_ + entry(i) + kItemRecno); }  // 0 ... count-1
  const uint8_t* key(uint32_t i) const { return p_ + entry(i) + kItemKey; }
  const Layout& layout() const { return *l_; }

 protected:
  const uint8_t* p_;
  const Layout* l_;
};

// Why a page read from disk cannot be used (key count over the maximum, an item outside the
// page, two entries addressing one item), or nullopt.  Child pointers are checked where they
// are followed.
std::optional<std::string> checkPage(const uint8_t* bytes, const Layout& layout);

// Changes a page in place.  REQUIRES: the page passed checkPage().
class PageEditor : public PageView {
 public:
  PageEditor(uint8_t* bytes, const Layout& layout);

  // An empty page: no keys, right child 0, entries addressing slots in order.
  void clear();
  // Inserts an item at position pos (0 ... count) in the first free slot; the entries from pos
  // on move up.  REQUIRES: count() < maxKeys.
  void insert(uint32_t pos, uint32_t child, uint32_t recno, const uint8_t* key);
  // Appends an item after the last key: insert(count(), ...).
  void append(uint32_t child, uint32_t recno, const uint8_t* key) { insert(count(), child, recno, key); }
  // Removes the item at pos (0 ... count-1); its slot becomes the first free one.
  void remove(uint32_t pos);
  void setChild(uint32_t i, uint32_t child);
  // Replaces record number and key of item i, keeping its child pointer.
  void setEntry(uint32_t i, uint32_t recno, const uint8_t* key);

 private:
  uint8_t* w() { return const_cast<uint8_t*>(p_); }
  void setCount(uint16_t k);
  void setEntryOffset(uint32_t i, uint16_t off);
  // Makes entries count+1 ... max address exactly the unused slots (pages of other writers may
  // leave anything there); repacks a page whose items do not sit on slot boundaries.
  void normalizeFreeEntries();
};

// Total order of entries: key bytes (reversed for a descending index), then record number
// ascending, so that equal keys keep record order in both directions.
struct KeyOrder {
  uint16_t keySize = 0;
  bool descending = false;

  // Compares the first n bytes of two keys in index order.
  int compare(const uint8_t* a, const uint8_t* b, size_t n) const {
    int c = std::memcmp(a, b, n);
    return descending ? -c : c;
  }
  int compareEntry(const uint8_t* ka, uint32_t ra, const uint8_t* kb, uint32_t rb) const {
    int c = compare(ka, kb, keySize);
    if (c != 0) return c;
    return ra < rb ? -1 : (ra > rb ? 1 : 0);
  }
};

}  // namespace host::rdd::ntx
