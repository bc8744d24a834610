// The class `ntxIndex`: one NTX file per index.  Instance side: the file, building it, making it
// the controlling order, logical positions (NTXPOS/NTXREC); class side: opening every index of
// a table with the check of each file's key expression, erasing them, and `compound` false.
#include <cstdio>
#include <string>

#include "host/classkit/natives.h"
#include "host/dos/dos.h"
#include "host/expr/expr.h"
#include "host/rdd/area_scope.h"
#include "host/rdd/work_area.h"
#include "native/context/layouts.h"
#include "native/context/object_access.h"
#include "schema/index.h"
#include "schema/schema_util.h"
#include "session/error_table.h"

namespace tw::schema {
namespace {

using host::Frame;
using host::classkit::Access;
using host::classkit::ClassBuilder;
using host::classkit::ClassHandle;
using host::classkit::send;

constexpr std::string_view kPositionNative = "NTXPOS";  // record number -> logical position
constexpr std::string_view kRecordNative = "NTXREC";    // logical position -> record number

// The key as a block compiled for the table's area; NIL when the text does not compile, so that
// the driver compiles it and raises its own error.
Item compileKey(std::string_view text, int area) {
  try {
    host::expr::CompileOptions options;
    options.area = area;
    return host::expr::compile(text, options);
  } catch (const host::expr::CompileError&) {
    return Item();
  }
}

// ---- instance side ---------------------------------------------------------------------------

// exists: the index file exists.
void exists(Frame& f) { f.retLogical(host::dos::exists(ntxFileName(f.receiver()))); }

// The creation conditions of the work area for this index: FOR condition, progress block and
// interval, the key block; never unique at the driver level (keys carry the live marker).
host::rdd::IndexOptions creationConditions(const Item& index, const Item& keyBlock) {
  host::rdd::IndexOptions options;
  options.forText = access::varText(index, idx::cFor);
  Item forBlock = access::var(index, idx::bFor);
  if (forBlock.isBlock()) options.forBlock = forBlock;
  options.keyBlock = keyBlock;
  options.unique = false;
  Item progress = access::var(index, idx::bEval);
  if (progress.isBlock()) options.evalBlock = progress;
  const int every = access::varInt(index, idx::nEvery);
  options.every = every > 0 ? every : 1;
  return options;
}

// build: creates the index file over the table's work area; the order list is cleared again.
// The session's busy indicator and the progress block (true/false, file name, alias) frame it.
void build(Frame& f) {
  const Item& self = f.receiver();
  f.ret(self);
  Item table = access::var(self, idx::oTable);
  host::rdd::WorkArea* area = workAreaOf(table);
  if (!area) return;
  const std::string text = indexExpression(self);
  const std::string file = ntxFileName(self);
  Item keyBlock = compileKey(text, area->number());
  Item progress = access::var(self, idx::bEval);
  Item tableFile = access::var(table, tbl::filename);
  Item alias = access::var(self, idx::alias);
  BusyScope busy;
  if (progress.isBlock()) progress.evalWith(Item::logical(true), tableFile, alias);
  area->orderCreate(file, text, creationConditions(self, keyBlock));
  area->orderListClear();
  if (progress.isBlock()) progress.evalWith(Item::logical(false), tableFile, alias);
}

// establish: this index becomes the controlling order of the table's work area.
void establish(Frame& f) {
  if (host::rdd::WorkArea* area = workAreaOf(access::var(f.receiver(), idx::oTable)))
    area->setOrder(access::varInt(f.receiver(), idx::nOrd));
  f.ret(Item());
}

// isSet: this index is the controlling order.
void isSet(Frame& f) {
  host::rdd::WorkArea* area = workAreaOf(access::var(f.receiver(), idx::oTable));
  f.retLogical(area && area->order() == access::varInt(f.receiver(), idx::nOrd));
}

// NTXPOS / NTXREC (nOrd, n) evaluated in the table's work area; 0 when the table is closed.
Item positionNative(const Item& index, std::string_view native, const Item& n) {
  host::rdd::WorkArea* area = workAreaOf(access::var(index, idx::oTable));
  if (!area) return Item::integer(0);
  host::rdd::AreaScope scope(area->number());
  return host::callNativeWith(native, access::var(index, idx::nOrd), n);
}

void logPos(Frame& f) { f.ret(positionNative(f.receiver(), kPositionNative, f.item(1))); }
void logRec(Frame& f) { f.ret(positionNative(f.receiver(), kRecordNative, f.item(1))); }

// ---- class side ------------------------------------------------------------------------------

// The driver's key text of an order agrees with the definition, in either prefix form.
bool keyMatches(const std::string& stored, const Item& index) {
  const std::string key = trimUpper(stored);
  return key == trimUpper(indexExpression(index)) || key == trimUpper(indexExpression(index, true));
}

// Opens the files of indexes 1 to n into the table's order list and makes order n the
// controlling one; false when a file does not open or the driver does not take the order.
bool addOrders(host::rdd::WorkArea& area, const Item& indices, int from, int n) {
  for (int k = from; k <= n; ++k)
    if (!area.orderListAdd(ntxFileName(indices.get(static_cast<size_t>(k))))) return false;
  area.setOrder(n);
  return area.order() == n;
}

// Adds index n to the order list, makes it the controlling order and checks its key expression.
// A mismatch is error 908; when the handler answers true (it may have rebuilt the file) the
// files are read afresh and the index is compared again.
bool openOne(const Item& table, const Item& indices, int n) {
  Item index = indices.get(static_cast<size_t>(n));
  host::rdd::WorkArea* area = workAreaOf(table);
  if (!area || !addOrders(*area, indices, n, n)) return false;
  while (!keyMatches(area->orderKey(n), index)) {
    Item retry = reportError(err::kIndexMismatch, access::var(table, tbl::filename),
                             Item::text(ntxFileName(index)), Item::arrayOf({index}));
    // The handler may have closed the table meanwhile.
    area = workAreaOf(table);
    if (!retry.asLogical() || !area) return false;
    area->orderListClear();
    if (!addOrders(*area, indices, 1, n)) return false;
  }
  return true;
}

// open (table): builds the missing index files, then opens every index in order; true when all
// are open and match their definitions.
void classOpen(Frame& f) {
  const Item& table = f.item(1);
  f.retLogical(false);
  host::rdd::WorkArea* area = workAreaOf(table);
  if (!area) return;
  area->orderListClear();
  Item indices = access::var(table, tbl::aIndices);
  for (size_t n = 1; n <= indices.length(); ++n)
    if (!send(indices.get(n), "EXISTS").asLogical()) send(indices.get(n), "BUILD");
  for (size_t n = 1; n <= indices.length(); ++n)
    if (!openOne(table, indices, static_cast<int>(n))) return;
  f.retLogical(true);
}

// destroy (table): closes the table and erases its index files, stopping at the first that
// cannot be erased; true when nothing failed.
void classDestroy(Frame& f) {
  const Item& table = f.item(1);
  send(table, "CLOSE");
  Item indices = access::var(table, tbl::aIndices);
  bool ok = true;
  for (size_t n = 1; n <= indices.length() && ok; ++n) {
    const std::string file = ntxFileName(indices.get(n));
    if (host::dos::exists(file)) ok = host::dos::remove(file);
  }
  f.retLogical(ok);
}

// compound: false, each index has a file (and takes a file handle) of its own.
void compound(Frame& f) { f.retLogical(false); }

void ntxIndexClassNative(Frame& f) { f.ret(host::classkit::classObject(ntxIndexClass())); }
TW_NATIVE("NTXINDEX", ntxIndexClassNative);

ClassHandle buildNtxIndex() {
  ClassBuilder b("NTXINDEX", baseIndexClass());
  b.method("exists", exists)
      .method("build", build)
      .method("establish", establish)
      .method("isSet", isSet)
      .method("logPos", logPos)
      .method("logRec", logRec);
  b.classMethod("open", classOpen).classMethod("destroy", classDestroy).classMethod("compound", compound);
  return b.build();
}

}  // namespace

ClassHandle ntxIndexClass() {
  static const ClassHandle handle = buildNtxIndex();
  return handle;
}

std::string ntxFileName(const Item& index) {
  Item table = access::var(index, idx::oTable);
  char digits[16];
  std::snprintf(digits, sizeof digits, "%0*d", kIndexNumberDigits, access::varInt(index, idx::nOrd));
  return access::varText(table, tbl::path) + access::varText(table, tbl::filename) +
         std::string(kIndexExtension) + digits;
}

}  // namespace tw::schema
