// NtxFile: opening and creating index files, the cursor and its re-finding, and the public
// operations, each run as one store operation (semaphore and change check in shared use).
#include "host/rdd/ntx_file.h"

#include <cstring>
#include <unordered_set>

#include "host/dos/dos.h"
#include "host/rdd/ntx_build.h"
#include "host/rdd/ntx_store.h"
#include "host/rdd/ntx_tree.h"

namespace host::rdd {

using ntx::Path;
using ntx::PageStore;

NtxError::NtxError(std::string file, std::string problem, int dosError, Failure failure)
    : std::runtime_error(file + ": " + problem),
      file_(std::move(file)),
      problem_(std::move(problem)),
      dosError_(dosError),
      failure_(failure) {}

class NtxFile::Impl {
 public:
  Impl(const std::string& file, int handle, const NtxOpenOptions& o)
      : store(file, handle, o.shared, o.readOnly, o.lockTimeoutMs) {
    store.loadHeader();
    const ntx::Header& h = store.header();
    def.keyExpr = h.keyExpr;
    def.forExpr = h.forExpr;
    def.keySize = h.layout.keySize;
    def.keyDecimals = h.keyDecimals;
    def.unique = h.unique;
    def.descending = h.descending;
    tree = std::make_unique<ntx::Tree>(store, ntx::KeyOrder{def.keySize, def.descending});
  }

  // Where the cursor is.  `ghost`: between entries, where (key, recno) was or would be.
  enum class Where { none, entry, ghost, beginning, end };

  PageStore store;
  NtxDefinition def;
  std::unique_ptr<ntx::Tree> tree;
  Where where = Where::none;
  std::string key;     // entry under the cursor (entry, ghost)
  uint32_t recno = 0;
  Path path;           // to the entry (entry), or to the entry after the place (ghost; empty at the end)
  uint64_t pathGeneration = 0;

  std::string fit(std::string_view k) const {
    std::string s(k.substr(0, def.keySize));
    s.resize(def.keySize, ' ');
    return s;
  }
  static const uint8_t* bytes(const std::string& s) {
    return reinterpret_cast<const uint8_t*>(s.data());
  }

  // A step must not go back in key order: on a damaged tree whose pointers lead back to
  // entries already passed, a walk would otherwise never end.  `forward` is the step's
  // direction; the cursor's key (entry or ghost) is where it came from.
  void checkStep(const Path& p, bool ok, bool forward) {
    if (!ok || (where != Where::entry && where != Where::ghost)) return;
    int c = ntx::KeyOrder{def.keySize, def.descending}.compare(tree->keyAt(p), bytes(key),
                                                                 def.keySize);
    if (forward ? c < 0 : c > 0)
      store.fail("keys out of order after record " + std::to_string(recno) + " (page " +
                 std::to_string(p.back().page) + "): the index is damaged");
  }

  bool standOn(Path& p, bool ok, Where otherwise) {
    if (!ok) {
      where = otherwise;
      path.clear();
      return false;
    }
    where = Where::entry;
    key.assign(reinterpret_cast<const char*>(tree->keyAt(p)), def.keySize);
    recno = tree->recnoAt(p);
    path = std::move(p);
    pathGeneration = store.generation();
    return true;
  }

  // Brings the path up to date after changes; the cursor becomes a ghost when its entry went.
  void refind() {
    if (pathGeneration == store.generation()) return;
    if (where != Where::entry && where != Where::ghost) return;
    Path p;
    bool exact = tree->findExact(p, bytes(key), recno);
    where = exact ? Where::entry : Where::ghost;
    path = std::move(p);
    pathGeneration = store.generation();
  }

  // Runs a reading operation.  In shared use it is tried first on cached pages without the
  // semaphore (PageStore::Op, optimistic); when it needs a page from the file and the tree
  // changed meanwhile, it runs again as a normal operation.  `f` must change the cursor only
  // after its last page read, except for the path, which the cut-short attempt may have
  // consumed: the cursor's entry is then found again from its key and record number.
  template <class F>
  auto reading(F f) {
    if (store.shared()) {
      try {
        PageStore::Op op(store, false, true);
        return f();
      } catch (const PageStore::TreeChanged&) {
        pathGeneration = 0;  // no generation is 0: refind() rebuilds the path
      }
    }
    PageStore::Op op(store, false);
    return f();
  }

