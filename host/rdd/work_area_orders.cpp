// The work area's orders: opening and creating NTX indexes, the controlling order, keeping
// every open order current when a record changes, and PACK and ZAP (which rebuild them).
#include "host/rdd/work_area.h"

#include <unistd.h>

#include "host/dos/dos.h"
#include "host/expr/expr.h"
#include "host/rdd/area_scope.h"
#include "host/rdd/dbt_memo.h"
#include "host/rdd/order_list.h"
#include "host/rdd/record_locks.h"
#include "host/rdd/rdd_errors.h"

namespace host::rdd {

namespace {

// The path with ".NTX" added when it has no extension.
std::string withNtxExtension(std::string_view path) {
  std::string p(path);
  size_t slash = p.find_last_of("/\\:");
  size_t dot = p.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) p += ".NTX";
  return p;
}

// INDEX ON in shared use waits this many times this long for the table's file lock.
constexpr int kIndexFileLockTries = 2000;
constexpr useconds_t kIndexFileLockPauseUs = 1000;

// Compiles expression text for the area; NIL after raising when it does not compile.
Item compileFor(int area, std::string_view text, std::string_view file) {
  try {
    expr::CompileOptions opt;
    opt.area = area;
    return expr::compile(text, opt);
  } catch (const expr::CompileError& e) {
    raiseCorruption(file, "expression does not compile: " + std::string(text));
    return Item();
  }
}

}  // namespace

// ---- keys of the current record -----------------------------------------------------------

std::optional<std::string> WorkArea::keyFor(int n) {
  AreaScope scope(number_);
  return OrderList::recordKey(orders_->at(n), rec_.data());
}

void WorkArea::updateOrders() {
  int count = orders_->count();
  oldKeys_.resize(count);  // orders added since the change began: the record had no key there
  std::vector<std::optional<std::string>> keys(count);
  bool changed = false;
  for (int n = 1; n <= count; ++n) {
    keys[n - 1] = keyFor(n);
    changed = changed || keys[n - 1] != oldKeys_[n - 1];
  }
  // The record reaches the file before any index names it (a kill in between must not leave
  // an index pointing at a record the table does not hold).
  if (changed && !dbf_->writeBack()) {
    oldKeys_.clear();
    return;
  }
  for (int n = 1; n <= count; ++n) {
    const std::optional<std::string>& now = keys[n - 1];
    const std::optional<std::string>& before = oldKeys_[n - 1];
    if (now == before) continue;
    NtxFile& f = *orders_->at(n).file;
    try {
      if (before && now) {
        f.replace(*before, *now, recNo_);  // one index operation for a changed key
      } else {
        if (before) f.remove(*before, recNo_);
        if (now) f.insert(*now, recNo_);
      }
    } catch (const NtxError& e) {
      raiseIndexError(e);
    }
    if (n == orders_->controlling()) cursorOnRec_ = false;
  }
  oldKeys_.clear();
}

char WorkArea::keyTypeOf(const Item& keyBlock) {
  // The key's type comes from evaluating it on a blank record (fields have fixed types).
  std::vector<uint8_t> saved = rec_;
  bool savedEof = eof_;
  rec_ = blank_;
  eof_ = false;
  Item v;
  {
    AreaScope scope(number_);
    v = keyBlock.eval();
  }
  rec_ = std::move(saved);
  eof_ = savedEof;
  expr::KeyShape shape = expr::keyShapeOf(v);
  return shape.type == 'U' ? 'C' : shape.type;
}

// ---- the order list -----------------------------------------------------------------------

int WorkArea::orderCount() const { return orders_->count(); }

bool WorkArea::orderListAdd(std::string_view path) {
  goCold();
  std::string p = withNtxExtension(path);
  if (orders_->count() >= kMaxOrders) {
    raiseArgument("ORDLISTADD", "more than 15 indexes: " + p);
    return false;
  }
  auto o = std::make_unique<Order>();
  for (;;) {
    try {
      NtxOpenOptions opt;
      opt.shared = options_.shared;
      opt.readOnly = options_.readOnly;
      o->file = NtxFile::open(p, opt);
      break;
    } catch (const NtxError& e) {
      if (e.failure() != NtxError::Failure::Open) {
        raiseIndexError(e);
        return false;
      }
      if (!wantsRetry(raiseOpenError(p, e.dosError(), kSubOpenIndex))) return false;
    }
  }
  const NtxDefinition& d = o->file->definition();
  o->keyBlock = compileFor(number_, d.keyExpr, p);
  if (!o->keyBlock.isBlock()) return false;
  if (!d.forExpr.empty()) {
    o->forBlock = compileFor(number_, d.forExpr, p);
    if (!o->forBlock.isBlock()) return false;
  }
  o->keyType = keyTypeOf(o->keyBlock);
  o->direct = DirectKey::compile(d.keyExpr, dbf_->fields(), o->keyType, d.keySize, d.keyDecimals);
  orders_->add(std::move(o));
  cursorOnRec_ = false;
  return true;
}

