// Least-recently-used cache of index pages.
#include "host/rdd/ntx_page_cache.h"

namespace host::rdd::ntx {

void PageCache::unlink(uint32_t s) {
  Slot& x = slots_[s];
  if (x.newer != kNone) slots_[x.newer].older = x.older;
  else newest_ = x.older;
  if (x.older != kNone) slots_[x.older].newer = x.newer;
  else oldest_ = x.newer;
  x.newer = x.older = kNone;
}

void PageCache::pushNewest(uint32_t s) {
  Slot& x = slots_[s];
  x.newer = kNone;
  x.older = newest_;
  if (newest_ != kNone) slots_[newest_].newer = s;
  newest_ = s;
  if (oldest_ == kNone) oldest_ = s;
}

void PageCache::release(uint32_t s) {
  unlink(s);
  index_.erase(slots_[s].offset);
  slots_[s].page.reset();
  freeSlots_.push_back(s);
}

const PageRef* PageCache::find(uint32_t offset) {
  auto it = index_.find(offset);
  if (it == index_.end()) return nullptr;
  uint32_t s = it->second;
  if (s != newest_) {
    unlink(s);
    pushNewest(s);
  }
  return &slots_[s].page;
}

void PageCache::put(uint32_t offset, PageRef page) {
  auto it = index_.find(offset);
  if (it != index_.end()) {
    uint32_t s = it->second;
    slots_[s].page = std::move(page);
    if (s != newest_) {
      unlink(s);
      pushNewest(s);
    }
    return;
  }
  if (index_.size() >= limit_ && oldest_ != kNone) release(oldest_);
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
  index_.emplace(offset, s);
}

void PageCache::erase(uint32_t offset) {
  auto it = index_.find(offset);
  if (it != index_.end()) release(it->second);
}

void PageCache::eraseFrom(uint32_t offset) {
  std::vector<uint32_t> gone;
  for (const auto& [off, s] : index_)
    if (off >= offset) gone.push_back(s);
  for (uint32_t s : gone) release(s);
}

void PageCache::clear() {
  index_.clear();
  slots_.clear();
  freeSlots_.clear();
  newest_ = oldest_ = kNone;
}

}  // namespace host::rdd::ntx