  // Runs a cursor operation; on an error the cursor goes to the end.
  template <class F>
  auto guarded(F f) {
    try {
      return f();
    } catch (...) {
      where = Where::end;
      path.clear();
      throw;
    }
  }
};

NtxFile::NtxFile(std::string path, int handle, NtxOpenOptions options)
    : path_(std::move(path)), handle_(handle), options_(options) {}

NtxFile::~NtxFile() {
  impl_.reset();
  if (handle_ >= 0) host::dos::close(handle_);
}

std::unique_ptr<NtxFile> NtxFile::open(std::string_view path, const NtxOpenOptions& options) {
  int mode = (options.readOnly ? host::dos::kAccessRead : host::dos::kAccessReadWrite) |
             (options.shared ? host::dos::kShareDenyNone : host::dos::kShareDenyAll);
  int h = host::dos::open(path, mode);
  if (h < 0) {
    int err = host::dos::lastError();
    throw NtxError(std::string(path), "cannot open (DOS error " + std::to_string(err) + ")", err,
                   NtxError::Failure::Open);
  }
  std::unique_ptr<NtxFile> f(new NtxFile(std::string(path), h, options));
  f->impl_ = std::make_unique<Impl>(f->path_, h, options);
  return f;
}

std::unique_ptr<NtxFile> NtxFile::create(std::string_view path, const NtxBuilder& keys,
                                         const NtxOpenOptions& options,
                                         const NtxProgress& progress, uint64_t progressEvery) {
  namespace dos = host::dos;
  std::string p(path);
  auto refuse = [&](const std::string& what, int err) {
    throw NtxError(p, what + " (DOS error " + std::to_string(err) + ")", err, NtxError::Failure::Create);
  };
  // An index in use elsewhere is refused before the work: nobody's open file is replaced.
  if (dos::exists(p)) {
    int probe = dos::open(p, dos::kAccessRead | dos::kShareDenyAll);
    if (probe < 0 && dos::lastError() == dos::kErrSharingViolation)
      refuse("cannot replace an index that is open elsewhere", dos::kErrSharingViolation);
    if (probe >= 0) dos::close(probe);
  }
  std::string temp = p + std::string(kBuildSuffix);
  int h = dos::create(temp);
  if (h < 0) refuse("cannot create " + temp, dos::lastError());
  try {
    ntx::writeNewIndex(h, p, keys, progress, progressEvery);
  } catch (...) {
    dos::close(h);
    dos::remove(temp);
    throw;
  }
  dos::close(h);
  if (!dos::replace(temp, p)) {
    int err = dos::lastError();
    dos::remove(temp);
    refuse("cannot put the new index in place", err);
  }
  return open(path, options);
}

const NtxDefinition& NtxFile::definition() const { return impl_->def; }
uint16_t NtxFile::maxKeys() const { return impl_->store.layout().maxKeys; }
uint16_t NtxFile::halfPage() const { return impl_->store.layout().halfPage; }

// ---- cursor ----------------------------------------------------------------------------------

bool NtxFile::first() {
  Impl& m = *impl_;
  return m.guarded([&] {
    return m.reading([&] {
      Path p;
      bool ok = m.tree->first(p);
      return m.standOn(p, ok, Impl::Where::end);
    });
  });
}

bool NtxFile::last() {
  Impl& m = *impl_;
  return m.guarded([&] {
    return m.reading([&] {
      Path p;
      bool ok = m.tree->last(p);
      return m.standOn(p, ok, Impl::Where::beginning);
    });
  });
}

bool NtxFile::next() {
  Impl& m = *impl_;
  using W = Impl::Where;
  return m.guarded([&] {
    return m.reading([&] {
      Path p;
      bool ok;
      switch (m.where) {
        case W::end:
          return false;
        case W::none:
        case W::beginning:
          ok = m.tree->first(p);
          break;
        default:
          m.refind();
          p = std::move(m.path);
          if (m.where == W::ghost)
            ok = !p.empty();  // the ghost's path already stands on the entry after it
          else
            ok = m.tree->next(p);
          m.checkStep(p, ok, true);
      }
      return m.standOn(p, ok, W::end);
    });
  });
}

bool NtxFile::previous() {
  Impl& m = *impl_;
  using W = Impl::Where;
  return m.guarded([&] {
    return m.reading([&] {
      Path p;
      bool ok;
      switch (m.where) {
        case W::beginning:
          return false;
        case W::none:
        case W::end:
          ok = m.tree->last(p);
          break;
        default:
          m.refind();
          p = std::move(m.path);
          if (p.empty())
            ok = m.tree->last(p);  // a ghost after the last entry
          else
            ok = m.tree->previous(p);
          m.checkStep(p, ok, false);
      }
      return m.standOn(p, ok, W::beginning);
    });
  });
}

bool NtxFile::seek(std::string_view key) {
  Impl& m = *impl_;
  return m.guarded([&] {
    return m.reading([&] {
      std::string k(key.substr(0, m.def.keySize));
      Path p;
      bool ok = m.tree->seekPrefix(p, Impl::bytes(k), k.size());
      if (!m.standOn(p, ok, Impl::Where::end)) return false;
      return m.key.compare(0, k.size(), k) == 0;
    });
  });
}

bool NtxFile::seekLast(std::string_view key) {
  Impl& m = *impl_;
  return m.guarded([&] {
    return m.reading([&] {
      std::string k(key.substr(0, m.def.keySize));
      Path p;
      if (m.tree->seekPrefixLast(p, Impl::bytes(k), k.size()) &&
          std::memcmp(m.tree->keyAt(p), k.data(), k.size()) == 0)
        return m.standOn(p, true, Impl::Where::end);
      bool ok = m.tree->seekPrefix(p, Impl::bytes(k), k.size());
      m.standOn(p, ok, Impl::Where::end);
      return false;
    });
  });
}

bool NtxFile::find(std::string_view key, uint32_t recno) {
  Impl& m = *impl_;
  return m.guarded([&] {
    return m.reading([&] {
      std::string k = m.fit(key);
      Path p;
      if (m.tree->findExact(p, Impl::bytes(k), recno)) return m.standOn(p, true, Impl::Where::end);
      m.where = Impl::Where::ghost;
      m.key = k;
      m.recno = recno;
      m.path = std::move(p);
      m.pathGeneration = m.store.generation();
      return false;
    });
  });
}

bool NtxFile::refresh() {
  Impl& m = *impl_;
  return m.guarded([&] {
    return m.reading([&] {
      m.refind();
      return m.where == Impl::Where::entry;
    });
  });
}

bool NtxFile::valid() const { return impl_->where == Impl::Where::entry; }
bool NtxFile::atEnd() const { return impl_->where == Impl::Where::end; }
bool NtxFile::atBeginning() const { return impl_->where == Impl::Where::beginning; }
std::string_view NtxFile::key() const { return impl_->key; }
uint32_t NtxFile::recno() const { return impl_->recno; }

// ---- changes -----------------------------------------------------------------------------------

bool NtxFile::insert(std::string_view key, uint32_t recno) {
  Impl& m = *impl_;
  return m.guarded([&] {
    PageStore::Op op(m.store, true);
    std::string k = m.fit(key);
    bool added = m.tree->insert(Impl::bytes(k), recno, m.def.unique);
    op.commit();
    return added;
  });
}

bool NtxFile::remove(std::string_view key, uint32_t recno) {
  Impl& m = *impl_;
  return m.guarded([&] {
    PageStore::Op op(m.store, true);
    std::string k = m.fit(key);
    bool removed = m.tree->remove(Impl::bytes(k), recno);
    op.commit();
    return removed;
  });
}

bool NtxFile::replace(std::string_view oldKey, std::string_view newKey, uint32_t recno) {
  Impl& m = *impl_;
  return m.guarded([&] {
    PageStore::Op op(m.store, true);
    std::string before = m.fit(oldKey), after = m.fit(newKey);
    m.tree->remove(Impl::bytes(before), recno);
    bool added = m.tree->insert(Impl::bytes(after), recno, m.def.unique);
    op.commit();
    return added;
  });
}

void NtxFile::flush() {
  // Pages and header are written as they change; nothing is held back.
}

// ---- whole index -------------------------------------------------------------------------------

NtxCheckReport NtxFile::check() {
  Impl& m = *impl_;
  PageStore::Op op(m.store, false);
  NtxCheckReport r;
  ntx::KeyOrder order{m.def.keySize, m.def.descending};
  std::string prev;
  uint32_t prevRecno = 0;
  m.tree->walk(
      [&](const uint8_t* k, uint32_t recno) {
        std::string cur(reinterpret_cast<const char*>(k), m.def.keySize);
        if (!r.entries.empty()) {
          int c = order.compare(Impl::bytes(prev), k, m.def.keySize);
          if (c > 0)
            r.problems.push_back("keys out of order: record " + std::to_string(recno) +
                                 " after record " + std::to_string(prevRecno));
          else if (c == 0 && m.def.unique)
            r.problems.push_back("key of record " + std::to_string(recno) +
                                 " repeated in a unique index");
        }
        r.entries.push_back(NtxEntry{cur, recno});
        prev = std::move(cur);
        prevRecno = recno;
      },
      &r);
  // The free list: pages that are neither tree pages nor each other's repeats.
  uint32_t page = m.store.header().freeList;
  std::unordered_set<uint32_t> seen;
  while (page != 0) {
    if (!m.store.isPageOffset(page)) {
      r.problems.push_back("free page " + std::to_string(page) + " outside the file");
      break;
    }
    if (!seen.insert(page).second) {
      r.problems.push_back("loop in the free list at page " + std::to_string(page));
      break;
    }
    ++r.freePages;
    ntx::PageBytes b;
    std::string why;
    m.store.readUnchecked(page, b, why);  // only the link is wanted; a free page need not check
    const ntx::Layout& l = m.store.layout();
    uint16_t e0 = ntx::rd16(b.data() + 2);
    if (ntx::rd16(b.data()) == 0 && e0 >= l.itemBase() && e0 + l.itemSize <= ntx::kPageSize)
      page = ntx::rd32(b.data() + e0);
    else
      page = ntx::rd32(b.data());
  }
  return r;
}

uint64_t NtxFile::count() {
  Impl& m = *impl_;
  PageStore::Op op(m.store, false);
  uint64_t n = 0;
  m.tree->walk([&](const uint8_t*, uint32_t) { ++n; }, nullptr);
  return n;
}

}  // namespace host::rdd