void WorkArea::orderListClear() {
  goCold();
  for (int n = 1; n <= orders_->count(); ++n) {
    try {
      orders_->at(n).file->flush();
    } catch (const NtxError& e) {
      raiseIndexError(e);
    }
  }
  orders_->clear();
  cursorOnRec_ = false;
}

int WorkArea::setOrder(int n) {
  goCold();
  int previous = orders_->controlling();
  orders_->setControlling(n);
  cursorOnRec_ = false;
  return previous;
}

int WorkArea::order() const { return orders_->controlling(); }

std::string WorkArea::orderKey(int n) const {
  if (n == 0) n = orders_->controlling();
  if (n < 1 || n > orders_->count()) return "";
  return orders_->at(n).file->definition().keyExpr;
}

std::string WorkArea::orderFor(int n) const {
  if (n == 0) n = orders_->controlling();
  if (n < 1 || n > orders_->count()) return "";
  return orders_->at(n).file->definition().forExpr;
}

std::string WorkArea::orderFile(int n) const {
  if (n == 0) n = orders_->controlling();
  if (n < 1 || n > orders_->count()) return "";
  return orders_->at(n).file->path();
}

std::string WorkArea::orderKeyValue(int n) {
  if (n == 0) n = orders_->controlling();
  if (n < 1 || n > orders_->count()) return "";
  return keyFor(n).value_or("");
}

// ---- creating and rebuilding --------------------------------------------------------------

bool WorkArea::buildOrder(Order& o, const std::string& path, const NtxDefinition& def,
                          const Item& evalBlock, int every, std::unique_ptr<NtxFile>* out) {
  NtxBuilder builder(def);
  uint32_t n = lastRec();
  builder.reserve(n);
  if (every < 1) every = 1;
  std::string direct;
  // One pass in file order, in large reads (see DbfFile::scanRecords).
  dbf_->scanRecords(n, [&](uint32_t r, const uint8_t* bytes) {
    takeRecord(r, bytes);
    AreaScope scope(number_);
    if (o.forBlock.isBlock()) {
      Item ok = o.forBlock.eval();
      if (!(ok.isLogical() && ok.asLogical())) return true;
    }
    Item value;
    if (o.direct && o.direct->build(bytes, direct)) {
      builder.add(direct, r);
    } else if ((value = o.keyBlock.eval()).isText()) {
      builder.add(value.str(), r);  // cut or padded to the key size there, as keyBytes() does
    } else if (auto key = OrderList::keyBytes(value, o.keyType, def.keySize, def.keyDecimals)) {
      builder.add(*key, r);
    }
    if (evalBlock.isBlock() && r % static_cast<uint32_t>(every) == 0) evalBlock.eval();
    return true;
  });
  try {
    NtxOpenOptions opt;
    opt.shared = options_.shared;
    *out = NtxFile::create(path, builder, opt);
  } catch (const NtxError& e) {
    raiseIndexError(e);
    return false;
  }
  return true;
}

bool WorkArea::orderCreate(std::string_view path, std::string_view keyText,
                           const IndexOptions& options) {
  goCold();
  std::string p = withNtxExtension(path);
  if (options_.readOnly) {
    raiseReadOnly(dbf_->path());
    return false;
  }
  // Re-creating an index of the list replaces it: close the old file first.
  for (int n = orders_->count(); n >= 1; --n)
    if (dos::mapPath(orders_->at(n).file->path()) == dos::mapPath(p)) orders_->remove(n);
  if (orders_->count() >= kMaxOrders) {
    raiseArgument("INDEX", "more than 15 indexes: " + p);
    return false;
  }
  auto o = std::make_unique<Order>();
  o->keyBlock = options.keyBlock.isBlock() ? options.keyBlock : compileFor(number_, keyText, p);
  if (!o->keyBlock.isBlock()) return false;
  if (options.forBlock.isBlock()) o->forBlock = options.forBlock;
  else if (!options.forText.empty()) o->forBlock = compileFor(number_, options.forText, p);
  if (!options.forText.empty() && !o->forBlock.isBlock()) return false;

  // In shared use the records must hold still while they are read and the new index is put
  // in place: the table's file lock is held meanwhile, unless the area holds it already.
  bool tookFileLock = false;
  if (options_.shared && !locks_->fileLocked()) {
    for (int i = 0; i < kIndexFileLockTries && !tookFileLock; ++i) {
      tookFileLock = locks_->lockFile();
      if (!tookFileLock) ::usleep(kIndexFileLockPauseUs);
    }
    if (!tookFileLock) {
      raiseCreateError(p, dos::kErrLockViolation, kSubCreateIndex);
      return false;
    }
  }
  bool ok = createOrder(p, keyText, options, std::move(o));
  if (tookFileLock) locks_->releaseAll();
  return ok;
}

