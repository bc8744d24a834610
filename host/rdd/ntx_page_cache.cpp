// Least-recently-used cache of index pages.
#include "host/rdd/ntx_page_cache.h"

#include <algorithm>

namespace host::rdd::ntx {

// Takes slot s out of the recency list, patching its neighbours or, at either end, newest_ and
// oldest_.
void PageCache::unlink(uint32_t s) {
  Slot& x = slots_[s];
  if (x.newer != kNone) slots_[x.newer].older = x.older;
  else newest_ = x.older;
  if (x.older != kNone) slots_[x.older].newer = x.newer;
  else oldest_ = x.newer;
  x.newer = x.older = kNone;
}

// The list's head is the newest slot; a slot pushed into an empty list is also its oldest.
void PageCache::pushNewest(uint32_t s) {
  Slot& x = slots_[s];
  x.newer = kNone;
  x.older = newest_;
  if (newest_ != kNone) slots_[newest_].newer = s;
  newest_ = s;
  if (oldest_ == kNone) oldest_ = s;
}

// Maps an offset to its page number (offset 3072 gives entry 3); returns nullptr past index_ so
// callers need no size check.
uint32_t* PageCache::entry(uint32_t offset) {
  uint32_t n = offset / kPageSize;
  return n < index_.size() ? &index_[n] : nullptr;
}

// The slot index goes to freeSlots_ for put() to reuse; resetting the page drops only the cache's
// reference.
void PageCache::release(uint32_t s) {
  unlink(s);
  index_[slots_[s].offset / kPageSize] = kNone;
  --count_;
  slots_[s].page.reset();
  freeSlots_.push_back(s);
}

const PageRef* PageCache::find(uint32_t offset) {
  uint32_t* e = entry(offset);
  // The offset check rejects offsets that share a page number but are not its start, such as 3073
  // against slot offset 3072.
  if (!e || *e == kNone || slots_[*e].offset != offset) return nullptr;
  uint32_t s = *e;
  // The caller is about to search the page: asking for all of its cache lines at once costs
  // one wait for memory instead of one for each step of the search.
  const uint8_t* bytes = slots_[s].page->data();
  for (uint32_t at = 0; at < kPageSize; at += 64) __builtin_prefetch(bytes + at);
  if (s != newest_) {
    unlink(s);
    pushNewest(s);
  }
  return &slots_[s].page;
}

bool PageCache::holds(uint32_t offset) const {
  uint32_t n = offset / kPageSize;
  return n < index_.size() && index_[n] != kNone && slots_[index_[n]].offset == offset;
}

void PageCache::put(uint32_t offset, PageRef page) {
  if (offset % kPageSize != 0) return;  // never a page of the file: nothing to keep
  uint32_t* e = entry(offset);
  // Replacing a kept page reuses its slot, so count_ stays the same.
  if (e && *e != kNone) {
    uint32_t s = *e;
    slots_[s].page = std::move(page);
    if (s != newest_) {
      unlink(s);
      pushNewest(s);
    }
    return;
  }
  // Evicting before taking a slot lets the slot just freed be the one reused.
  if (count_ >= limit_ && oldest_ != kNone) release(oldest_);
  uint32_t s;
  if (!freeSlots_.empty()) {
    s = freeSlots_.back();
    freeSlots_.pop_back();
  } else {
    s = static_cast<uint32_t>(slots_.size());
    slots_.emplace_back();
  }
  slots_[s].offset = offset;
  slots_[s].page = std::move(page);
  pushNewest(s);
  uint32_t n = offset / kPageSize;
  // Grows to at least double, so filling page numbers one by one resizes only rarely.
  if (n >= index_.size()) index_.resize(std::max<size_t>(n + 1, index_.size() * 2), kNone);
  index_[n] = s;
  ++count_;
}

void PageCache::erase(uint32_t offset) {
  uint32_t* e = entry(offset);
  if (e && *e != kNone && slots_[*e].offset == offset) release(*e);
}

void PageCache::eraseFrom(uint32_t offset) {
  // Rounds up to a page number: offset 2500 starts at page 3, so page 2 (2048 to 3071) stays.
  for (size_t n = (uint64_t(offset) + kPageSize - 1) / kPageSize; n < index_.size(); ++n)
    if (index_[n] != kNone) release(index_[n]);
}

void PageCache::clear() {
  index_.clear();
  count_ = 0;
  slots_.clear();
  freeSlots_.clear();
  newest_ = oldest_ = kNone;
}

}  // namespace host::rdd::ntx
