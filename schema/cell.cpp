// The class `cell`: construction, the empty value of its column, null and change tests against
// the row as loaded.  `value` and `_value` are bound to the natives of the context engine.
#include "schema/cell.h"

#include "host/classkit/natives.h"
#include "native/context/layouts.h"
#include "native/context/object_access.h"
#include "native/keys/column_descriptor.h"
#include "schema/column.h"
#include "schema/values.h"

namespace tw::schema {
namespace {

using host::Frame;
using host::Item;
using host::classkit::Access;
using host::classkit::ClassBuilder;
using host::classkit::ClassHandle;
using host::classkit::send;

char typeOf(const Item& column) {
  std::string_view type = access::varTextView(column, col::type);
  return type.empty() ? '\0' : type[0];
}

Item contextOf(const Item& cell) { return access::var(cell, cell::oContext); }
Item columnOf(const Item& cell) { return access::var(cell, cell::oColumn); }

// The context's current row in the cells, loaded when it is not.
void ensureLoaded(const Item& cell) {
  Item context = contextOf(cell);
  if (!access::varLogical(context, ctx::lLoaded)) send(context, "LOADREC");
}

// The value as the row was last read: the context's pre-image at the column's field number.
Item loadedValue(const Item& cell) {
  const int field = access::varInt(columnOf(cell), col::nPos);
  return field >= 1 ? access::var(contextOf(cell), ctx::preimage).get(static_cast<size_t>(field))
                    : Item();
}

// init (column, context): a cell with no value yet, null.
void init(Frame& f) {
  const Item& self = f.receiver();
  access::setVar(self, cell::oColumn, f.item(1));
  access::setVar(self, cell::oContext, f.item(2));
  access::setLogical(self, cell::cellNull, true);
  f.ret(self);
}

// setEmpty (protected): the empty value of the column's type; cellNull is not changed.
void setEmpty(Frame& f) {
  const Item& self = f.receiver();
  f.ret(self);
  Item column = columnOf(self);
  const int width = access::varInt(column, col::width);
  Item empty;
  switch (typeOf(column)) {
    case kTypeCharacter: empty = Item::text(std::string(width > 0 ? width : 0, ' ')); break;
    case kTypeDate: empty = Item::date(0); break;
    case kTypeLogical: empty = Item::logical(false); break;
    case kTypeNumeric:
      empty = keys::fixNumber(Item::integer(0), width, access::varInt(column, col::decs));
      break;
    case kTypeVariable: empty = Item::text(""); break;
    default: break;  // a virtual column has no value of its own
  }
  access::setVar(self, cell::cellValue, empty);
}

// isNull: for a table with a record control field its null indicator; for any other table
// whether the value is empty (blanks only, zero, false, the empty date).
void isNull(Frame& f) {
  const Item& self = f.receiver();
  ensureLoaded(self);
  Item table = access::var(contextOf(self), ctx::oTable);
  if (access::varLogical(table, tbl::transact)) {
    f.retLogical(access::varLogical(self, cell::cellNull));
    return;
  }
  f.retLogical(values::isEmptyValue(send(self, "VALUE")));
}

// changed: the value differs exactly from the row as loaded; never for a virtual column.
void changed(Frame& f) {
  const Item& self = f.receiver();
  f.retLogical(false);
  if (typeOf(columnOf(self)) == kTypeVirtual) return;
  ensureLoaded(self);
  f.retLogical(!values::compareValues(access::var(self, cell::cellValue), loadedValue(self)));
}

// preimage: the value as the row was loaded; NIL for a virtual column.
void preimage(Frame& f) {
  const Item& self = f.receiver();
  f.ret(Item());
  if (typeOf(columnOf(self)) == kTypeVirtual) return;
  ensureLoaded(self);
  f.ret(loadedValue(self));
}

void related(Frame& f) { f.ret(f.receiver()); }

void cellClassNative(Frame& f) { f.ret(host::classkit::classObject(cellClass())); }
TW_NATIVE("CELL", cellClassNative);

ClassHandle buildCell() {
  ClassBuilder b("CELL", host::classkit::objectClass());
  b.var("cellValue", Access::Protected)
      .var("oContext", Access::Protected)
      .var("cellNull", Access::Protected)
      .var("oColumn", Access::ReadOnly);
  b.method("init", init)
      .method("setEmpty", setEmpty, Access::Protected)
      .method("isNull", isNull)
      .native("value", "_TWCEL001")
      .native("_value", "_TWCEL002")
      .method("changed", changed)
      .method("preimage", preimage)
      .method("related", related);
  return b.build();
}

}  // namespace

ClassHandle cellClass() {
  static const ClassHandle handle = buildCell();
  return handle;
}

}  // namespace tw::schema
