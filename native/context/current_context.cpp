// Work-area sharing between contexts: the current-context marker, makeCurrent,
// refreshPosition, fieldValue and the natives _TWCON005, _TWCON006 and _TWNOCTXT.
#include <exception>

#include "host/classkit/natives.h"
#include "host/rdd/work_areas.h"
#include "native/context/context_engine.h"
#include "native/context/layouts.h"
#include "native/context/object_access.h"

namespace tw::context {

using access::var;
using access::varInt;
using access::varLogical;

namespace {

int32_t g_currentContextHandle = 0;  // 0: no context is current
int g_unreadableField = 0;           // a field fieldValue refuses (tests only); 0: none

// The work area of a table object, nullptr when none is open under its number.  area(0) would
// be the current area, so a table without a number has none.
host::rdd::WorkArea* tableArea(const Item& table) {
  const int32_t n = varInt(table, tbl::area);
  return n >= 1 ? host::rdd::area(n) : nullptr;
}

void installFilter(host::rdd::WorkArea& area, const Item& context) {
  Item filter = var(context, ctx::bFilter);
  if (filter.isBlock()) {
    area.setFilter(filter, {});
  } else if (!area.filterBlock().isNil()) {
    area.clearFilter();
  }
}

void placeOnRecord(host::rdd::WorkArea& area, const Item& context) {
  const auto recno = static_cast<uint32_t>(varInt(context, ctx::recno));
  if (area.recNo() != recno) area.goTo(recno);
}

void installOrder(host::rdd::WorkArea& area, const Item& context) {
  Item index = var(context, ctx::oIndex);
  if (varLogical(context, ctx::nat) || !index.isObject()) {
    area.setOrder(0);
  } else {
    access::sendVoid(index, access::kMsgEstablish);
  }
}

// The full set-up of makeCurrent, steps 2 to 9.
void setUp(const Item& context, int32_t handle) {
  g_currentContextHandle = handle;
  // A set-up that an error handler leaves half done must not count as done.
  struct Undo {
    int exceptions = std::uncaught_exceptions();
    ~Undo() {
      if (std::uncaught_exceptions() > exceptions) g_currentContextHandle = 0;
    }
  } undo;
  Item table = var(context, ctx::oTable);
  if (!varLogical(table, tbl::status)) access::sendVoid(table, access::kMsgOpen);
  if (!tableArea(table)) {
    g_currentContextHandle = 0;
    return;
  }
  access::sendSetMru(table, context);
  host::rdd::WorkArea* area = tableArea(table);
  if (!area) {
    g_currentContextHandle = 0;
    return;
  }
  installFilter(*area, context);
  placeOnRecord(*area, context);
  installOrder(*area, context);
  if (varLogical(context, ctx::lInvalid)) access::sendVoid(context, access::kMsgSynch);
}

}  // namespace

int32_t currentContextHandle() { return g_currentContextHandle; }

void forgetCurrentContext() { g_currentContextHandle = 0; }

void makeCurrent(const Item& context, bool force) {
  const int32_t handle = varInt(context, ctx::handle);
  if (!force && handle == g_currentContextHandle && handle != 0) return;
  setUp(context, handle);
}

host::rdd::WorkArea* contextArea(const Item& context) {
  const Item* table = context.at(ctx::oTable);
  return table ? tableArea(*table) : nullptr;
}

void refreshPosition(const Item& context) {
  access::setLogical(context, ctx::lLoaded, false);
  if (host::rdd::WorkArea* area = contextArea(context))
    access::setInt(context, ctx::recno, static_cast<int32_t>(area->recNo()));
  const Item* children = context.at(ctx::aChildren);
  if (children && children->length() > 0) access::invalidateChildren(*children);
}

void parkAtEnd(host::rdd::WorkArea& area) {
  area.goBottom();
  area.skip(1);
}

Item fieldValue(host::rdd::WorkArea& area, int i, std::string_view module) {
  if (i < 1 || i > area.fieldCount() || i == g_unreadableField)
    access::fatalAssert(module, kFieldUnreadable);
  return area.getField(i);
}

void setUnreadableFieldForTesting(int field) { g_unreadableField = field; }

MoveGuard::MoveGuard() : exceptions_(std::uncaught_exceptions()) {}

MoveGuard::~MoveGuard() {
  if (std::uncaught_exceptions() > exceptions_) forgetCurrentContext();
}

namespace {

// _TWCON005 (context [, anything]): makeCurrent, forced when a second parameter is passed.
void twcon005(host::Frame& f) {
  makeCurrent(f.item(1), f.count() > 1);
  f.ret(f.item(1));
}

// _TWCON006 (context): refreshPosition.
void twcon006(host::Frame& f) {
  refreshPosition(f.item(1));
  f.ret(f.item(1));
}

// _TWNOCTXT: no context is current.
void twnoctxt(host::Frame&) { forgetCurrentContext(); }

}  // namespace

TW_NATIVE("_TWCON005", twcon005);
TW_NATIVE("_TWCON006", twcon006);
TW_NATIVE("_TWNOCTXT", twnoctxt);

}  // namespace tw::context
