// The context's relations (a child context shows the rows whose key continues its parent's
// current key values and follows the parent lazily), its record buffer methods (the cells as a
// whole, field arrays for the rules and the write path, key values) and iteration.
#include <string>
#include <vector>

#include "host/item/gc.h"
#include "host/rdd/area_scope.h"
#include "native/context/context_engine.h"
#include "native/context/layouts.h"
#include "native/context/object_access.h"
#include "native/keys/control_field.h"
#include "schema/context_methods.h"
#include "schema/schema_util.h"
#include "session/error_table.h"

namespace tw::schema::contexts {

using host::classkit::send;
using host::classkit::sendWith;

namespace {

constexpr std::string_view kMsgValue = "VALUE";
constexpr std::string_view kMsgAssign = "_VALUE";
constexpr std::string_view kMsgIsNull = "ISNULL";

// Cell i (from 1) of the context; NIL outside the record.
Item cellAt(const Item& self, int64_t i) {
  return i >= 1 ? access::var(self, ctx::flds).get(static_cast<size_t>(i)) : Item();
}

// The cell positions of the physical fields (the table's aPhysLoc).
Item physicalCells(const Item& self) {
  return access::var(access::var(self, ctx::oTable), tbl::aPhysLoc);
}

// The index argument of keyColArray and keyDiskArray: the one given, else the context's own.
Item indexArgument(Frame& f) {
  return f.item(1).isObject() ? f.item(1) : access::var(f.receiver(), ctx::oIndex);
}

// A block argument, or NIL when it is none (then it counts as always true).
bool holds(const Item& block, const Item& self) {
  return !block.isBlock() || block.evalWith(self).asLogical();
}

}  // namespace

void leaveParent(const Item& self) {
  Item parent = access::var(self, ctx::oParent);
  if (!parent.isObject()) return;
  Item children = access::var(parent, ctx::aChildren);
  if (!children.isArray()) return;
  std::vector<Item>& list = children.arrayData()->elements;
  std::erase_if(list, [&](const Item& c) { return c.sameRef(self); });
  access::setLogical(parent, ctx::lChildren, !list.empty());
}

Item keyDiskValues(host::rdd::WorkArea& area, const Item& index) {
  Item positions = access::var(index, idx::aColPos);
  Item columns = access::var(access::var(index, idx::oTable), tbl::aColumns);
  Item values = Item::array(positions.length());
  for (size_t i = 1; i <= positions.length(); ++i) {
    Item column = columns.get(static_cast<size_t>(positions.get(i).asInt()));
    values.put(i, area.getField(access::varInt(column, col::nPos)));
  }
  return values;
}

// ---- relations -------------------------------------------------------------------------------

// childOf (parent, parent column names): the context follows the parent from now on.  The names
// default (NIL or empty) to the parent's primary-key columns; the context's order must begin
// with the matching columns.  A parent that is this context or one of its descendants would
// make the relation circular: error 954, and nothing changes.
void childOf(Frame& f) {
  Item self = f.receiver();
  f.ret(self);
  Item parent = f.item(1);
  if (!parent.isObject()) return;
  for (Item p = parent; p.isObject(); p = access::var(p, ctx::oParent)) {
    if (p.sameRef(self)) {
      reportError(err::kCircular, access::var(access::var(self, ctx::oTable), tbl::filename),
                  Item(), access::argArray(self, parent));
      return;
    }
  }
  Item parentTable = access::var(parent, ctx::oTable);
  Item names = f.item(2);
  if (!names.isArray() || names.length() == 0) {
    Item key = send(parentTable, "PRIMARYKEY");
    names = key.isObject() ? access::var(key, idx::aColumns) : Item::array(0);
  }
  Item relOn = Item::array(names.length());
  for (size_t i = 1; i <= names.length(); ++i)
    relOn.put(i, Item::integer(sendWith(parentTable, "COLPOS", names.get(i)).asInt()));
  access::setVar(self, ctx::aRelOn, relOn);
  if (!access::var(self, ctx::oParent).sameRef(parent)) leaveParent(self);
  access::setVar(self, ctx::oParent, parent);
  sendWith(parent, "SETRELATION", self);
  access::setLogical(self, ctx::lInvalid, true);
}

// setRelation (child): the child is one of this context's children (once).
void setRelation(Frame& f) {
  Item self = f.receiver();
  f.ret(self);
  Item children = access::var(self, ctx::aChildren);
  const Item& child = f.item(1);
  bool known = false;
  for (size_t i = 1; i <= children.length() && !known; ++i) known = children.get(i).sameRef(child);
  if (!known && child.isObject()) children.append(child);
  access::setLogical(self, ctx::lChildren, children.length() > 0);
}

// synch: the scope becomes the parent's current values of the related columns; the context goes
// to its first record with them.
void synch(Frame& f) {
  Item self = f.receiver();
  f.ret(self);
  Item parent = access::var(self, ctx::oParent);
  Item relOn = access::var(self, ctx::aRelOn);
  Item values = Item::array(relOn.length());
  for (size_t i = 1; i <= relOn.length(); ++i)
    values.put(i, send(cellAt(parent, relOn.get(i).asInt()), kMsgValue));
  access::setLogical(self, ctx::lInvalid, false);
  if (parent.isObject()) sendWith(self, "SETSCOPE", values);
}

// invalidate: this context and its descendants re-synchronise before their next use.
void invalidate(Frame& f) {
  Item self = f.receiver();
  f.ret(self);
  access::setLogical(self, ctx::lInvalid, true);
  Item children = access::var(self, ctx::aChildren);
  for (size_t i = 1; i <= children.length(); ++i) send(children.get(i), "INVALIDATE");
}

// loadRelated: a new child row gets its parent's key: the scope values go through `_value` into
// the cells of the index's leading key columns.
void loadRelated(Frame& f) {
  Item self = f.receiver();
  f.ret(self);
  if (!access::var(self, ctx::oParent).isObject()) return;
  Item scope = access::var(self, ctx::scope);
  Item positions = access::var(access::var(self, ctx::oIndex), idx::aColPos);
  for (size_t i = 1; i <= scope.length(); ++i)
    sendWith(cellAt(self, positions.get(i).asInt()), kMsgAssign, scope.get(i));
}

// ---- record buffer ---------------------------------------------------------------------------

// loadRec: the current record, read afresh into the cells (with its signature).
void loadRec(Frame& f) {
  Item self = f.receiver();
  f.ret(self);
  context::makeCurrent(self, true);
  context::loadRecord(self, true);
}

// load (field values [, record control field]): puts a logged image back into the cells.  With
// one value per physical field they are stored as they are, not null; with the control field
// after them, a field whose null indicator is set is assigned NIL (so its not-null rule
// applies).  Any other length changes nothing.
void load(Frame& f) {
  Item self = f.receiver();
  f.ret(self);
  const Item& values = f.item(1);
  Item map = physicalCells(self);
  const size_t n = map.length();
  if (!values.isArray() || (values.length() != n && values.length() != n + 1)) return;
  if (!access::varLogical(self, ctx::lLoaded)) sendSelf(self, "LOADREC");
  const bool withNulls = values.length() == n + 1;
  const std::string_view control = withNulls ? values.get(n + 1).str() : std::string_view();
  for (size_t i = 1; i <= n; ++i) {
    Item cell = cellAt(self, map.get(i).asInt());
    if (cell.isNil()) continue;
    if (withNulls && keys::testNullBit(control, static_cast<int>(i))) {
      sendWith(cell, kMsgAssign, Item());
      continue;
    }
    access::setVar(cell, cell::cellValue, values.get(i));
    access::setLogical(cell, cell::cellNull, false);
  }
}

// fldget (i): the value of cell i, NIL when it is null or there is no such cell.
void fldget(Frame& f) {
  Item cell = cellAt(f.receiver(), f.item(1).asInt64());
  f.ret(Item());
  if (cell.isNil() || send(cell, kMsgIsNull).asLogical()) return;
  f.ret(send(cell, kMsgValue));
}

// fldput (i, value): assigns cell i through its checks.
void fldput(Frame& f) {
  f.ret(f.receiver());
  Item cell = cellAt(f.receiver(), f.item(1).asInt64());
  if (!cell.isNil()) sendWith(cell, kMsgAssign, f.item(2));
}

// fldblock (column position or name): a block that reads the cell without an argument (or with
// NIL) and assigns it with one.  A name is looked up each time the block runs.
void fldblock(Frame& f) {
  Item self = f.receiver();
  f.ret(capturingBlock({self, f.item(1)}, [](const std::vector<Item>& captured, host::Args args) {
    const Item& context = captured[0];
    const Item& column = captured[1];
    const int64_t i = column.isText() ? sendWith(context, "COLPOS", column).asInt64() : column.asInt64();
    Item cell = cellAt(context, i);
    if (cell.isNil()) return Item();
    if (args.empty() || args[0].isNil()) return send(cell, kMsgValue);
    return sendWith(cell, kMsgAssign, args[0]);
  }));
}

// fldarray (with nulls): the cells' values in field order; with nulls, followed by the null
// indicators (niw blanks with the bit of every null cell set): the post-image of the record.
void fldarray(Frame& f) {
  Item self = f.receiver();
  Item map = physicalCells(self);
  Item out = Item::array(map.length());
  std::string indicators(static_cast<size_t>(access::varInt(access::var(self, ctx::oTable), tbl::niw)), ' ');
  const bool withNulls = f.logical(1);
  for (size_t i = 1; i <= map.length(); ++i) {
    Item cell = cellAt(self, map.get(i).asInt());
    out.put(i, send(cell, kMsgValue));
    if (withNulls && send(cell, kMsgIsNull).asLogical())
      keys::setNullBit(indicators, static_cast<int>(i));
  }
  if (withNulls) out.append(Item::text(indicators));
  f.ret(out);
}

// keyColArray (index, default the context's): the key values of the cells, or the value of an
// expression index's expression for the record as stored.
void keyColArray(Frame& f) {
  Item self = f.receiver();
  Item index = indexArgument(f);
  f.ret(Item::array(0));
  host::rdd::WorkArea* area = currentArea(self);
  if (access::varLogical(index, idx::isExpr)) {
    if (!area) return;
    host::rdd::AreaScope selected(area->number());
    f.ret(access::var(index, idx::bExpr).eval());
    return;
  }
  Item positions = access::var(index, idx::aColPos);
  Item values = Item::array(positions.length());
  for (size_t i = 1; i <= positions.length(); ++i)
    values.put(i, send(cellAt(self, positions.get(i).asInt()), kMsgValue));
  f.ret(values);
}

// keyDiskArray (index, default the context's): the key values of the record on disk.
void keyDiskArray(Frame& f) {
  host::rdd::WorkArea* area = context::contextArea(f.receiver());
  f.ret(area ? keyDiskValues(*area, indexArgument(f)) : Item::array(0));
}

// ---- iteration -------------------------------------------------------------------------------

// eval (block, for, while, rest): evaluates the block with the context on each of its records
// (from the first unless `rest`) for which the for-block holds, while the while-block holds.
// The context stays where the loop stopped.
void eval(Frame& f) {
  Item self = f.receiver();
  f.ret(self);
  const Item block = f.item(1);
  const Item forBlock = f.item(2);
  const Item whileBlock = f.item(3);
  if (!f.logical(4)) sendSelf(self, "TOP");
  while (!sendSelf(self, "ATBOT").asLogical() && holds(whileBlock, self)) {
    if (holds(forBlock, self)) block.evalWith(self);
    sendSelf(self, "SKIP");
  }
}

}  // namespace tw::schema::contexts
