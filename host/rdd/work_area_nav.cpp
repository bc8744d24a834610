// The work area's moves: top, bottom, goto, skip and seek, in natural order or through the
// controlling order's cursor, skipping records that the filter or the hide-deleted setting
// hides, with the host's BOF/EOF and phantom-record rules.
#include "host/rdd/work_area.h"

#include "host/rdd/area_scope.h"
#include "host/rdd/order_list.h"
#include "host/rdd/rdd_errors.h"

namespace host::rdd {

bool WorkArea::cursorRecord(bool forward) {
  NtxFile& f = *orders_->current()->file;
  for (;;) {
    if (loadRecord(f.recno()) && visible()) {
      cursorOnRec_ = true;
      return true;
    }
    if (!(forward ? f.next() : f.previous())) return false;
  }
}

bool WorkArea::placeCursor() {
  Order& o = *orders_->current();
  if (cursorOnRec_ && o.file->valid() && o.file->recno() == recNo_) return true;
  AreaScope scope(number_);
  std::optional<std::string> key = OrderList::rawKey(o, rec_.data());
  if (!key) return false;
  // Not found (the FOR condition leaves the record out, or another process changed its
  // key): the cursor stands where the entry would be, which is where a skip starts from.
  cursorOnRec_ = o.file->find(*key, recNo_);
  return true;
}

bool WorkArea::firstVisible() {
  if (Order* o = orders_->current()) return o->file->first() && cursorRecord(true);
  uint32_t n = lastRec();
  for (uint32_t r = 1; r <= n; ++r)
    if (loadRecord(r) && visible()) return true;
  return false;
}

bool WorkArea::lastVisible() {
  if (Order* o = orders_->current()) return o->file->last() && cursorRecord(false);
  for (uint32_t r = lastRec(); r >= 1; --r)
    if (loadRecord(r) && visible()) return true;
  return false;
}

bool WorkArea::stepForward() {
  if (Order* o = orders_->current()) {
    if (!placeCursor()) return false;
    return o->file->next() && cursorRecord(true);
  }
  uint32_t n = lastRec();
  for (uint32_t r = recNo_ + 1; r <= n; ++r)
    if (loadRecord(r) && visible()) return true;
  return false;
}

bool WorkArea::stepBack() {
  if (Order* o = orders_->current()) {
    if (!placeCursor()) return false;
    return o->file->previous() && cursorRecord(false);
  }
  for (uint32_t r = recNo_ - 1; r >= 1; --r)
    if (loadRecord(r) && visible()) return true;
  return false;
}

void WorkArea::goTop() {
  goCold();
  found_ = false;
  try {
    if (firstVisible()) {
      bof_ = eof_ = false;
      return;
    }
  } catch (const NtxError& e) {
    raiseIndexError(e);
  }
  setPhantom(true);
}

void WorkArea::goBottom() {
  goCold();
  found_ = false;
  try {
    if (lastVisible()) {
      bof_ = eof_ = false;
      return;
    }
  } catch (const NtxError& e) {
    raiseIndexError(e);
  }
  setPhantom(true);
}

void WorkArea::goTo(uint32_t recNo) {
  goCold();
  found_ = false;
  if (dbf_->hasRecord(recNo) && loadRecord(recNo)) {
    bof_ = eof_ = false;
    return;
  }
  setPhantom(true);
}

void WorkArea::skip(int64_t n) {
  goCold();
  found_ = false;
  try {
    if (n == 0) {  // re-read the record, keep the flags
      if (!eof_) {
        bool b = bof_;
        loadRecord(recNo_);
        bof_ = b;
      }
      return;
    }
    if (n > 0) {
      if (eof_) {
        bof_ = lastRec() == 0;
        return;
      }
      bof_ = false;
      for (; n > 0; --n) {
        if (!stepForward()) {
          setPhantom(lastRec() == 0);  // an empty table stays at BOF as well
          return;
        }
      }
      eof_ = false;
      return;
    }
    if (eof_) {  // the first step back from the end lands on the last record
      if (!lastVisible()) {
        setPhantom(true);
        return;
      }
      ++n;
    }
    for (; n < 0; ++n) {
      if (!stepBack()) {  // before the first record: BOF on the first one
        goTop();
        bof_ = true;
        return;
      }
    }
    bof_ = eof_ = false;
  } catch (const NtxError& e) {
    raiseIndexError(e);
    setPhantom(false);
  }
}

bool WorkArea::seek(const Item& key, bool soft, bool last) {
  goCold();
  found_ = false;
  Order* o = orders_->current();
  if (!o) {
    raiseNotIndexed(dbf_->path());
    return false;
  }
  std::optional<std::string> bytes = OrderList::seekBytes(*o, key);
  if (!bytes) {
    raiseArgument("DBSEEK", "a key of this kind cannot be sought");
    return false;
  }
  try {
    NtxFile& f = *o->file;
    auto hasKey = [&] { return f.valid() && f.key().substr(0, bytes->size()) == *bytes; };
    bool hit = f.seek(*bytes);
    bool placed = false;
    if (hit && last) {  // the last visible record with the key, hidden ones passed going back
      while (f.next() && hasKey()) {
      }
      f.previous();
      placed = cursorRecord(false) && hasKey();
      // Every record with the key is hidden: on from where the key stands, as any seek goes.
      if (!placed) f.seek(*bytes);
    }
    if (!placed && (!f.valid() || !cursorRecord(true))) {
      setPhantom(false);
      return false;
    }
    found_ = hit && f.key().substr(0, bytes->size()) == *bytes;
    bof_ = eof_ = false;
    if (!found_ && !soft) setPhantom(false);
  } catch (const NtxError& e) {
    raiseIndexError(e);
    setPhantom(false);
  }
  return found_;
}

}  // namespace host::rdd
