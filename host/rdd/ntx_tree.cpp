// B-tree descent, in-order steps, insertion with splits, removal with borrowing and merging.
#include "host/rdd/ntx_tree.h"

#include <algorithm>

namespace host::rdd::ntx {

namespace {

// An item copied out of a page (splits and merges move items between pages).
struct ItemCopy {
  uint32_t child;
  uint32_t recno;
  std::string key;
};

std::string keyString(const uint8_t* key, size_t n) {
  return std::string(reinterpret_cast<const char*>(key), n);
}
const uint8_t* bytesOf(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

}  // namespace

// ---- descent and steps -------------------------------------------------------------------------

void Tree::push(Path& p, uint32_t page) {
  uint32_t from = p.empty() ? 0 : p.back().page;
  for (const Frame& f : p)
    if (f.page == page)
      store_.fail("loop in the tree: page " + std::to_string(page) + " reached again from page " +
                  std::to_string(from));
  if (p.size() >= kMaxDepth)
    store_.fail("tree deeper than " + std::to_string(kMaxDepth) + " levels below page " +
                std::to_string(from));
  p.push_back(Frame{page, 0, store_.read(page, from)});
}

void Tree::descendLeftmost(Path& p, uint32_t page) {
  while (page != 0) {
    push(p, page);
    page = view(p.back()).child(0);
  }
}

void Tree::descendRightmost(Path& p, uint32_t page) {
  while (page != 0) {
    push(p, page);
    PageView v = view(p.back());
    p.back().idx = v.count();
    page = v.child(v.count());
  }
}

// The last frame's subtree child(idx) lies behind us: stand on entry idx, or climb to the
// first ancestor that still has an entry to the right.
bool Tree::settleForward(Path& p) {
  while (!p.empty() && p.back().idx >= view(p.back()).count()) p.pop_back();
  return !p.empty();
}

// Everything from the last frame's child(idx) on lies after us: stand on entry idx-1, or climb
// to the first ancestor with an entry to the left.
bool Tree::settleBackward(Path& p) {
  while (!p.empty() && p.back().idx == 0) p.pop_back();
  if (p.empty()) return false;
  --p.back().idx;
  return true;
}

bool Tree::first(Path& p) {
  p.clear();
  descendLeftmost(p, store_.header().root);
  return settleForward(p);
}

bool Tree::last(Path& p) {
  p.clear();
  descendRightmost(p, store_.header().root);
  return settleBackward(p);
}

bool Tree::next(Path& p) {
  Frame& f = p.back();
  uint32_t c = view(f).child(f.idx + 1);
  ++f.idx;
  descendLeftmost(p, c);
  return settleForward(p);
}

bool Tree::previous(Path& p) {
  const Frame& f = p.back();
  descendRightmost(p, view(f).child(f.idx));
  return settleBackward(p);
}

template <class Before>
bool Tree::lowerBound(Path& p, Before before) {
  p.clear();
  uint32_t page = store_.header().root;
  while (page != 0) {
    push(p, page);
    PageView v = view(p.back());
    uint32_t lo = 0, hi = v.count();
    while (lo < hi) {
      uint32_t mid = (lo + hi) / 2;
      if (before(v, mid))
        lo = mid + 1;
      else
        hi = mid;
    }
    p.back().idx = uint16_t(lo);
    page = v.child(lo);
  }
  return settleForward(p);
}

bool Tree::seekPrefix(Path& p, const uint8_t* key, size_t n) {
  return lowerBound(p, [&](const PageView& v, uint32_t i) { return order_.compare(v.key(i), key, n) < 0; });
}

bool Tree::seekPrefixLast(Path& p, const uint8_t* key, size_t n) {
  bool after = lowerBound(p, [&](const PageView& v, uint32_t i) { return order_.compare(v.key(i), key, n) <= 0; });
  if (!after) return last(p);
  return previous(p);
}

bool Tree::seekEntry(Path& p, const uint8_t* key, uint32_t recno) {
  return lowerBound(p, [&](const PageView& v, uint32_t i) {
    return order_.compareEntry(v.key(i), v.recno(i), key, recno) < 0;
  });
}

bool Tree::findExact(Path& p, const uint8_t* key, uint32_t recno) {
  size_t ks = order_.keySize;
  if (seekEntry(p, key, recno) && recnoAt(p) == recno && std::memcmp(keyAt(p), key, ks) == 0)
    return true;
  // Other writers may keep equal keys in insertion order: look through the run of equal keys.
  Path q;
  if (!seekPrefix(q, key, ks)) return false;
  while (std::memcmp(keyAt(q), key, ks) == 0) {
    if (recnoAt(q) == recno) {
      p = std::move(q);
      return true;
    }
    if (!next(q)) break;
  }
  return false;
}

// ---- insertion ---------------------------------------------------------------------------------

PageRef Tree::writeFrame(Frame& f, const PageBytes& b) {
  f.bytes = store_.write(f.page, b);
  return f.bytes;
}

bool Tree::insert(const uint8_t* key, uint32_t recno, bool unique) {
  size_t ks = order_.keySize;
  if (unique) {
    Path q;
    if (seekPrefix(q, key, ks) && std::memcmp(keyAt(q), key, ks) == 0) return false;
  }
  // Descend to the gap where the entry belongs; an equal entry on the way means it exists.
  Path p;
  uint32_t page = store_.header().root;
  while (page != 0) {
    push(p, page);
    PageView v = view(p.back());
    uint32_t lo = 0, hi = v.count();
    while (lo < hi) {
      uint32_t mid = (lo + hi) / 2;
      if (order_.compareEntry(v.key(mid), v.recno(mid), key, recno) < 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    if (lo < v.count() && order_.compareEntry(v.key(lo), v.recno(lo), key, recno) == 0) return false;
    p.back().idx = uint16_t(lo);
    page = v.child(lo);
  }
  insertAt(p, p.size() - 1, 0, recno, keyString(key, ks));
  return true;
}

// Inserts the item (leftChild, recno, key) at p[level].idx; a full page splits and sends its
// middle item one level up, a full root grows a new root.
void Tree::insertAt(Path& p, size_t level, uint32_t leftChild, uint32_t recno, std::string key) {
  const Layout& l = store_.layout();
  for (;;) {
    Frame& f = p[level];
    if (view(f).count() < l.maxKeys) {
      PageBytes b = *f.bytes;
      PageEditor(b.data(), l).insert(f.idx, leftChild, recno, bytesOf(key));
      writeFrame(f, b);
      return;
    }
    uint32_t upChild, upRecno;
    std::string upKey;
    splitAndInsert(p, level, leftChild, recno, key, upChild, upRecno, upKey);
    if (level == 0) {
      uint32_t rootOff = store_.allocate();
      PageBytes b{};
      PageEditor e(b.data(), l);
      e.clear();
      e.append(upChild, upRecno, bytesOf(upKey));
      e.setChild(1, f.page);
      store_.write(rootOff, b);
      store_.setRoot(rootOff);
      return;
    }
    --level;
    leftChild = upChild;
    recno = upRecno;
    key = std::move(upKey);
  }
}

// The full page p[level] plus the new item make maxKeys + 1 items: the lower half moves to a
// new page, the middle item goes up (with the new page as its child), and the upper half stays
// at the old offset, so the parent's pointer to it stays right.
void Tree::splitAndInsert(Path& p, size_t level, uint32_t leftChild, uint32_t recno,
                          const std::string& key, uint32_t& upChild, uint32_t& upRecno,
                          std::string& upKey) {
  const Layout& l = store_.layout();
  Frame& f = p[level];
  PageView v = view(f);
  uint32_t k = v.count();
  std::vector<ItemCopy> items;
  items.reserve(k + 1);
  for (uint32_t i = 0; i < k; ++i) {
    if (i == f.idx) items.push_back({leftChild, recno, key});
    items.push_back({v.child(i), v.recno(i), keyString(v.key(i), l.keySize)});
  }
  if (f.idx == k) items.push_back({leftChild, recno, key});
  uint32_t rightmost = v.child(k);

  uint32_t m = uint32_t(items.size()) / 2;
  if (m == uint32_t(items.size()) - m && m > 0) --m;  // even count: the bigger half goes right
  uint32_t leftOff = store_.allocate();
  PageBytes lb{};
  PageEditor le(lb.data(), l);
  le.clear();
  for (uint32_t i = 0; i < m; ++i) le.append(items[i].child, items[i].recno, bytesOf(items[i].key));
  le.setChild(m, items[m].child);
  store_.write(leftOff, lb);

  PageBytes rb{};
  PageEditor re(rb.data(), l);
  re.clear();
  for (uint32_t i = m + 1; i < items.size(); ++i)
    re.append(items[i].child, items[i].recno, bytesOf(items[i].key));
  re.setChild(re.count(), rightmost);
  writeFrame(f, rb);

  upChild = leftOff;
  upRecno = items[m].recno;
  upKey = items[m].key;
}

// ---- removal -----------------------------------------------------------------------------------

bool Tree::remove(const uint8_t* key, uint32_t recno) {
  // A retry happens only after an empty page of another writer was cut off, so it ends.
  for (;;) {
    Path p;
    if (!findExact(p, key, recno)) return false;
    if (removeAt(p) == Removal::done) return true;
  }
}

Tree::Removal Tree::removeAt(Path& p) {
  const Layout& l = store_.layout();
  size_t top = p.size() - 1;
  PageView v = view(p[top]);
  uint32_t i = p[top].idx;
  uint32_t cl = v.child(i);
  if (cl != 0 && v.child(i + 1) != 0) {
    // Both neighbours are subtrees: the entry takes the place of its predecessor, the last entry
    // of the left subtree, which is then removed from its page instead.
    descendRightmost(p, cl);
    PageView bv = view(p.back());
    uint32_t kb = bv.count();
    if (kb == 0) {
      // An empty page at the bottom (other writers leave them): cut it off, then start again.
      Frame& parent = p[p.size() - 2];
      PageBytes pb = *parent.bytes;
      PageEditor(pb.data(), l).setChild(parent.idx, 0);
      writeFrame(parent, pb);
      store_.release(p.back().page);
      return Removal::retry;
    }
    PageBytes tb = *p[top].bytes;
    PageEditor(tb.data(), l).setEntry(i, bv.recno(kb - 1), bv.key(kb - 1));
    writeFrame(p[top], tb);
    p.back().idx = uint16_t(kb - 1);
  }
  removeSimple(p);
  rebalance(p, p.size() - 1);
  return Removal::done;
}

// Removes the entry the path stands on; at most one of its two neighbouring children is a
// subtree, and that subtree takes the entry's place.
void Tree::removeSimple(Path& p) {
  Frame& f = p.back();
  PageBytes b = *f.bytes;
  PageEditor e(b.data(), store_.layout());
  uint32_t cl = e.child(f.idx);
  if (cl != 0) e.setChild(f.idx + 1, cl);
  e.remove(f.idx);
  writeFrame(f, b);
}

PageRef Tree::readSibling(const Path& p, uint32_t page) {
  for (const Frame& f : p)
    if (f.page == page)
      store_.fail("loop in the tree: page " + std::to_string(page) + " is its own sibling or ancestor");
  return store_.read(page, p.size() >= 2 ? p[p.size() - 2].page : 0);
}

// Restores the minimum fill of p[level] after it lost an entry: borrow one entry through the
// parent from a sibling that can spare it, else merge with a sibling and go up a level.
void Tree::rebalance(Path& p, size_t level) {
  const Layout& l = store_.layout();
  for (; level > 0; --level) {
    Frame& x = p[level];
    PageView xv = view(x);
    if (xv.count() >= l.halfPage) return;
    Frame& r = p[level - 1];
    PageView rv = view(r);
    uint32_t j = r.idx;
    uint32_t leftOff = j > 0 ? rv.child(j - 1) : 0;
    uint32_t rightOff = j < rv.count() ? rv.child(j + 1) : 0;
    PageRef left = leftOff ? readSibling(p, leftOff) : nullptr;
    PageRef right = rightOff ? readSibling(p, rightOff) : nullptr;
    uint32_t kl = left ? PageView(left->data(), l).count() : 0;
    uint32_t kr = right ? PageView(right->data(), l).count() : 0;

    PageBytes xb = *x.bytes, rb = *r.bytes;
    PageEditor xe(xb.data(), l), re(rb.data(), l);
    if (left && kl > l.halfPage) {
      // Rotate right: the separator comes down to the front of x, the left sibling's last
      // entry goes up, and its right child becomes the child before the moved separator.
      PageBytes lb = *left;
      PageEditor le(lb.data(), l);
      uint32_t s = j - 1;
      xe.insert(0, le.child(kl), re.recno(s), re.key(s));
      re.setEntry(s, le.recno(kl - 1), le.key(kl - 1));
      uint32_t newRight = le.child(kl - 1);
      le.remove(kl - 1);
      le.setChild(kl - 1, newRight);
      store_.write(leftOff, lb);
      writeFrame(x, xb);
      writeFrame(r, rb);
      return;
    }
    if (right && kr > l.halfPage) {
      // Rotate left: the separator goes to the end of x, the right sibling's first entry goes
      // up, and its first child becomes x's last child.
      PageBytes gb = *right;
      PageEditor ge(gb.data(), l);
      uint32_t s = j;
      uint32_t kx = xe.count();
      xe.insert(kx, xe.child(kx), re.recno(s), re.key(s));
      xe.setChild(kx + 1, ge.child(0));
      re.setEntry(s, ge.recno(0), ge.key(0));
      ge.remove(0);
      store_.write(rightOff, gb);
      writeFrame(x, xb);
      writeFrame(r, rb);
      return;
    }
    if (left && kl + 1 + xv.count() <= l.maxKeys) {
      merge(p, level - 1, j - 1, left, leftOff, x.bytes, x.page);
    } else if (right && xv.count() + 1 + kr <= l.maxKeys) {
      merge(p, level - 1, j, x.bytes, x.page, right, rightOff);
    } else {
      return;  // no sibling to use (a tree of another writer): leave the page light
    }
  }
  collapseRoot();
}

// Joins child(sep) = a, the separator and child(sep+1) = b into a; b is released and the
// separator leaves the parent p[parentLevel].
void Tree::merge(Path& p, size_t parentLevel, uint32_t sep, PageRef a, uint32_t aOff, PageRef b,
                 uint32_t bOff) {
  const Layout& l = store_.layout();
  Frame& r = p[parentLevel];
  PageBytes ab = *a, rb = *r.bytes;
  PageEditor ae(ab.data(), l), re(rb.data(), l);
  PageView bv(b->data(), l);
  uint32_t ka = ae.count();
  ae.append(ae.child(ka), re.recno(sep), re.key(sep));
  for (uint32_t i = 0; i < bv.count(); ++i) ae.append(bv.child(i), bv.recno(i), bv.key(i));
  ae.setChild(ae.count(), bv.child(bv.count()));
  store_.write(aOff, ab);
  store_.release(bOff);
  re.setChild(sep + 1, aOff);
  re.remove(sep);
  writeFrame(r, rb);
}

// A root left without keys but with a child hands the root over to that child.
void Tree::collapseRoot() {
  for (size_t guard = 0; guard < kMaxDepth; ++guard) {
    uint32_t rootOff = store_.header().root;
    PageRef root = store_.read(rootOff);
    PageView v(root->data(), store_.layout());
    if (v.count() != 0 || v.child(0) == 0) return;
    uint32_t child = v.child(0);
    if (child == rootOff) store_.fail("loop in the tree: the root is its own child");
    store_.read(child, rootOff);  // check it before it becomes the root
    store_.setRoot(child);
    store_.release(rootOff);
  }
}

// ---- whole-tree walk ---------------------------------------------------------------------------

void Tree::walk(const Visitor& visit, NtxCheckReport* report) {
  std::vector<uint32_t> onPath;
  std::vector<bool> seen(size_t(store_.fileSize() / kPageSize) + 1, false);
  walkPage(store_.header().root, 0, 1, onPath, seen, visit, report);
}

void Tree::walkPage(uint32_t page, uint32_t from, uint32_t depth, std::vector<uint32_t>& onPath,
                    std::vector<bool>& seen, const Visitor& visit, NtxCheckReport* report) {
  auto problem = [&](const std::string& what) {
    if (!report) store_.fail(what);
    report->problems.push_back(what);
  };
  std::string where = from ? " (child of page " + std::to_string(from) + ")" : "";
  if (std::find(onPath.begin(), onPath.end(), page) != onPath.end()) {
    problem("loop in the tree: page " + std::to_string(page) + " reached again" + where);
    return;
  }
  if (depth > kMaxDepth) {
    problem("tree deeper than " + std::to_string(kMaxDepth) + " levels at page " + std::to_string(page));
    return;
  }
  PageBytes b;
  std::string why;
  if (!store_.readUnchecked(page, b, why)) {
    problem(why + where);
    return;
  }
  size_t slot = page / kPageSize;
  if (seen[slot]) {
    problem("page " + std::to_string(page) + " reached twice" + where);
    return;
  }
  seen[slot] = true;
  if (report) ++report->pages;
  onPath.push_back(page);
  PageView v(b.data(), store_.layout());
  bool endsHere = false;  // some child pointer is 0: the tree bottoms out on this page
  for (uint32_t i = 0; i <= v.count(); ++i) {
    uint32_t c = v.child(i);
    if (c != 0)
      walkPage(c, page, depth + 1, onPath, seen, visit, report);
    else
      endsHere = true;
    if (i < v.count()) visit(v.key(i), v.recno(i));
  }
  onPath.pop_back();
  if (endsHere && report) {
    if (report->minLeafDepth == 0 || depth < report->minLeafDepth) report->minLeafDepth = depth;
    report->maxLeafDepth = std::max(report->maxLeafDepth, depth);
  }
}

}  // namespace host::rdd::ntx
