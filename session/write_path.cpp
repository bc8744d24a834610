// The session's `update`: the one place where a record of a table file is written.
#include "session/write_path.h"

#include <string>

#include "host/classkit/natives.h"
#include "host/dos/little_endian.h"
#include "host/rdd/area_scope.h"
#include "host/rdd/work_areas.h"
#include "native/context/context_engine.h"
#include "native/context/layouts.h"
#include "native/context/object_access.h"
#include "native/keys/column_descriptor.h"
#include "native/keys/control_field.h"
#include "native/locks/process_flags.h"
#include "session/error_table.h"
#include "session/log_module.h"
#include "session/session_util.h"
#include "session/triggers.h"

namespace tw::session {

using host::rdd::WorkArea;

namespace {

constexpr double kSemaphoreSeconds = 10;       // how long an insert or rewrite waits for it
constexpr uint16_t kUnstorableOwner = 0x2020;  // an id that would read as "no owner"
constexpr char kAnyKindColumn = 'V';           // a column whose value may be of any kind

// ---- the log row of the write ------------------------------------------------------------------

// The log row of the write in progress (the log module's appendRow): made before the table
// changes, its record number filled in (an insert's) or taken back (a write that did not
// happen) later.  Row 0: not logged.
class LogRow {
 public:
  LogRow() = default;
  LogRow(const Item& table, uint32_t recNo, const Item& pre, const Item& post)
      : row_(txlog::appendRow(access::varTextView(table, tbl::filename), recNo, pre, post)) {}

  bool logged() const { return row_ != 0; }

  // The record the row names; 0 makes a rollback pass over it.
  void setRecord(uint32_t recNo) const { txlog::setRowRecord(row_, recNo); }

  // The write-ahead step: the row and its images go out to the files (to the disk with
  // alwaysCommit on) before the table is written.  False when they could not be written: the
  // table must not change then.
  bool toDisk() const { return row_ == 0 || txlog::writeAhead(); }

 private:
  uint32_t row_ = 0;  // the row's number in the log table
};

// The log row of the insert being written, which `append` completes.
const LogRow* g_insertRow = nullptr;

class InsertRowScope {
 public:
  explicit InsertRowScope(const LogRow& row) { g_insertRow = &row; }
  ~InsertRowScope() { g_insertRow = nullptr; }
  InsertRowScope(const InsertRowScope&) = delete;
  InsertRowScope& operator=(const InsertRowScope&) = delete;
};

// ---- the update semaphore ---------------------------------------------------------------------

// Holds the table's update semaphore (ATOMIZE, 10 seconds) for the life of the scope and lets it
// go on every path out (VAPORIZE in the same table's work area), so that no error handler that
// leaves with BREAK keeps the process-wide flag up.
class UpdateSemaphore {
 public:
  explicit UpdateSemaphore(const Item& table) : table_(table) {
    WorkArea* area = areaOf(table_);
    if (!area) return;
    host::rdd::AreaScope selected(area->number());
    held_ = locks::atomize(kSemaphoreSeconds);
  }
  ~UpdateSemaphore() { release(); }
  UpdateSemaphore(const UpdateSemaphore&) = delete;
  UpdateSemaphore& operator=(const UpdateSemaphore&) = delete;

  bool held() const { return held_; }
  void release() {
    if (!held_) return;
    held_ = false;
    if (WorkArea* area = areaOf(table_)) {
      host::rdd::AreaScope selected(area->number());
      locks::vaporize();
    }
  }

