// A context's relative and key-based moves: skip (_TWCON002) and seek (_TWCON009).  A skip never
// leaves the context off its records: running past either end puts it back on its last (first)
// record through its `bottom` (`top`) and raises cxtAtBot (cxtAtTop).  A seek either moves the
// context or leaves it, and its work area, on the record it stood on.
#include <string>

#include "host/classkit/natives.h"
#include "native/context/context_engine.h"
#include "native/context/layouts.h"
#include "native/context/object_access.h"
#include "native/keys/index_keys.h"

namespace tw::context {

using access::NavigationMode;
using access::var;
using access::varLogical;
using host::rdd::WorkArea;

namespace {

// The stop condition after one step forward.
bool stopsForward(WorkArea& area, NavigationMode mode, const Item& context) {
  switch (mode) {
    case NavigationMode::indexedMode: return area.eof() || area.deleted();  // "Z" keys reached
    case NavigationMode::scopedMode: return !inScope(context);
    case NavigationMode::naturalMode: return area.eof();
  }
  return true;
}

// The stop condition after one step back.
bool stopsBack(WorkArea& area, NavigationMode mode, const Item& context) {
  if (area.bof()) return true;
  return mode == NavigationMode::scopedMode && !inScope(context);
}

// rawSkip: the plain skip of n records; its caller has made the context current.
int32_t rawSkip(const Item& context, int32_t n) {
  access::setLogical(context, ctx::cxtAtTop, false);
  access::setLogical(context, ctx::cxtAtBot, false);
  const NavigationMode mode = access::navigationMode(context);
  WorkArea* area = contextArea(context);
  if (!area || n == 0) return 0;
  MoveGuard guard;
  int32_t moved = n;
  bool boundary = false;
  if (n > 0) {
    for (int32_t k = 1; k <= n; ++k) {
      area->skip(1);
      if (stopsForward(*area, mode, context)) {
        access::sendVoid(context, access::kMsgBottom);
        access::setLogical(context, ctx::cxtAtBot, true);
        moved = k - 1;
        boundary = true;
        break;
      }
    }
  } else {
    for (int32_t k = 1; k <= -static_cast<int64_t>(n); ++k) {
      area->skip(-1);
      if (stopsBack(*area, mode, context)) {
        access::sendVoid(context, access::kMsgTop);
        access::setLogical(context, ctx::cxtAtTop, true);
        moved = -(k - 1);
        boundary = true;
        break;
      }
    }
  }
  // After a boundary "TOP" or "BOTTOM" has set the position variables already.
  if (!boundary)
    access::setInt(context, ctx::logicalPos, access::varInt(context, ctx::logicalPos) + moved);
  if (moved != 0) refreshPosition(context);
  return moved;
}

// _TWCON002, the context method `skip` (n): n is the one numeric parameter, else 1.  A distinct
// context goes through its "DSKIP" when it is ordered by an index that is not unique (a
// context in record-number order has no keys to be distinct on).
void twcon002(host::Frame& f) {
  const Item& self = f.receiver();
  const int32_t n = f.count() == 1 && f.item(1).isNumeric() ? f.i32(1) : 1;
  const bool atTop = varLogical(self, ctx::cxtAtTop);
  const bool atBot = varLogical(self, ctx::cxtAtBot);
  const bool distinct = varLogical(self, ctx::lDistinct) && !varLogical(self, ctx::nat) &&
                        !varLogical(var(self, ctx::oIndex), idx::lUnique);
  makeCurrent(self, false);
  if (atTop && atBot && access::sendIsEmpty(self)) {
    f.retInt(0);
    return;
  }
  if (distinct) {
    f.retInt(access::sendDskip(self, n));
    return;
  }
  f.retInt(rawSkip(self, n));
}

// The key text of a seek without the marker, or nothing when the key cannot be sought: an array
// of key values is formatted by the index (error 943 on an expression index; error 936 from
// `format` for more values than key columns); a text is used as it is; any other kind is
// refused, since no library key is anything but text.
bool seekText(const Item& context, const Item& key, Item* text) {
  if (key.isText()) {
    *text = key;
    return true;
  }
  if (!key.isArray()) return false;
  Item index = var(context, ctx::oIndex);
  if (varLogical(index, idx::isExpr)) {
    access::sendError(kErrFormatExprIndex);
    return false;
  }
  const bool tooMany = key.length() > var(index, idx::aColPos).length();
  std::string formatted = keys::formatKey(index, key);  // reports 936 when there are too many
  if (tooMany) return false;
  *text = Item::text(formatted);
  return true;
}

// _TWCON009, the context method `seek` (key, soft): true when the context moved; `found` tells
// whether the key matched exactly.
void twcon009(host::Frame& f) {
  const Item& self = f.receiver();
  f.retLogical(false);
  if (f.count() == 0) return;
  const bool soft = f.count() == 2 && f.item(2).isLogical() && f.logical(2);
  const NavigationMode mode = access::navigationMode(self);
  access::setLogical(self, ctx::found, false);
  if (mode == NavigationMode::naturalMode) return;
  makeCurrent(self, false);
  Item text;
  if (!seekText(self, f.item(1), &text)) return;
  Item live = access::liveKey(text);
  WorkArea* area = contextArea(self);
  if (live.isNil() || !area) return;
  {
    MoveGuard guard;
    area->seek(live, soft);
  }
  area = contextArea(self);
  const bool failed = !area || (mode == NavigationMode::indexedMode
                                    ? area->eof() || area->deleted()
                                    : !inScope(self));
  if (failed) {
    makeCurrent(self, true);  // back on the context's record
    return;
  }
  refreshPosition(self);
  access::setLogical(self, ctx::found, area->found());
  access::setLogical(self, ctx::posInvalid, true);
  access::setLogical(self, ctx::cxtAtTop, false);
  access::setLogical(self, ctx::cxtAtBot, false);
  f.retLogical(true);
}

}  // namespace

TW_NATIVE("_TWCON002", twcon002);
TW_NATIVE("_TWCON009", twcon009);

}  // namespace tw::context