bool WorkArea::createOrder(const std::string& p, std::string_view keyText,
                           const IndexOptions& options, std::unique_ptr<Order> o) {
  // The key's type, size and decimals come from its value for the first record (blank
  // fields on an empty table).
  Item sample;
  if (lastRec() >= 1) loadRecord(1);
  else setPhantom(true);
  {
    AreaScope scope(number_);
    sample = o->keyBlock.eval();
  }
  expr::KeyShape shape = expr::keyShapeOf(sample);
  if (shape.type == 'U' || shape.length < 1 || shape.length > 256) {
    raiseArgument("INDEX", "key expression gives no usable key: " + std::string(keyText));
    goTop();
    return false;
  }
  o->keyType = shape.type;
  NtxDefinition def;
  def.keyExpr = std::string(keyText);
  def.forExpr = options.forText;
  def.keySize = static_cast<uint16_t>(shape.length);
  def.keyDecimals = static_cast<uint16_t>(shape.type == 'N' ? shape.decimals : 0);
  def.unique = options.unique;
  def.descending = options.descending;
  // A key block given by the caller may compute anything: only the key text's own block has a
  // direct form.
  if (!options.keyBlock.isBlock())
    o->direct = DirectKey::compile(def.keyExpr, dbf_->fields(), o->keyType, def.keySize, def.keyDecimals);
  std::unique_ptr<NtxFile> file;
  bool ok = buildOrder(*o, p, def, options.evalBlock, options.every, &file);
  if (ok) {
    o->file = std::move(file);
    orders_->add(std::move(o));
    orders_->setControlling(orders_->count());
  }
  cursorOnRec_ = false;
  goTop();
  return ok;
}

bool WorkArea::rebuildOrders() {
  for (int n = 1; n <= orders_->count(); ++n) {
    Order& o = orders_->at(n);
    std::string path = o.file->path();
    NtxDefinition def = o.file->definition();
    o.file.reset();  // close before the file is replaced
    std::unique_ptr<NtxFile> file;
    if (!buildOrder(o, path, def, Item(), 1, &file)) {
      // The order cannot be used any more: drop it from the list.
      orders_->clear();
      return false;
    }
    orders_->replaceFile(n, std::move(file));
  }
  return true;
}

bool WorkArea::pack() {
  goCold();
  if (options_.readOnly) {
    raiseReadOnly(dbf_->path());
    return false;
  }
  if (options_.shared) {
    raiseExclusiveRequired(dbf_->path(), "PACK");
    return false;
  }
  uint32_t n = lastRec();
  uint32_t kept = 0;
  for (uint32_t r = 1; r <= n; ++r) {
    if (!dbf_->readRecord(r, rec_.data())) return false;
    if (rec_[0] == kDbfDeletedFlag) continue;
    ++kept;
    if (kept != r && !dbf_->writeRecord(kept, rec_.data())) return false;
  }
  locks_->releaseAll();
  bool ok = dbf_->truncate(kept) && rebuildOrders();
  goTop();
  return ok;
}

bool WorkArea::zap() {
  goCold();
  if (options_.readOnly) {
    raiseReadOnly(dbf_->path());
    return false;
  }
  if (options_.shared) {
    raiseExclusiveRequired(dbf_->path(), "ZAP");
    return false;
  }
  locks_->releaseAll();
  bool ok = dbf_->truncate(0);
  if (ok && memo_) {  // the memo file starts afresh too
    std::string memoPath = memo_->path();
    memo_.reset();
    int os = 0;
    ok = DbtMemo::create(memoPath);
    memo_ = DbtMemo::open(memoPath, false, false, &os);
    if (!memo_) {
      raiseOpenError(memoPath, os, kSubOpenMemo);
      ok = false;
    }
  }
  ok = rebuildOrders() && ok;
  goTop();
  return ok;
}

}  // namespace host::rdd
