// The record of an insert (hidden `append`: recycling the last deleted record, or appending a
// blank one under record or table locks) and the next auto-increment value (hidden `autoInc`).
#include <vector>

#include "host/classkit/natives.h"
#include "host/error/error.h"
#include "host/rdd/area_scope.h"
#include "host/rdd/work_areas.h"
#include "native/context/context_engine.h"
#include "native/context/layouts.h"
#include "native/context/object_access.h"
#include "native/keys/control_field.h"
#include "native/locks/process_flags.h"
#include "session/error_table.h"
#include "session/lock_manager.h"
#include "session/session_util.h"
#include "session/write_path.h"

namespace tw::session {

using host::rdd::WorkArea;
using host::classkit::send;
using host::classkit::sendWith;

namespace {

constexpr std::string_view kLiveMarker = "A";
constexpr std::string_view kPastLiveKeys = "Z";  // the marker of deleted records' keys
constexpr std::string_view kCompare = "TWCOMPARE";
constexpr std::string_view kVoid = "VOID";

WorkArea* tableArea(const Item& table) {
  const int32_t n = access::varInt(table, tbl::area);
  return n >= 1 ? host::rdd::area(n) : nullptr;
}

// While an append runs: the driver's append-lock error (another process holds the file or the
// new record's lock) is a refusal that the network-error flag reports and the loop retries,
// not an error for the application, whose handler would roll a transaction back over a passing
// contention.  Every other error goes to the block that was installed before.
class AppendRefusalsQuiet {
 public:
  AppendRefusalsQuiet() : previous_(host::error::errorBlock()) {
    Item previous = previous_;
    host::error::setErrorBlock(Item::block([previous](host::Args a) -> Item {
      Item error = a.empty() ? Item() : a[0];
      if (host::error::readError(error).genCode == host::error::kGenAppendLock) {
        host::error::setNetErr(true);
        return Item::logical(false);
      }
      return previous.isBlock() ? previous.eval(a) : host::error::defaultErrorHandler(error);
    }));
  }
  ~AppendRefusalsQuiet() { host::error::setErrorBlock(previous_); }
  AppendRefusalsQuiet(const AppendRefusalsQuiet&) = delete;
  AppendRefusalsQuiet& operator=(const AppendRefusalsQuiet&) = delete;

 private:
  Item previous_;  // the error block before the scope, put back at its end
};

// One APPEND BLANK in the table's work area, keeping the locks held; true when the driver
// reports no network error.
bool appendBlank(WorkArea& area) {
  AppendRefusalsQuiet quiet;
  host::error::setNetErr(false);
  return area.append(false) && !host::error::netErr();
}

// ---- recycling ------------------------------------------------------------------------------------

// The last record in primary-key order when it is deleted (deleted records' keys sort after all
// live ones) and this session may take it: locked for the context and owned by nobody or by
// this session.  0 when there is none.  A hold taken on a record that then cannot be taken is
// given back.
uint32_t recyclableRecord(const Item& context, const Item& table, WorkArea& area) {
  Item primary = send(table, "PRIMARYKEY");
  if (!primary.isObject()) return 0;
  send(primary, "ESTABLISH");
  area.goBottom();
  if (area.eof() || !area.deleted()) return 0;
  const uint32_t r = area.recNo();
  if (!sendDb("LOCKCONTEXT", context, Item::integer(r)).asLogical()) return 0;
  if (area.recNo() != r) area.goTo(r);
  bool mine = area.deleted();
  if (mine && access::varLogical(table, tbl::transact)) {
    const int owner = keys::ownerCode(area.getField(area.fieldCount()).str());
    mine = owner == 0 || owner == access::varInt(db(), dbv::id);
  }
  if (!mine) sendDb("UNLOCKCONTEXT", context, Item::integer(r));
  return mine ? r : 0;
}

// The recycled record becomes a new row: every column's field gets the empty value of its
// current kind and the record is recalled.  The changes wait in the record buffer until the
// write path has filled the row in, so the file sees one write of the whole new row.
void clearForReuse(WorkArea& area, const Item& table) {
  const auto fields = static_cast<int>(access::var(table, tbl::aPColumns).length());
  for (int i = 1; i <= fields; ++i) {
    Item kind = Item::text(std::string(1, area.getField(i).valType()));
    area.putField(i, host::callNativeWith(kVoid, kind));
  }
  area.recall();
}

// The context's own order controls the work area again.
void establishContextOrder(const Item& context, WorkArea& area) {
  Item index = access::var(context, ctx::oIndex);
  if (access::varLogical(context, ctx::nat) || !index.isObject())
    area.setOrder(0);
  else
    send(index, "ESTABLISH");
}

// ---- appending -------------------------------------------------------------------------------

// The table's record locks reached the escalation threshold: the table is locked instead and
// its registry entry marked escalated.  False when the table lock cannot be had.
bool escalateForAppend(const Item& table, const Item& fileName) {
  if (!sendDb("ESCALATE", fileName, Item::integer(0)).asLogical()) return true;
  if (!sendDb("TWKTABLOCK", table).asLogical()) return false;
  locks::markEscalated(fileName.str());
  return true;
}

// Appends under the table's process flag, retried once a second for the session's time-out
// (one attempt at least).  The log row learns the record number before the file changes: under
// the flag no other process of the library appends, so the next record is the last plus one.
// Under a table lock the new record's own lock is given up (the table lock covers it); under
// record locks it is counted in the session's lock registry.
bool appendShared(const Item& table, const Item& fileName, bool tableLocked) {
  const int attempts = std::max(1, access::varInt(db(), dbv::nTimeOut));
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (attempt > 0) waitOneSecond();
    WorkArea* area = tableArea(table);
    if (!area) return false;
    host::rdd::AreaScope selected(area->number());
    if (!locks::setProcessFlag()) continue;
    const uint32_t predicted = area->lastRec() + 1;
    if (!writepath::announceInsertRecord(predicted)) {
      while (!locks::clearProcessFlag()) {
      }
      return false;
    }
    const bool appended = appendBlank(*area);
    if (appended) {
      // Another number than announced: named too (the row names the record before it is used).
      if (area->recNo() != predicted) writepath::announceInsertRecord(area->recNo());
      if (tableLocked) area->unlockRecord(area->recNo());
      sendDb("INCLOCKCOUNTER", fileName, Item::integer(area->recNo()));
    } else {
      writepath::announceInsertRecord(0);
    }
    while (!locks::clearProcessFlag()) {
    }
    if (appended) return true;
  }
  return false;
}

// ---- autoInc ------------------------------------------------------------------------------------

// The highest value of the column in the controlling order: without grouping, the record before
// the first deleted key (or the end); with grouping, the last record of the group of `group`.
Item highestValue(WorkArea& area, const Item& index, int field, int groupField,
                  const Item& group) {
  if (groupField == 0) {
    area.seek(Item::text(kPastLiveKeys), false);
    area.skip(-1);
    return area.bof() ? Item::integer(0) : area.getField(field);
  }
  Item pastGroup = sendWith(index, "INCFORMAT", Item::arrayOf({group}));
  area.seek(Item::text(std::string(kLiveMarker) + pastGroup.textCopy()), true);
  area.skip(-1);
  if (area.bof() || area.eof()) return Item::integer(0);
  if (!host::callNativeWith(kCompare, area.getField(groupField), group).asLogical())
    return Item::integer(0);
  return area.getField(field);
}

}  // namespace

