// A context's first and last record and its emptiness, in natural, indexed and scoped mode: the
// scope test (inScope, _TWCON007), top (_TWCON003), bottom (_TWCON008) and isEmpty (_TWCON010).
//
// Index keys begin with the marker "A" for live records and "Z" for deleted ones, so deleted
// records sort after every live one: seeking "Z" lands just past the last live key.
#include <string>

#include "host/classkit/natives.h"
#include "native/context/context_engine.h"
#include "native/context/layouts.h"
#include "native/context/object_access.h"
#include "native/keys/column_descriptor.h"
#include "native/keys/index_keys.h"

namespace tw::context {

using access::NavigationMode;
using access::var;
using access::varLogical;
using access::varTextView;
using host::rdd::WorkArea;

namespace {

// The key of the work area's current record in the context's index, built column by column
// until it holds `wanted` bytes (the rest cannot change the answer of a prefix test).  Each key
// column's value is read from its own field (the column's field number in its descriptor).
void currentKey(WorkArea& area, const Item& context, size_t wanted, keys::KeyBuffer& key) {
  Item index = var(context, ctx::oIndex);
  Item positions = var(index, idx::aColPos);
  Item descending = var(index, idx::aOrder);
  Item columns = var(var(context, ctx::oTable), tbl::aColumns);
  const bool caseSensitive = varLogical(index, idx::lCaseSens);
  const size_t n = positions.length();
  for (size_t i = 1; i <= n && key.size() < wanted; ++i) {
    Item column = columns.get(static_cast<size_t>(positions.get(i).asInt()));
    keys::ColumnDescriptor d = keys::decodeColumnDescriptor(varTextView(column, col::twk_data));
    const keys::KeyColumn keyColumn{d.width, d.decimals, descending.get(i).asLogical()};
    const Item value = fieldValue(area, d.position, kModuleScope);
    keys::buildKeyInto(std::span<const Item>(&value, 1),
                       std::span<const keys::KeyColumn>(&keyColumn, 1), caseSensitive, key);
  }
}

// Seeks the live marker followed by `prefix` (shorter than the scratch limit).
void seekLivePrefix(WorkArea& area, std::string_view prefix, bool soft) {
  char scratch[access::kScratchKeyBytes];
  scratch[0] = access::kLiveMarker;
  prefix.copy(scratch + 1, prefix.size());
  area.seek(Item::text(std::string_view(scratch, prefix.size() + 1)), soft);
}

// Seeks just past the last live key: "Z" without soft seek, which lands on the first deleted
// record or at end of file.
void seekPastLive(WorkArea& area) {
  const char deleted = access::kDeletedMarker;
  area.seek(Item::text(std::string_view(&deleted, 1)), false);
}

// The first key after every key that begins with the live marker and `prefix`: the marker and
// prefix read as one big-endian number plus one.  A prefix of bytes 255 only carries into the
// marker, giving the first deleted key, so its last live key is found too.
std::string liveSuccessor(std::string_view prefix) {
  std::string key(1, access::kLiveMarker);
  key.append(prefix);
  return keys::charIncrement(key);
}

}  // namespace

bool inScope(const Item& context) {
  WorkArea* area = contextArea(context);
  if (!area) access::fatalAssert(kModuleScope, kNoWorkArea);
  if (area->eof() || area->deleted()) return false;
  std::string_view prefix = varTextView(context, ctx::fscope);
  keys::KeyBuffer key;
  currentKey(*area, context, prefix.size(), key);
  return key.size() >= prefix.size() && key.view().substr(0, prefix.size()) == prefix;
}

namespace {

// The work area on the context's first record; true when it has none.
bool toFirst(WorkArea& area, const Item& self) {
  switch (access::navigationMode(self)) {
    case NavigationMode::indexedMode:
      area.goTop();
      return area.eof() || area.deleted();  // a deleted first key: every key begins "Z"
    case NavigationMode::scopedMode: {
      std::string_view prefix = varTextView(self, ctx::fscope);
      if (prefix.size() >= access::kScratchKeyLimit) return true;  // no seek is made
      seekLivePrefix(area, prefix, false);
      return !inScope(self);
    }
    case NavigationMode::naturalMode:
      area.goTop();
      return area.eof();
  }
  return true;
}

// The work area on the last live record of the index; true when there is none.
bool toLastLive(WorkArea& area) {
  seekPastLive(area);
  area.skip(-1);
  return area.bof();
}

// The work area on the context's last record; true when it has none.
bool toLast(WorkArea& area, const Item& self) {
  switch (access::navigationMode(self)) {
    case NavigationMode::indexedMode:
      return toLastLive(area);
    case NavigationMode::scopedMode: {
      std::string_view prefix = varTextView(self, ctx::fscope);
      if (prefix.size() >= access::kScratchKeyLimit) return true;  // no seek is made
      area.seek(Item::text(liveSuccessor(prefix)), true);
      area.skip(-1);
      return !inScope(self);
    }
    case NavigationMode::naturalMode:
      area.goBottom();
      return area.bof();
  }
  return true;
}

// top and bottom: the context on its first (last) record, or empty and parked at end of file.
// The work area is taken after makeCurrent, which opens a closed table, possibly in another
// area.  top counts the position from 1; bottom leaves it unknown.
void toEnd(host::Frame& f, bool last) {
  const Item& self = f.receiver();
  f.ret(self);
  makeCurrent(self, false);
  WorkArea* area = contextArea(self);
  if (!area) return;
  MoveGuard guard;
  const bool empty = last ? toLast(*area, self) : toFirst(*area, self);
  access::setLogical(self, ctx::cxtAtTop, empty);
  access::setLogical(self, ctx::cxtAtBot, empty);
  access::setLogical(self, ctx::posInvalid, last && !empty);
  if (empty || !last) access::setInt(self, ctx::logicalPos, empty ? 0 : 1);
  if (empty) parkAtEnd(*area);
  refreshPosition(self);
}

// _TWCON003, the context method `top`.
void twcon003(host::Frame& f) { toEnd(f, false); }

// _TWCON008, the context method `bottom`.
void twcon008(host::Frame& f) { toEnd(f, true); }

// _TWCON010, the context method `isEmpty`: changes no variable and leaves the work area on the
// context's record.  The position is saved after makeCurrent, so that the work area is back on
// the record of the context that is now current.
void twcon010(host::Frame& f) {
  const Item& self = f.receiver();
  f.retLogical(true);
  makeCurrent(self, false);
  WorkArea* area = contextArea(self);
  if (!area) return;
  const uint32_t saved = area->recNo();
  MoveGuard guard;
  bool empty = true;
  switch (access::navigationMode(self)) {
    case NavigationMode::indexedMode:
      empty = toLastLive(*area);
      break;
    case NavigationMode::scopedMode: {
      Item key = access::liveKey(var(self, ctx::fscope));
      if (!key.isNil()) {
        area->seek(key, false);
        empty = !inScope(self);
      }
      break;
    }
    case NavigationMode::naturalMode:
      empty = area->bof() && area->eof();
      break;
  }
  area->goTo(saved);
  f.retLogical(empty);
}

// _TWCON007 (context): the scope test on the work area's current record.
void twcon007(host::Frame& f) { f.retLogical(inScope(f.item(1))); }

}  // namespace

TW_NATIVE("_TWCON003", twcon003);
TW_NATIVE("_TWCON007", twcon007);
TW_NATIVE("_TWCON008", twcon008);
TW_NATIVE("_TWCON010", twcon010);

}  // namespace tw::context
