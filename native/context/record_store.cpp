// Writing a context's cells into its table's record buffer (storeCells, _TWDB002): the write
// path's step that puts the values of a new or changed row into the record, building the null
// indicators of the record control field at the same time.  The record reaches the file when
// the work area writes its pending change (a move, a flush).
#include <string>

#include "host/classkit/natives.h"
#include "host/dos/little_endian.h"
#include "native/context/context_engine.h"
#include "native/context/layouts.h"
#include "native/context/object_access.h"
#include "native/keys/control_field.h"

namespace tw::context {

void storeCells(const Item& context, std::string& indicators) {
  if (!access::varLogical(context, ctx::lLoaded)) {
    makeCurrent(context, false);
    loadRecord(context, true);
  }
  host::rdd::WorkArea* area = contextArea(context);
  if (!area) return;
  const Item table = access::var(context, ctx::oTable);
  const std::string map = access::varText(table, tbl::twk_data);
  const Item cells = access::var(context, ctx::flds);
  const int fields = static_cast<int>(map.size() / 2);
  for (int i = 1; i <= fields; ++i) {
    const Item cell = cells.get(host::dos::rd16(map, static_cast<size_t>(i - 1) * 2));
    if (!cell.isArray()) continue;
    if (access::varLogical(cell, cell::cellNull)) keys::setNullBit(indicators, i);
    area->putField(i, access::var(cell, cell::cellValue));
  }
}

namespace {

// _TWDB002 (context, indicator text by reference): the cells into the record; the indicators
// with the bit of every null cell set are stored back into the second argument.
void twdb002(host::Frame& f) {
  std::string indicators = f.item(2).textCopy();
  storeCells(f.item(1), indicators);
  f.store(2, Item::text(indicators));
  f.ret(Item());
}

}  // namespace

TW_NATIVE("_TWDB002", twdb002);

}  // namespace tw::context