bool appendRecord(const Item& context) {
  const Item table = access::var(context, ctx::oTable);
  WorkArea* area = tableArea(table);
  if (!area) return false;
  host::rdd::DeletedShown shown;
  const uint32_t recycled =
      svLogical(dbv::recycle) ? recyclableRecord(context, table, *area) : 0;
  establishContextOrder(context, *area);
  if (recycled != 0) {
    if (!writepath::announceInsertRecord(recycled)) {
      sendDb("UNLOCKCONTEXT", context, Item::integer(recycled));
      return false;
    }
    if (area->recNo() != recycled) area->goTo(recycled);
    clearForReuse(*area, table);
    return true;
  }
  const Item fileName = access::var(table, tbl::filename);
  if (!svLogical(dbv::multiUser)) {
    if (!writepath::announceInsertRecord(area->lastRec() + 1)) return false;
    if (appendBlank(*area)) return true;
    writepath::announceInsertRecord(0);
    return false;
  }
  if (!escalateForAppend(table, fileName)) return false;
  return appendShared(table, fileName, sendDb("TABLOCKED", fileName).asLogical());
}

Item nextAutoIncrement(const Item& table, int column, const Item& context) {
  Item columns = access::var(table, tbl::aColumns);
  Item col = columns.get(static_cast<size_t>(column));
  WorkArea* area = tableArea(table);
  if (!col.isObject() || !area) return Item::integer(1);
  const Item name = access::var(col, col::name);
  const Item incBy = access::var(col, col::incBy);
  Item names = incBy.isNil() ? Item::arrayOf({name}) : Item::arrayOf({incBy, name});
  Item index = sendWith(table, "FINDINDEX", names);
  if (!index.isObject()) {
    reportError(err::kAutoIncNoIndex, name);
    return Item::integer(1);
  }
  int groupField = 0;
  Item group;
  if (!incBy.isNil()) {
    const int groupColumn = sendWith(table, "COLPOS", incBy).asInt();
    groupField = access::varInt(columns.get(static_cast<size_t>(groupColumn)), col::nPos);
    group = send(access::var(context, ctx::flds).get(static_cast<size_t>(groupColumn)), "VALUE");
  }
  Item highest;
  {
    host::rdd::SavedPosition saved(*area);
    send(index, "ESTABLISH");
    area->clearFilter();
    highest = highestValue(*area, index, access::varInt(col, col::nPos), groupField, group);
    sendDb("REESTABLISH");
  }
  if (highest.isDouble()) return Item::number(highest.asDouble() + 1, 0, highest.decimals());
  return Item::integer(highest.asInt64() + 1);
}

namespace {

// append (context), hidden
void appendMessage(host::Frame& f) { f.retLogical(appendRecord(f.item(1))); }
// autoInc (table, column number, context), hidden
void autoIncMessage(host::Frame& f) { f.ret(nextAutoIncrement(f.item(1), f.i32(2), f.item(3))); }

}  // namespace

TW_DB_MESSAGE("append", appendMessage, Access::Hidden);
TW_DB_MESSAGE("autoInc", autoIncMessage, Access::Hidden);

}  // namespace tw::session
