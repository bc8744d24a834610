// A context's record buffer: loading the current record into its cells and pre-image
// (loadRecord, _TWCON001), the blank buffer of a new record (_TWCON013, `newrec`) and the first
// column that breaks its not-null rule (_TWCON011, `testNull`).
//
// Tables that take part in transactions carry a record control field after their column
// fields: its null indicators say which cells are null, its signature which version of the
// record was loaded.
#include <cstdint>
#include <string>

#include "host/classkit/natives.h"
#include "host/dos/little_endian.h"
#include "native/context/context_engine.h"
#include "native/context/layouts.h"
#include "native/context/object_access.h"
#include "native/keys/column_descriptor.h"
#include "native/keys/control_field.h"

namespace tw::context {

using access::var;
using access::varLogical;
using host::rdd::WorkArea;

namespace {

// Cell position of physical field i (from 1): word i of the table's field-to-cell map, 16-bit
// little-endian; 0 when the map is too short.
size_t cellOfField(std::string_view map, int i) {
  const size_t at = static_cast<size_t>(i - 1) * 2;
  return at + 2 <= map.size() ? host::dos::rd16(map, at) : 0;
}

}  // namespace

void loadRecord(const Item& context, bool takeSignature) {
  WorkArea* area = contextArea(context);
  if (!area) return;
  const Item flds = var(context, ctx::flds);
  const Item preimage = var(context, ctx::preimage);
  const Item table = var(context, ctx::oTable);
  const bool transact = varLogical(table, tbl::transact);
  const std::string_view map = access::varTextView(table, tbl::twk_data);
  const Item yes = Item::logical(true);
  const Item no = Item::logical(false);
  int n = area->fieldCount();
  std::string control;
  if (transact) {
    control = fieldValue(*area, n, kModuleLoad).textCopy();
    --n;
    // The end-of-file record, blank in every field, reads as a record of NILs.
    if (area->eof())
      for (int i = 1; i <= n; ++i) keys::setNullBit(control, i);
  }
  for (int i = 1; i <= n; ++i) {
    Item value = fieldValue(*area, i, kModuleLoad);
    if (const Item* cell = flds.at(cellOfField(map, i))) {
      cell->put(cell::cellNull, transact && keys::testNullBit(control, i) ? yes : no);
      cell->put(cell::cellValue, value);
    }
    preimage.put(static_cast<size_t>(i), std::move(value));
  }
  if (transact) {
    preimage.put(static_cast<size_t>(n) + 1, Item::text(control));
    if (takeSignature) access::setInt(context, ctx::sig, keys::recordSignature(control));
  }
  access::setLogical(context, ctx::lLoaded, true);
}

namespace {

// _TWCON001 (context [, anything]): loads the record the work area stands on; the signature is
// taken only when exactly one parameter is passed.
void twcon001(host::Frame& f) {
  loadRecord(f.item(1), f.count() == 1);
  f.ret(f.item(1));
}

// _TWCON013, the context method `newrec`: the cells get the blank values of the end-of-file
// record (null for a table with a record control field) while the context stays on its record.
// The signature of that record is read first when nothing is loaded, so that it is known.
void twcon013(host::Frame& f) {
  const Item& self = f.receiver();
  f.ret(self);
  makeCurrent(self, false);
  WorkArea* area = contextArea(self);
  if (!area) return;
  const auto recno = static_cast<uint32_t>(access::varInt(self, ctx::recno));
  const Item table = var(self, ctx::oTable);
  if (!varLogical(self, ctx::lLoaded) && varLogical(table, tbl::transact)) {
    Item control = fieldValue(*area, area->fieldCount(), kModuleNewRec);
    access::setInt(self, ctx::sig, keys::recordSignature(control.str()));
  }
  MoveGuard guard;
  parkAtEnd(*area);
  loadRecord(self, false);
  area->goTo(recno);
}

// _TWCON011, the context method `testNull`: the position of the first stored column that is
// not-null and whose cell is null; 0 when none.  Virtual columns are never tested.
void twcon011(host::Frame& f) {
  const Item& self = f.receiver();
  const Item columns = var(var(self, ctx::oTable), tbl::aColumns);
  const Item flds = var(self, ctx::flds);
  f.retInt(0);
  for (size_t i = 1; i <= columns.length(); ++i) {
    const Item column = columns.get(i);
    const std::string_view type = access::varTextView(column, col::type);
    if (!type.empty() && type[0] == 'E') continue;
    if (varLogical(column, col::notnull) && varLogical(flds.get(i), cell::cellNull)) {
      f.retInt(static_cast<int64_t>(i));
      return;
    }
  }
}

}  // namespace

TW_NATIVE("_TWCON001", twcon001);
TW_NATIVE("_TWCON011", twcon011);
TW_NATIVE("_TWCON013", twcon013);

}  // namespace tw::context
