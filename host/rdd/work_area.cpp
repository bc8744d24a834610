// The work area: opening, the record buffer, field get and put, delete, recall, append, flush
// and locks.  Navigation is in work_area_nav.cpp, orders, pack and zap in work_area_orders.cpp.
#include "host/rdd/work_area.h"

#include <algorithm>
#include <cstring>

#include "host/dos/dos.h"
#include "host/error/error.h"
#include "host/rdd/area_scope.h"
#include "host/rdd/dbt_memo.h"
#include "host/rdd/field_codec.h"
#include "host/rdd/order_list.h"
#include "host/rdd/record_locks.h"
#include "host/rdd/rdd_errors.h"
#include "host/rdd/work_areas.h"
#include "host/item/ascii.h"

namespace host::rdd {

namespace {

// The memo file's path: the table's path with the extension replaced by ".DBT".
std::string memoPathFor(const std::string& dbfPath) {
  size_t slash = dbfPath.find_last_of("/\\:");
  size_t dot = dbfPath.find_last_of('.');
  // The extension is cut only when the last dot follows the last separator, so "C:\DATA\SALES.DBF"
  // gives "C:\DATA\SALES.DBT", while in "C:\OLD.V1\SALES" the dot belongs to a directory and the
  // whole path gets ".DBT" appended.
  std::string base = (dot != std::string::npos && (slash == std::string::npos || dot > slash))
                         ? dbfPath.substr(0, dot)
                         : dbfPath;
  return base + ".DBT";
}

bool hasMemoFields(const std::vector<FieldDesc>& fields) {
  return std::any_of(fields.begin(), fields.end(), [](const FieldDesc& f) { return f.type == 'M'; });
}

}  // namespace

WorkArea::WorkArea(int number, std::string alias, const OpenOptions& options)
    : number_(number), alias_(std::move(alias)), options_(options) {}

std::unique_ptr<WorkArea> WorkArea::open(int number, std::string_view path, std::string alias,
                                         const OpenOptions& options) {
  // The constructor is private, so std::make_unique cannot reach it; returning nullptr later frees
  // the half-built area through this unique_ptr.
  std::unique_ptr<WorkArea> a(new WorkArea(number, std::move(alias), options));
  int os = 0;
  // `tries` counts the attempts and is handed to the error block, whose answer alone decides
  // whether another attempt is made.
  for (int tries = 1;; ++tries) {
    a->dbf_ = DbfFile::open(path, options.shared, options.readOnly, &os);
    if (a->dbf_) break;
    // An os code of 0 means the file opened but was malformed; DbfFile has already raised
    // corruption, so no retry is offered.
    if (os == 0) return nullptr;  // malformed: corruption was raised
    if (os == dos::kErrSharingViolation) error::setNetErr(true);
    if (!wantsRetry(raiseOpenError(path, os, kSubOpenTable, tries))) return nullptr;
  }
  if (hasMemoFields(a->dbf_->fields())) {
    // The memo path comes from the path the table was actually opened under, not from the caller's
    // `path`.
    std::string memoPath = memoPathFor(a->dbf_->path());
    for (int tries = 1;; ++tries) {
      a->memo_ = DbtMemo::open(memoPath, options.shared, options.readOnly, &os);
      if (a->memo_) break;
      if (os == 0) return nullptr;
      if (os == dos::kErrSharingViolation) error::setNetErr(true);
      if (!wantsRetry(raiseOpenError(memoPath, os, kSubOpenMemo, tries))) return nullptr;
    }
  }
  // RecordLocks works on the table's handle; it is told whether the area is exclusive, where locks
  // are not tracked.
  a->locks_ = std::make_unique<RecordLocks>(a->dbf_->handle(), !options.shared);
  a->orders_ = std::make_unique<OrderList>();
  a->blank_.assign(a->dbf_->recordLen(), ' ');
  // The buffer starts blank, so the phantom record reads as blank values if goTop finds nothing.
  a->rec_ = a->blank_;
  // The order list is still empty, so this is natural order; an empty table ends on the phantom
  // record with BOF and EOF true.
  a->goTop();
  return a;
}

WorkArea::~WorkArea() {
  // Errors while writing back still reach the error block; the files close regardless.
  error::protect([&] {
    goCold();
    if (orders_)
      for (int n = 1; n <= orders_->count(); ++n) orders_->at(n).file->flush();
  });
  // Locks are released and RecordLocks is dropped while the table's handle it was built on is
  // still open; the table closes last.
  if (locks_) locks_->releaseAll();
  orders_.reset();
  memo_.reset();
  locks_.reset();
  dbf_.reset();
}

const std::string& WorkArea::fileName() const { return dbf_->path(); }

// ---- structure ----------------------------------------------------------------------------

int WorkArea::fieldCount() const { return static_cast<int>(dbf_->fields().size()); }

const FieldDesc& WorkArea::field(int i) const { return dbf_->fields()[i - 1]; }

// Only spaces are trimmed, so " name " finds a field named "NAME", but a tab is kept and matches
// nothing.
int WorkArea::fieldPos(std::string_view name) const {
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  const auto& fields = dbf_->fields();
  for (size_t i = 0; i < fields.size(); ++i) {
    const std::string& f = fields[i].name;
    // With duplicate names the first field wins.
    if (host::equalsIgnoringCase(f, name)) return static_cast<int>(i + 1);
  }
  return 0;
}

Item WorkArea::structure() const {
  Item result = Item::array();
  for (const FieldDesc& f : dbf_->fields()) {
    result.append(Item::arrayOf({Item::text(f.name), Item::text(std::string(1, f.type)),
                                 Item::integer(f.len), Item::integer(f.dec)}));
  }
  return result;
}

uint32_t WorkArea::lastRec() { return dbf_->recordCount(); }

// ---- the record buffer ------------------------------------------------------------------

bool WorkArea::loadRecord(uint32_t recNo) {
  // Any load may leave the controlling order's cursor behind; navigation sets the flag again once
  // the cursor and the record agree.
  cursorOnRec_ = false;
  if (recNo < 1 || !dbf_->readRecord(recNo, rec_.data())) {
    setPhantom(false);
    return false;
  }
  // bof_ is left alone; each caller sets it for its own move.
  recNo_ = recNo;
  eof_ = false;
  return true;
}

// `bytes` must hold a full record: rec_.size() bytes are copied.
void WorkArea::takeRecord(uint32_t recNo, const uint8_t* bytes) {
  std::memcpy(rec_.data(), bytes, rec_.size());
  recNo_ = recNo;
  eof_ = false;
  cursorOnRec_ = false;
}

void WorkArea::setPhantom(bool bof) {
  // With 10 records the phantom is record 11.
  recNo_ = lastRec() + 1;
  rec_ = blank_;
  eof_ = true;
  bof_ = bof;
  cursorOnRec_ = false;
}

void WorkArea::reloadIfShared() {
  // A pending change is never reloaded over; the phantom has nothing on disk to reload.
  if (options_.shared && !eof_ && !dirty_) loadRecord(recNo_);
}

bool WorkArea::visible() {
  if (eof_) return false;
  if (hideDeleted() && rec_[0] == kDbfDeletedFlag) return false;
  if (!filter_.isBlock()) return true;
  AreaScope scope(number_);
  Item r = filter_.eval();
  // A filter result that is not logical hides the record.
  return r.isLogical() && r.asLogical();
}

bool WorkArea::canWrite() {
  // The read-only error is raised before the phantom check, so writing the phantom of a read-only
  // table still raises.
  if (options_.readOnly) {
    raiseReadOnly(dbf_->path());
    return false;
  }
  if (eof_) return false;  // the phantom record takes no values
  if (options_.shared && !locks_->holds(recNo_)) {
    raiseLockRequired(dbf_->path());
    return false;
  }
  return true;
}

void WorkArea::beginChange() {
  // Only the first change to a record captures the keys, so several puts before a move keep the
  // keys from before the first one; updateOrders works from these.
  if (dirty_) return;
  oldKeys_.assign(orders_->count(), std::nullopt);
  for (int n = 1; n <= orders_->count(); ++n) oldKeys_[n - 1] = keyFor(n);
  dirty_ = true;
}

void WorkArea::goCold() {
  if (!dirty_) return;
  // The flag is cleared before writing, so a failed write is not retried on later moves and the
  // orders keep their old entries.
  dirty_ = false;
  if (!dbf_->writeRecord(recNo_, rec_.data())) return;
  updateOrders();
}

// ---- fields -------------------------------------------------------------------------------

Item WorkArea::getField(int i) {
  if (i < 1 || i > fieldCount()) return Item();
  const FieldDesc& f = field(i);
  if (f.type != 'M') return decodeField(f, rec_.data() + f.offset);
  // A memo field holds a block number; block 0, or no memo file, reads as "".
  uint32_t block = decodeMemoBlock(rec_.data() + f.offset);
  std::string text;
  if (block != 0 && memo_) memo_->read(block, &text);
  return Item::text(text);
}

Item WorkArea::getField(std::string_view name) { return getField(fieldPos(name)); }

bool WorkArea::putField(int i, const Item& v) {
  if (i < 1 || i > fieldCount()) {
    raiseArgument("FIELDPUT", "no field " + std::to_string(i) + " in " + dbf_->path());
    return false;
  }
  if (!canWrite()) return false;
  const FieldDesc& f = field(i);
  if (f.type == 'M') {
    if (!v.isText()) {
      raiseDataType(dbf_->path(), f.name);
      return false;
    }
    uint32_t block = 0;
    // The memo text goes to the memo file at once; only the new block number waits in the buffer.
    // A failed memo write leaves the record untouched.
    if (!memo_ || !memo_->write(v.str(), &block)) return false;
    beginChange();
    encodeMemoBlock(block, rec_.data() + f.offset);
    return true;
  }
  // kMaxRecordLen bytes hold any single field.
  uint8_t tmp[kMaxRecordLen];
  EncodeResult r = encodeField(f, v, tmp);
  if (r == EncodeResult::WrongType) {
    raiseDataType(dbf_->path(), f.name);
    return false;
  }
  // OutOfRange refuses the value without touching the buffer.
  if (r == EncodeResult::OutOfRange) {
    raiseDataWidth(dbf_->path(), f.name);
    return false;
  }
  beginChange();
  std::memcpy(rec_.data() + f.offset, tmp, f.len);
  // TooWide still stores the encoded bytes and marks the record changed, then raises and reports
  // false.
  if (r == EncodeResult::TooWide) {
    raiseDataWidth(dbf_->path(), f.name);
    return false;
  }
  return true;
}

bool WorkArea::putField(std::string_view name, const Item& v) {
  int i = fieldPos(name);
  if (i == 0) {
    raiseArgument("FIELDPUT", "no field " + std::string(name) + " in " + dbf_->path());
    return false;
  }
  return putField(i, v);
}

bool WorkArea::deleted() { return !eof_ && rec_[0] == kDbfDeletedFlag; }

void WorkArea::deleteRecord() {
  // An already deleted record is left clean, so nothing is written on the next move.
  if (!canWrite() || rec_[0] == kDbfDeletedFlag) return;
  beginChange();
  rec_[0] = kDbfDeletedFlag;
}

void WorkArea::recall() {
  if (!canWrite() || rec_[0] == kDbfLiveFlag) return;
  beginChange();
  rec_[0] = kDbfLiveFlag;
}

// ---- append and flush ---------------------------------------------------------------------

bool WorkArea::append(bool releaseLocks) {
  // The previous record's pending change is written before the new record takes the buffer.
  goCold();
  error::setNetErr(false);
  if (options_.readOnly) {
    raiseReadOnly(dbf_->path());
    return false;
  }
  if (releaseLocks) locks_->releaseAll();
  uint32_t r;
  if (options_.shared) {
    // The header lock keeps other appenders from computing the same new record number until this
    // one is written.
    if (!locks_->lockHeader()) {
      raiseAppendLock(dbf_->path());
      return false;
    }
    r = dbf_->recordCount() + 1;
    if (!locks_->lockRecord(r, true)) {
      // On failure both locks taken here are given back before raising.
      locks_->unlockHeader();
      raiseAppendLock(dbf_->path());
      return false;
    }
    bool ok = dbf_->appendShared(r, blank_.data());
    // The header lock is released whether or not the write worked; the record lock only when it
    // failed.
    locks_->unlockHeader();
    if (!ok) {
      locks_->unlockRecord(r);
      return false;
    }
  } else {
    r = dbf_->recordCount() + 1;
    if (!dbf_->writeRecord(r, blank_.data())) return false;
    // In exclusive use the lock result is not checked.
    locks_->lockRecord(r, true);
  }
  recNo_ = r;
  rec_ = blank_;
  bof_ = eof_ = found_ = false;
  cursorOnRec_ = false;
  // With empty old keys, goCold adds the new record's keys to each order instead of replacing old
  // entries.
  oldKeys_.assign(orders_->count(), std::nullopt);  // a new record is in no order yet
  dirty_ = true;
  return true;
}

bool WorkArea::writeOut() {
  goCold();
  return dbf_->writeBack();
}

void WorkArea::flush() {
  goCold();
  dbf_->flush();
  if (memo_) memo_->flush();
  // An index error on one order is raised, and the remaining orders are still flushed.
  for (int n = 1; n <= orders_->count(); ++n) {
    try {
      orders_->at(n).file->flush();
    } catch (const NtxError& e) {
      raiseIndexError(e);
    }
  }
}

// ---- locks ----------------------------------------------------------------------------------

bool WorkArea::lockRecord(uint32_t recNo, bool keepOthers) {
  goCold();
  // Record 0 means the current record.
  if (recNo == 0) recNo = recNo_;
  if (!dbf_->hasRecord(recNo)) return false;
  if (!locks_->lockRecord(recNo, keepOthers)) return false;
  // Reloading only after the lock is held means the buffer matches what other processes can no
  // longer change.
  if (recNo == recNo_) reloadIfShared();  // what we change must be what is on disk now
  return true;
}

bool WorkArea::lockFile() {
  goCold();
  if (!locks_->lockFile()) return false;
  reloadIfShared();
  return true;
}

bool WorkArea::unlockRecord(uint32_t recNo) {
  goCold();
  return locks_->unlockRecord(recNo);
}

void WorkArea::unlockAll() {
  goCold();
  locks_->releaseAll();
}

bool WorkArea::fileLocked() const { return locks_->fileLocked(); }

bool WorkArea::recordLocked(uint32_t recNo) const { return locks_->holds(recNo); }

std::vector<uint32_t> WorkArea::lockList() const { return locks_->records(); }

// ---- filter and handles -------------------------------------------------------------------

void WorkArea::setFilter(const Item& block, std::string_view text) {
  // Anything that is not a block clears the filter, and its text is dropped with it.
  filter_ = block.isBlock() ? block : Item();
  filterText_ = filter_.isBlock() ? std::string(text) : std::string();
}

void WorkArea::clearFilter() {
  filter_ = Item();
  filterText_.clear();
}

int WorkArea::dbfHandle() const { return dbf_->handle(); }

int WorkArea::dbtHandle() const { return memo_ ? memo_->handle() : -1; }

int WorkArea::indexHandle(int n) const {
  // Order numbers outside 1..orderCount() give -1 instead of reaching the list.
  if (n < 1 || n > orders_->count()) return -1;
  return orders_->at(n).file->handle();
}

}  // namespace host::rdd
