// Page checks and in-place page changes by offset-table permutation.
#include "host/rdd/ntx_page.h"

#include <vector>

namespace host::rdd::ntx {

std::optional<std::string> checkPage(const uint8_t* bytes, const Layout& l) {
  PageView v(bytes, l);
  uint32_t k = v.count();
  if (k > l.maxKeys)
    return "key count " + std::to_string(k) + " over the maximum " + std::to_string(l.maxKeys);
  std::vector<bool> seen(kPageSize, false);
  for (uint32_t i = 0; i <= k; ++i) {
    uint32_t off = v.entry(i);
    if (off < l.itemBase() || off + l.itemSize > kPageSize)
      return "item offset " + std::to_string(off) + " of entry " + std::to_string(i) +
             " outside the item area";
    if (seen[off]) return "two entries address the item at " + std::to_string(off);
    seen[off] = true;
  }
  return std::nullopt;
}

PageEditor::PageEditor(uint8_t* bytes, const Layout& layout) : PageView(bytes, layout) {
  normalizeFreeEntries();
}

void PageEditor::setCount(uint16_t k) { wr16(w(), k); }
void PageEditor::setEntryOffset(uint32_t i, uint16_t off) { wr16(w() + 2 + 2 * i, off); }

void PageEditor::clear() {
  std::memset(w(), 0, kPageSize);
  for (uint32_t s = 0; s <= l_->maxKeys; ++s) setEntryOffset(s, uint16_t(l_->slotOffset(s)));
}

void PageEditor::normalizeFreeEntries() {
  const Layout& l = *l_;
  uint32_t k = count();
  if (k > l.maxKeys) return;  // not a checked page; clear() will follow
  std::vector<bool> used(uint32_t(l.maxKeys) + 1, false);
  bool aligned = true;
  for (uint32_t i = 0; i <= k; ++i) {
    uint32_t off = entry(i);
    if (off < l.itemBase() || (off - l.itemBase()) % l.itemSize != 0 ||
        (off - l.itemBase()) / l.itemSize > l.maxKeys) {
      aligned = false;
      break;
    }
    used[(off - l.itemBase()) / l.itemSize] = true;
  }
  if (!aligned) {
    // Repack: copy every item out in key order and lay them into slots 0 ... k.
    std::vector<uint8_t> items;
    items.reserve((k + 1) * l.itemSize);
    for (uint32_t i = 0; i <= k; ++i) items.insert(items.end(), p_ + entry(i), p_ + entry(i) + l.itemSize);
    clear();
    for (uint32_t i = 0; i <= k; ++i) std::memcpy(w() + l.slotOffset(i), &items[i * l.itemSize], l.itemSize);
    setCount(uint16_t(k));
    return;
  }
  // Keep the free entries as they are when they already name exactly the unused slots.
  std::vector<bool> named = used;
  bool exact = true;
  for (uint32_t i = k + 1; i <= l.maxKeys && exact; ++i) {
    uint32_t off = entry(i);
    uint32_t s = (off - l.itemBase()) / l.itemSize;
    if (off < l.itemBase() || (off - l.itemBase()) % l.itemSize != 0 || s > l.maxKeys || named[s])
      exact = false;
    else
      named[s] = true;
  }
  if (exact) return;
  uint32_t i = k + 1;
  for (uint32_t s = 0; s <= l.maxKeys; ++s)
    if (!used[s]) setEntryOffset(i++, uint16_t(l.slotOffset(s)));
}

void PageEditor::insert(uint32_t pos, uint32_t child, uint32_t recno, const uint8_t* key) {
  uint32_t k = count();
  uint16_t slot = entry(k + 1);
  uint8_t* item = w() + slot;
  wr32(item + kItemChild, child);
  wr32(item + kItemRecno, recno);
  std::memcpy(item + kItemKey, key, l_->keySize);
  // Entries pos ... k move up by one; the free slot goes to pos.
  std::memmove(w() + 2 + 2 * (pos + 1), w() + 2 + 2 * pos, 2 * (k + 1 - pos));
  setEntryOffset(pos, slot);
  setCount(uint16_t(k + 1));
}

void PageEditor::remove(uint32_t pos) {
  uint32_t k = count();
  uint16_t slot = entry(pos);
  // Entries pos+1 ... k move down by one; the freed slot becomes entry k (the first free one
  // once the count has dropped).
  std::memmove(w() + 2 + 2 * pos, w() + 2 + 2 * (pos + 1), 2 * (k - pos));
  setEntryOffset(k, slot);
  setCount(uint16_t(k - 1));
}

void PageEditor::setChild(uint32_t i, uint32_t child) { wr32(w() + entry(i) + kItemChild, child); }

void PageEditor::setEntry(uint32_t i, uint32_t recno, const uint8_t* key) {
  uint8_t* item = w() + entry(i);
  wr32(item + kItemRecno, recno);
  std::memcpy(item + kItemKey, key, l_->keySize);
}

}  // namespace host::rdd::ntx