 private:
  static WorkArea* areaOf(const Item& table) {
    const int32_t n = access::varInt(table, tbl::area);
    return n >= 1 ? host::rdd::area(n) : nullptr;
  }
  Item table_;
  bool held_ = false;
};

// ---- steps -------------------------------------------------------------------------------------

// A library error found under the semaphore, reported once the semaphore is released.
struct PendingError {
  int code = 0;
  Item operation;
  Item fileName;
  Item args;
};

Item copyOf(const Item& array) {
  Item out = Item::array(array.length());
  for (size_t i = 1; i <= array.length(); ++i) out.put(i, array.get(i));
  return out;
}

// Whether this session holds the record's lock or the table's (the lock registry).
bool lockedBySession(const Item& fileName, uint32_t recNo) {
  return sendDb("RECLOCKED", fileName, Item::integer(recNo)).asLogical() ||
         sendDb("TABLOCKED", fileName).asLogical();
}

// The entity and uniqueness re-checks of a write under the semaphore: 911 or 926 when they fail.
PendingError integrityCheck(const Item& context, const Item& fileName, bool newRecord) {
  PendingError e;
  const Item isNew = Item::logical(newRecord);
  if (!host::classkit::sendWith(context, "ENTINTEG", isNew).asLogical()) {
    e = {err::kBadPrimaryKey, fileName, Item(), access::argArray(context)};
  } else {
    Item violated = host::classkit::sendWith(context, "TESTUNIQUE", isNew);
    if (violated.isText() && violated.length() > 0)
      e = {err::kUniqueViolation, violated, fileName, access::argArray(context)};
  }
  return e;
}

// The cells of the auto-increment columns get their next values, written directly (the cells
// refuse assignments to these columns) and marked not null.
void assignAutoIncrements(const Item& table, const Item& context) {
  Item columns = access::var(table, tbl::aAICs);
  Item cells = access::var(context, ctx::flds);
  Item all = access::var(table, tbl::aColumns);
  for (size_t i = 1; i <= columns.length(); ++i) {
    const int c = columns.get(i).asInt();
    Item value = nextAutoIncrement(table, c, context);
    Item column = all.get(static_cast<size_t>(c));
    value = keys::fixNumber(value, access::varInt(column, col::width), access::varInt(column, col::decs));
    Item cell = cells.get(static_cast<size_t>(c));
    access::setVar(cell, cell::cellValue, value);
    access::setLogical(cell, cell::cellNull, false);
  }
}

// The work area on the context's record (a check or a message may have moved it).
void standOnContextRecord(WorkArea& area, const Item& context) {
  const auto recNo = static_cast<uint32_t>(access::varInt(context, ctx::recno));
  if (area.recNo() != recNo) area.goTo(recNo);
}

// A deleted record keeps no value in its variable-length fields.
void emptyAnyKindFields(WorkArea& area, const Item& table) {
  Item columns = access::var(table, tbl::aPColumns);
  for (size_t i = 1; i <= columns.length(); ++i) {
    std::string_view type = access::varTextView(columns.get(i), col::type);
    if (!type.empty() && type[0] == kAnyKindColumn) area.putField(static_cast<int>(i), Item::text(""));
  }
}

// The record control field: owner, the context's signature plus one, the null indicators.
void writeControlField(WorkArea& area, const Item& table, const Item& context, uint16_t owner,
                       const std::string& indicators) {
  std::string field;
  host::dos::append16(field, owner);
  host::dos::append16(field, static_cast<uint16_t>(access::varInt(context, ctx::sig) + 1));
  field += indicators;
  const auto controlField = static_cast<int>(access::var(table, tbl::aPColumns).length()) + 1;
  area.putField(controlField, Item::text(field));
}

}  // namespace

namespace writepath {

bool announceInsertRecord(uint32_t recNo) {
  if (!g_insertRow || !g_insertRow->logged()) return true;
  g_insertRow->setRecord(recNo);
  return recNo == 0 || g_insertRow->toDisk();
}

uint16_t ownerToWrite(bool singleton) {
  if (singleton || !svLogical(dbv::inProcess)) return keys::kNoOwnerStored;
  const auto id = static_cast<uint16_t>(access::varInt(db(), dbv::id));
  return id == kUnstorableOwner ? 0 : id;
}

}  // namespace writepath

bool update(const Item& context, int mode) {
  const bool rollingBack = svLogical(dbv::inRollback);
  if (svLogical(dbv::sysRollback) && !rollingBack) return false;
  const auto kind = static_cast<WriteKind>(mode);
  if (kind != WriteKind::insert && kind != WriteKind::update && kind != WriteKind::remove)
    return false;
  const Item table = access::var(context, ctx::oTable);
  if (!table.isObject() || !context::contextArea(context)) return false;
  const Item fileName = access::var(table, tbl::filename);
  const bool singleton = access::varLogical(table, tbl::singleton);
  const bool multiUser = svLogical(dbv::multiUser);
  const bool recovering = svLogical(dbv::lRecovering);
  const auto recNo = static_cast<uint32_t>(access::varInt(context, ctx::recno));

  // The images, taken now (an insert's after-image lacks the auto-increment values).
  const Item pre = kind == WriteKind::insert ? Item::array(0)
                                             : copyOf(access::var(context, ctx::preimage));
  const Item post = kind == WriteKind::remove
                        ? Item::array(0)
                        : host::classkit::sendWith(context, "FLDARRAY", Item::logical(true));
  std::string indicators(static_cast<size_t>(access::varInt(table, tbl::niw)), ' ');
  const uint16_t owner = writepath::ownerToWrite(singleton);

  const bool logIt = !rollingBack && svLogical(dbv::inProcess) && !singleton;
  const LogRow row = logIt ? LogRow(table, kind == WriteKind::insert ? 0 : recNo, pre, post)
                           : LogRow();
  if (logIt && !row.logged()) return false;  // unlogged, the write could not be undone

  PendingError pending;
  bool written = false;
  {
    UpdateSemaphore semaphore(table);
    WorkArea* area = nullptr;
    if (kind == WriteKind::insert) {
      if (!semaphore.held()) {
        pending = {err::kNoUpdateAccess, fileName, Item(), Item()};
      } else {
        assignAutoIncrements(table, context);
        if (multiUser && !rollingBack && !singleton)
          pending = integrityCheck(context, fileName, true);
        if (pending.code == 0) {
          InsertRowScope announce(row);
          if (!appendRecord(context)) {
            pending = {err::kLockFailed, fileName, Item(), access::argArray(context)};
          } else if ((area = context::contextArea(context)) != nullptr &&
                     writepath::announceInsertRecord(area->recNo())) {
            context::storeCells(context, indicators);
            written = true;
          }
        }
      }
    } else if (kind == WriteKind::update) {
      if (!semaphore.held()) {
        pending = {err::kNoUpdateAccess, fileName, Item(), Item()};
      } else if (multiUser) {
        if (!recovering && !lockedBySession(fileName, recNo))
          pending = {err::kContextNotLocked, fileName, Item(), access::argArray(context)};
        else if (!rollingBack && !singleton)
          pending = integrityCheck(context, fileName, false);
      }
      if (pending.code == 0 && semaphore.held() && (area = context::contextArea(context))) {
        standOnContextRecord(*area, context);
        if (row.toDisk()) {
          context::storeCells(context, indicators);
          written = true;
        }
      }
    } else {
      if (multiUser && !recovering && !lockedBySession(fileName, recNo)) {
        pending = {err::kContextNotLocked, fileName, Item(), access::argArray(context)};
      } else if ((area = context::contextArea(context)) != nullptr) {
        standOnContextRecord(*area, context);
        if (row.toDisk()) {
          emptyAnyKindFields(*area, table);
          area->deleteRecord();
          written = true;
        }
      }
    }
    if (written && access::varLogical(table, tbl::transact))
      writeControlField(*area, table, context, owner, indicators);
    if (written && svLogical(dbv::alwaysCommit)) area->flush();
  }

  if (!written) {
    row.setRecord(0);  // nothing to undo for a write that did not happen
    if (pending.code != 0)
      reportError(pending.code, pending.operation, pending.fileName, pending.args);
    return false;
  }
  if (!fireTriggers(context, mode, true)) {
    if (svLogical(dbv::inProcess)) sendDb("S_ROLLBACK");
    return false;
  }
  if (!rollingBack) {
    Item block = sv(dbv::bOnUpdate);
    if (block.isBlock()) block.evalWith(context, pre, post);
  }
  return true;
}

namespace {

// update (context, mode)
void updateMessage(host::Frame& f) { f.retLogical(update(f.item(1), f.i32(2))); }

}  // namespace

TW_DB_MESSAGE("update", updateMessage, Access::Exported);

}  // namespace tw::session
