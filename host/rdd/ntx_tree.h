// The B-tree algorithms over an NTX page store: descending to a key, stepping through the
// entries in order, inserting with page splits and removing with borrowing and merging, and
// walking the whole tree.  It owns the shape of the tree; page bytes and I/O are the store's,
// the cursor and its re-finding after changes are NtxFile's.
//
// The tree is a B-tree in the strict sense: every entry appears once, interior entries
// included; a page's entry i has the subtree of child(i) before it.  Pages written by this
// engine keep every non-root page at least half full and all leaves at one depth, but every
// algorithm here also copes with trees of other writers that do neither (empty pages, pages
// with some child pointers 0).
//
// A Path is the way from the root to a position: for each page the index of the child taken,
// and for the last page the index of the entry the path stands on.  Paths hold the pages they
// were built from and are valid only while the store's generation() is unchanged.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "host/rdd/ntx_file.h"
#include "host/rdd/ntx_page.h"
#include "host/rdd/ntx_store.h"

namespace host::rdd::ntx {

struct Frame {
  uint32_t page = 0;  // file offset
  uint16_t idx = 0;   // child taken, or (last frame) entry stood on
  PageRef bytes;      // the page as read
};
using Path = std::vector<Frame>;

inline constexpr size_t kMaxDepth = 64;  // deeper than any real tree: taken as a broken file

class Tree {
 public:
  // `store` must outlive the tree; every call must run inside a PageStore::Op (a write Op for
  // insert and remove).
  Tree(PageStore& store, KeyOrder order) : store_(store), order_(order) {}

  // Moves: each leaves `p` on an entry and returns true, or leaves it empty and returns false.
  bool first(Path& p);
  bool last(Path& p);
  bool next(Path& p);      // REQUIRES: p on an entry
  bool previous(Path& p);  // REQUIRES: p on an entry
  // First entry whose key's first n bytes do not sort before key[0 ... n).
  bool seekPrefix(Path& p, const uint8_t* key, size_t n);
  // Last entry whose key's first n bytes do not sort after key[0 ... n).
  bool seekPrefixLast(Path& p, const uint8_t* key, size_t n);
  // First entry not before (key, recno).
  bool seekEntry(Path& p, const uint8_t* key, uint32_t recno);
  // The entry (key, recno) itself.  When it is missing, `p` is left as seekEntry() leaves it.
  // Also finds entries of trees whose equal keys are not in record order.
  bool findExact(Path& p, const uint8_t* key, uint32_t recno);

  const uint8_t* keyAt(const Path& p) const { return view(p.back()).key(p.back().idx); }
  uint32_t recnoAt(const Path& p) const { return view(p.back()).recno(p.back().idx); }

  // Adds (key, recno).  False (nothing changed) when the entry exists, or for a unique index
  // when the key exists.
  bool insert(const uint8_t* key, uint32_t recno, bool unique);
  // Removes (key, recno); false when missing.
  bool remove(const uint8_t* key, uint32_t recno);

  // In-order walk of the whole tree.  With `report`, structural problems are recorded there and
  // the damaged subtree skipped; without, the first problem throws NtxError.  The visitor sees
  // every entry reached; depth counts from 1 at the root.
  using Visitor = std::function<void(const uint8_t* key, uint32_t recno)>;
  void walk(const Visitor& visit, NtxCheckReport* report);

 private:
  PageView view(const Frame& f) const { return PageView(f.bytes->data(), store_.layout()); }
  void push(Path& p, uint32_t page);
  void descendLeftmost(Path& p, uint32_t page);
  void descendRightmost(Path& p, uint32_t page);
  bool settleForward(Path& p);
  bool settleBackward(Path& p);
  template <class Before>
  bool lowerBound(Path& p, Before before);

  void insertAt(Path& p, size_t level, uint32_t leftChild, uint32_t recno, std::string key);
  void splitAndInsert(Path& p, size_t level, uint32_t leftChild, uint32_t recno,
                      const std::string& key, uint32_t& upChild, uint32_t& upRecno,
                      std::string& upKey);
  enum class Removal { done, retry };
  Removal removeAt(Path& p);
  void removeSimple(Path& p);
  void rebalance(Path& p, size_t level);
  void collapseRoot();
  PageRef readSibling(const Path& p, uint32_t page);
  void merge(Path& p, size_t parentLevel, uint32_t sep, PageRef a, uint32_t aOff, PageRef b,
             uint32_t bOff);
  PageRef writeFrame(Frame& f, const PageBytes& b);

  void walkPage(uint32_t page, uint32_t from, uint32_t depth, std::vector<uint32_t>& onPath,
                std::vector<bool>& seen, const Visitor& visit, NtxCheckReport* report);

  PageStore& store_;
  KeyOrder order_;
};

}  // namespace host::rdd::ntx
