// The cache of checked NTX pages of one open index file, by file offset, holding at most a
// fixed number of pages: beyond that the page used longest ago goes, one at a time, so the
// pages every descent passes (the root and the levels below it) stay while leaves come and go.
// Whether cached pages may be trusted is the page store's (ntx_store.h); this class only keeps
// them.  Pages are shared and immutable, so a page that leaves the cache stays valid for
// whoever still holds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/rdd/ntx_page.h"

namespace host::rdd::ntx {

class PageCache {
 public:
  explicit PageCache(size_t limit) : limit_(limit) {}

  // The page at `offset`, or nullptr; a page found counts as just used.  Offsets are those of
  // pages (multiples of the page size); put() keeps nothing at any other.
  const PageRef* find(uint32_t offset);
  // Keeps `page` as the page at `offset` (replacing what was there), evicting the page used
  // longest ago when the cache is full.
  void put(uint32_t offset, PageRef page);
  // Whether the page at `offset` is kept (without counting it as used).
  bool holds(uint32_t offset) const;
  void erase(uint32_t offset);
  // Drops every page at or beyond `offset` (pages cut off the file).
  void eraseFrom(uint32_t offset);
  void clear();
  size_t size() const { return count_; }
  size_t limit() const { return limit_; }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  // Slots form a doubly linked list from the most to the least recently used.
  struct Slot {
    uint32_t offset = 0;
    PageRef page;
    uint32_t newer = kNone;
    uint32_t older = kNone;
  };
  void unlink(uint32_t s);
  void pushNewest(uint32_t s);
  void release(uint32_t s);

  size_t limit_;
  uint32_t* entry(uint32_t offset);  // index_ entry of the page at offset, nullptr if none

  // Slot by page number (offset / page size), kNone when not cached: an index file's pages
  // are numbered densely, so a vector is both the smallest and the fastest map here.
  std::vector<uint32_t> index_;
  size_t count_ = 0;
  std::vector<Slot> slots_;
  std::vector<uint32_t> freeSlots_;
  uint32_t newest_ = kNone;
  uint32_t oldest_ = kNone;
};

}  // namespace host::rdd::ntx
