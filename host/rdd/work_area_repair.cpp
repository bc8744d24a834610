// Repairs of a work area's orders after a process died in the middle of a change: the index
// engine keeps no journal, so an index may lack the change in flight (an entry under the old key,
// under none, or a tree left half-way through a page split).  The transaction log's recovery
// uses these to check the indexes of the tables it restores and to put the restored records'
// entries right; none of them is used by ordinary writes.
#include <map>
#include <set>

#include "host/dos/dos.h"
#include "host/rdd/area_scope.h"
#include "host/rdd/order_list.h"
#include "host/rdd/rdd_errors.h"
#include "host/rdd/record_locks.h"
#include "host/rdd/work_area.h"

namespace host::rdd {

std::vector<std::string> WorkArea::checkOrder(int n) {
  goCold();
  try {
    return orders_->at(n).file->check().problems;
  } catch (const NtxError& e) {
    return {e.what()};
  }
}

uint32_t WorkArea::repairOrderEntries(int n, const std::vector<uint32_t>& records) {
  goCold();
  NtxFile& file = *orders_->at(n).file;
  const uint32_t saved = recNo_;
  uint32_t changed = 0;
  try {
    // Each record's key as its present values give it, padded as the index stores keys.
    std::map<uint32_t, std::string> wanted;
    const std::set<uint32_t> touched(records.begin(), records.end());
    for (uint32_t r : touched) {
      // A record past the end never reached the file (an append cut short): it keeps no entry.
      if (r > lastRec() || !loadRecord(r)) continue;
      if (std::optional<std::string> key = keyFor(n)) {
        key->resize(file.keySize(), ' ');
        wanted[r] = *key;
      }
    }
    std::set<uint32_t> present;
    for (const NtxEntry& e : file.check().entries) {
      if (!touched.count(e.recno)) continue;
      auto w = wanted.find(e.recno);
      if (w != wanted.end() && w->second == e.key) {
        present.insert(e.recno);
      } else if (file.remove(e.key, e.recno)) {
        ++changed;
      }
    }
    for (const auto& [r, key] : wanted)
      if (!present.count(r) && file.insert(key, r)) ++changed;
  } catch (const NtxError& e) {
    raiseIndexError(e);
  }
  goTo(saved);
  return changed;
}

bool WorkArea::rebuildOrder(int n) {
  goCold();
  Order& o = orders_->at(n);
  const std::string path = o.file->path();
  bool tookFileLock = false;
  if (options_.shared && !locks_->fileLocked()) {
    tookFileLock = locks_->lockFile();
    if (!tookFileLock) {
      raiseCreateError(path, dos::kErrLockViolation, kSubCreateIndex);
      return false;
    }
  }
  const NtxDefinition def = o.file->definition();
  const uint32_t saved = recNo_;
  o.file.reset();  // closed before the file is replaced
  std::unique_ptr<NtxFile> file;
  bool ok = buildOrder(o, path, def, Item(), 1, &file);
  if (!ok) {
    // The damaged file stays in use rather than none: reading it reports what is wrong.
    try {
      NtxOpenOptions opt;
      opt.shared = options_.shared;
      file = NtxFile::open(path, opt);
    } catch (const NtxError& e) {
      raiseIndexError(e);
    }
  }
  if (file) {
    orders_->replaceFile(n, std::move(file));
  } else {
    orders_->remove(n);
  }
  if (tookFileLock) locks_->releaseAll();
  goTo(saved);
  return ok;
}

}  // namespace host::rdd
