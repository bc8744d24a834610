// The context's moves by position and record number, its position within its records, the
// number of its records and the distinct skip (one record per key).
//
// Positions come from the index file itself (logPos and logRec, which count every key in key
// order), so they ignore a filter; deleted records, whose keys begin with "Z", sort after every
// live one and never fall inside a live range.
#include <string>

#include "host/rdd/area_scope.h"
#include "host/rdd/work_areas.h"
#include "native/context/context_engine.h"
#include "native/context/layouts.h"
#include "native/context/object_access.h"
#include "native/keys/index_keys.h"
#include "schema/context_methods.h"
#include "schema/schema_util.h"
#include "schema/values.h"

namespace tw::schema::contexts {

using access::NavigationMode;
using host::classkit::send;
using host::classkit::sendWith;
using host::rdd::WorkArea;

namespace {

int32_t logPos(const Item& index, uint32_t recno) {
  return sendWith(index, "LOGPOS", Item::integer(recno)).asInt();
}

uint32_t logRec(const Item& index, int64_t position) {
  return static_cast<uint32_t>(sendWith(index, "LOGREC", Item::integer(position)).asInt());
}

// DBRSEEK in the table's work area: the live marker followed by `key`, deleted records shown.
bool seekLiveIn(WorkArea& area, const Item& key, bool soft) {
  host::rdd::AreaScope selected(area.number());
  return values::seekLive(key, soft);
}

// Whether the work area stands on a record of the context (a live record inside its scope).
bool standsInScope(WorkArea& area, const Item& self) {
  return !area.eof() && context::inScope(self);
}

// The index position of the context's first record in scoped mode; 0 when it has none.  Like
// every index position it counts the records a filter hides.
int32_t firstScopedPosition(WorkArea& area, const Item& self) {
  FilterSuspended unfiltered(area);
  Item index = access::var(self, ctx::oIndex);
  seekLiveIn(area, access::var(self, ctx::fscope), false);
  if (!standsInScope(area, self)) return 0;
  return logPos(index, area.recNo());
}

// Whether the context's filter (when it has one) shows the work area's current record.
bool filterShows(WorkArea& area, const Item& self) {
  Item filter = access::var(self, ctx::bFilter);
  if (!filter.isBlock()) return true;
  host::rdd::AreaScope selected(area.number());
  return filter.eval().asLogical();
}

// The state after a move that put the context on a record of its own.
void arrived(const Item& self, bool positionKnown) {
  access::setLogical(self, ctx::cxtAtTop, false);
  access::setLogical(self, ctx::cxtAtBot, false);
  access::setLogical(self, ctx::posInvalid, !positionKnown);
  context::refreshPosition(self);
}

}  // namespace

// refresh: the context takes over the record its work area stands on.
void refresh(Frame& f) {
  Item self = f.receiver();
  f.ret(self);
  context::makeCurrent(self, false);
  context::refreshPosition(self);
}

void atTop(Frame& f) {
  context::makeCurrent(f.receiver(), false);
  f.retLogical(access::varLogical(f.receiver(), ctx::cxtAtTop));
}

void atBot(Frame& f) {
  context::makeCurrent(f.receiver(), false);
  f.retLogical(access::varLogical(f.receiver(), ctx::cxtAtBot));
}

// pos: the position of the current record within the context, worked out again when unknown.
void pos(Frame& f) {
  Item self = f.receiver();
  if (access::varLogical(self, ctx::posInvalid)) {
    access::setInt(self, ctx::logicalPos, sendSelf(self, "POSITION").asInt());
    access::setLogical(self, ctx::posInvalid, false);
  }
  f.retInt(access::varInt(self, ctx::logicalPos));
}

// position (internal): natural order: the record number; indexed: the record's position in the
// index; scoped: that position counted from the first record of the scope (0 when there is
// none).
void position(Frame& f) {
  Item self = f.receiver();
  f.retInt(0);
  WorkArea* area = currentArea(self);
  if (!area) return;
  const auto recno = static_cast<uint32_t>(access::varInt(self, ctx::recno));
  Item index = access::var(self, ctx::oIndex);
  switch (access::navigationMode(self)) {
    case NavigationMode::naturalMode:
      f.retInt(recno);
      return;
    case NavigationMode::indexedMode:
      f.retInt(logPos(index, recno));
      return;
    case NavigationMode::scopedMode: {
      int32_t first = firstScopedPosition(*area, self);
      context::makeCurrent(self, true);  // back on the context's record
      if (first > 0) f.retInt(logPos(index, recno) - first + 1);
      return;
    }
  }
}

// moveTo (n), also moveLogical: the context's n-th record (indexed: of the index; scoped: of
// the scope; natural: record n).  False, with the context where it was, when there is none, or
// when the context's filter hides that record (positions count the records the filter hides).
void moveTo(Frame& f) {
  Item self = f.receiver();
  f.retLogical(false);
  const int64_t n = f.item(1).asInt64();
  WorkArea* area = currentArea(self);
  if (!area) return;
  bool ok = false;
  {
    context::MoveGuard guard;
    Item index = access::var(self, ctx::oIndex);
    switch (access::navigationMode(self)) {
      case NavigationMode::indexedMode:
        // An index position holds a live record only below the table's count of live records;
        // one that holds none (an index with a FOR condition is shorter) is no move.
        if (n >= 1 && n <= send(access::var(self, ctx::oTable), "NUMRECS").asInt64()) {
          const uint32_t r = logRec(index, n);
          if (r >= 1) {
            area->goTo(r);
            ok = !area->eof() && !area->deleted();
          }
        }
        break;
      case NavigationMode::scopedMode:
        if (n >= 1) {
          const int32_t first = firstScopedPosition(*area, self);
          if (first > 0) {
            const uint32_t r = logRec(index, first + n - 1);
            if (r >= 1) {
              area->goTo(r);
              ok = standsInScope(*area, self);
            }
          }
        }
        break;
      case NavigationMode::naturalMode:
        if (n >= 1 && n <= area->lastRec()) {
          area->goTo(static_cast<uint32_t>(n));
          ok = true;
        }
        break;
    }
  }
  if (!ok || !filterShows(*area, self)) {
    context::makeCurrent(self, true);  // back on the context's record
    return;
  }
  access::setInt(self, ctx::logicalPos, static_cast<int32_t>(n));
  arrived(self, true);
  f.retLogical(true);
}

namespace {

// movePhysical for both classes: goes to record r when it is in range and `accept` takes it.
template <class Accept>
void moveToRecord(Frame& f, Accept accept) {
  Item self = f.receiver();
  f.retLogical(false);
  const int64_t r = f.item(1).asInt64();
  WorkArea* area = currentArea(self);
  if (!area || r < 1 || r > area->lastRec()) return;
  bool ok = false;
  {
    context::MoveGuard guard;
    area->goTo(static_cast<uint32_t>(r));
    ok = accept(*area, self);
  }
  if (!ok) {
    context::makeCurrent(self, true);
    return;
  }
  arrived(self, false);
  f.retLogical(true);
}

}  // namespace

// movePhysical (record number): a record of the context by number.  A deleted record, one the
// filter hides, and (in scoped mode) one outside the scope are refused: the context never
// stands on a record it does not show.
void movePhysical(Frame& f) {
  moveToRecord(f, [](WorkArea& area, const Item& self) {
    if (area.deleted() || !filterShows(area, self)) return false;
    return access::navigationMode(self) != NavigationMode::scopedMode || context::inScope(self);
  });
}

// sysCon's movePhysical: any record in range, deleted or filtered out.
void sysConMovePhysical(Frame& f) {
  moveToRecord(f, [](WorkArea&, const Item&) { return true; });
}

// numrecs: the number of the context's records (deleted ones are never counted, nor is a
// filter applied): 1 for a singleton table; in scoped mode the live keys that begin with the
// scope; otherwise the table's count of live records.  The context stays where it is.
void numrecs(Frame& f) {
  Item self = f.receiver();
  f.retInt(0);
  Item table = access::var(self, ctx::oTable);
  if (access::varLogical(table, tbl::singleton)) {
    f.retInt(1);
    return;
  }
  DeletedShown shown;
  WorkArea* area = currentArea(self);
  if (!area) return;
  if (access::navigationMode(self) != NavigationMode::scopedMode) {
    f.retInt(send(table, "NUMRECS").asInt());
    return;
  }
  Item index = access::var(self, ctx::oIndex);
  const std::string_view prefix = access::varTextView(self, ctx::fscope);
  int64_t count = 0;
  {
    context::MoveGuard guard;
    FilterSuspended unfiltered(*area);  // counts, like positions, take no filter
    if (seekLiveIn(*area, Item::text(prefix), false)) {
      const int32_t first = logPos(index, area->recNo());
      // The key after every key that begins with the live marker and the prefix (a prefix of
      // bytes 255 only carries into the marker).
      std::string next = keys::charIncrement(std::string(1, access::kLiveMarker) + std::string(prefix));
      area->seek(Item::text(next), true);
      area->skip(-1);
      count = logPos(index, area->recNo()) - first + 1;
    }
    area->goTo(static_cast<uint32_t>(access::varInt(self, ctx::recno)));
  }
  f.retInt(count);
}

namespace {

// The key of the work area's current record in the index, as `format` gives it (`incformat`
// with `following`: the first key beyond it and its duplicates).
Item currentKeyText(WorkArea& area, const Item& index, bool following) {
  return sendWith(index, following ? "INCFORMAT" : "FORMAT", keyDiskValues(area, index));
}

}  // namespace

// dskip (n, default 1), the distinct skip: moves over whole groups of records with equal keys,
// landing on the first record of a group.  Running out of groups leaves the context on the
// first record of the last group reached, with cxtAtBot (cxtAtTop) true.  Answers the number of
// groups moved.
void dskip(Frame& f) {
  Item self = f.receiver();
  const int32_t n = f.count() >= 1 && f.item(1).isNumeric() ? f.i32(1) : 1;
  f.retInt(0);
  WorkArea* area = currentArea(self);
  if (!area) return;
  DeletedHidden hidden(access::varLogical(self, ctx::nat));
  const int32_t before = access::varInt(self, ctx::recno);
  access::setLogical(self, ctx::cxtAtTop, false);
  access::setLogical(self, ctx::cxtAtBot, false);
  const bool scoped = access::navigationMode(self) == NavigationMode::scopedMode;
  Item index = access::var(self, ctx::oIndex);
  int32_t moved = n;
  {
    context::MoveGuard guard;
    if (n > 0) {
      for (int32_t k = 1; k <= n; ++k) {
        const uint32_t from = area->recNo();
        seekLiveIn(*area, currentKeyText(*area, index, true), true);
        if (area->deleted() || area->eof() || (scoped && !context::inScope(self))) {
          area->goTo(from);
          access::setLogical(self, ctx::cxtAtBot, true);
          moved = k - 1;
          break;
        }
      }
    } else if (n < 0) {
      for (int32_t k = 1; k <= -static_cast<int64_t>(n); ++k) {
        const uint32_t from = area->recNo();
        seekLiveIn(*area, currentKeyText(*area, index, false), true);
        area->skip(-1);
        if (area->bof() || (scoped && !context::inScope(self))) {
          area->goTo(from);
          access::setLogical(self, ctx::cxtAtTop, true);
          moved = -(k - 1);
          break;
        }
        seekLiveIn(*area, currentKeyText(*area, index, false), true);
      }
    } else if (sendSelf(self, "ISEMPTY").asLogical()) {
      sendSelf(self, "BOTTOM");
    }
  }
  context::refreshPosition(self);
  if (access::varInt(self, ctx::recno) != before) access::setLogical(self, ctx::posInvalid, true);
  f.retInt(moved);
}

}  // namespace tw::schema::contexts
