// The table's file and work area: create, open (with its retries, structure check, indexes and
// singleton row), netOpen, close, numrecs, isEmpty, lock/unlock, testStruct, openIndices,
// engage and destroy.
#include "schema/table_files.h"

#include <algorithm>
#include <string>

#include "host/classkit/classkit.h"
#include "host/dos/dos.h"
#include "host/error/error.h"
#include "host/rdd/work_areas.h"
#include "native/context/layouts.h"
#include "native/context/object_access.h"
#include "schema/schema_util.h"
#include "schema/table.h"
#include "schema/table_restructure.h"
#include "session/error_table.h"

namespace tw::schema::files {
namespace {

using host::Frame;
using host::classkit::send;
using host::classkit::sendWith;
using host::rdd::WorkArea;

constexpr std::string_view kDeletedKeyMarker = "Z";  // first key byte of deleted records
constexpr std::string_view kMemoType = "M";

Item fileNameOf(const Item& table) { return access::var(table, tbl::filename); }

bool aliasInUse(const Item& table) {
  return host::rdd::aliasArea(access::varTextView(table, tbl::alias)) != 0;
}

// Closes the alias's work area when it is in use and forgets the area number.
void closeWorkArea(const Item& table) {
  if (int n = host::rdd::aliasArea(access::varTextView(table, tbl::alias))) host::rdd::closeArea(n);
  access::setVar(table, tbl::area, Item());
}

int timeOut() { return sendDb("NTIMEOUT").asInt(); }

// ---- open ------------------------------------------------------------------------------------

// A singleton table gets its one row when the file is empty (retrying an append refused by
// another process once a second, nTimeOut attempts in all); more than one row is error 945.
void ensureSingletonRow(const Item& table) {
  WorkArea* area = workAreaOf(table);
  if (!area) return;
  DeletedShown shown;
  area->goTop();
  if (area->bof() && area->eof()) {
    bool appended = false;
    const int attempts = std::max(1, timeOut());
    for (int i = 0; i < attempts && !appended; ++i) {
      host::error::setNetErr(false);
      appended = area->append();
      if (!appended && !host::error::netErr()) break;  // waiting does not cure this failure
      if (!appended) waitOneSecond();
    }
    if (appended) {
      // The row is the table's, not this process's: the append's record lock is not kept.
      area->unlockRecord(area->recNo());
    } else {
      reportError(err::kSingletonCreate, Item(), fileNameOf(table));
    }
  }
  if (area->lastRec() > 1) reportError(err::kSingletonTooMany, Item(), fileNameOf(table));
}

// The file does not match the definition: altered when the session says so and the table can,
// else error 915.  True when the table may stay open.
bool acceptStructure(const Item& table) {
  if (!sendDb("TESTSTRUCT").asLogical() || send(table, "TESTSTRUCT").asLogical()) return true;
  if (sendDb("AUTOALTER").asLogical() &&
      host::classkit::understands(table.classHandle(), "ALTER") &&
      send(table, "ALTER").asLogical())
    return true;
  reportError(err::kStructureMismatch, Item(), fileNameOf(table));
  return false;
}

// Steps of `open` between the busy indicator's switch-on and switch-off.
void openSteps(const Item& table) {
  sendDb("POSTTABLE", table);
  if (!restructure::recoverBeforeOpen(table)) return;
  if (!host::dos::exists(tableFilePath(table))) send(table, "CREATE");
  while (!send(table, "NETOPEN").asLogical()) {
    if (!reportError(err::kTableOpenFailed, Item(), fileNameOf(table)).asLogical()) return;
  }
  pong(kOpenTone);
  if (!acceptStructure(table) || !send(table, "OPENINDICES").asLogical()) {
    closeWorkArea(table);
    return;
  }
  if (access::varLogical(table, tbl::singleton)) ensureSingletonRow(table);
}

// ---- structure -------------------------------------------------------------------------------

// One row {name, type, width, decimals} of the file structure for a stored column.
Item fieldRow(const Item& column) {
  const bool variable = access::varText(column, col::type) == "V";
  return Item::arrayOf({access::var(column, col::name),
                        variable ? Item::text(kMemoType) : access::var(column, col::type),
                        Item::integer(variable ? kMemoFieldWidth : access::varInt(column, col::width)),
                        Item::integer(variable ? 0 : access::varInt(column, col::decs))});
}

bool fieldMatches(const host::rdd::FieldDesc& field, const Item& column) {
  const std::string type = access::varText(column, col::type);
  if (type == "V") return field.type == kMemoType[0];
  return type.size() == 1 && field.type == type[0] &&
         field.name == access::varText(column, col::name) &&
         field.len == access::varInt(column, col::width) &&
         field.dec == access::varInt(column, col::decs);
}

}  // namespace

bool structureMatches(const Item& table, WorkArea& area) {
  int fields = area.fieldCount();
  if (access::varLogical(table, tbl::transact)) {
    if (fields < 1) return false;
    const host::rdd::FieldDesc& control = area.field(fields);
    if (upper(control.name) != kControlFieldName ||
        control.len != access::varInt(table, tbl::niw) + kControlFieldFixed)
      return false;
    --fields;
  }
  Item stored = access::var(table, tbl::aPColumns);
  if (static_cast<size_t>(fields) != stored.length()) return false;
  for (int i = 1; i <= fields; ++i)
    if (!fieldMatches(area.field(i), stored.get(static_cast<size_t>(i)))) return false;
  return true;
}

namespace {

// A new non-primary index on these columns, made by the session's index class.
void addIndexOn(const Item& table, const Item& names) {
  Item argv[] = {table, Item(), names, Item(), Item::logical(false), Item::logical(false),
                 Item::logical(false), Item()};
  send(indexClass(), "NEW", host::Args(argv, std::size(argv)));
}

}  // namespace

// open: opens the file in a work area (creating it when missing), checks its structure, opens
// the indexes and makes the singleton row; the new status.  Refused while the session is closed
// or nobody is logged on (917), for an open table, and for a table without a primary key that
// is not a singleton (918).
void open(Frame& f) {
  const Item& self = f.receiver();
  f.retLogical(access::varLogical(self, tbl::status));
  if (sendDb("USERID").isNil()) {
    reportError(err::kNotLoggedOn);
    return;
  }
  if (!sendDb("STATUS").asLogical() || access::varLogical(self, tbl::status)) return;
  if (access::var(self, tbl::nPriKey).isNil() && !access::varLogical(self, tbl::singleton)) {
    reportError(err::kNoPrimaryKey, Item(), fileNameOf(self));
    return;
  }
  {
    BusyScope busy;
    openSteps(self);
  }
  const bool nowOpen = aliasInUse(self);
  access::setLogical(self, tbl::status, nowOpen);
  f.retLogical(nowOpen);
}

// netOpen: opens the file in a new work area under the alias, shared when the session is
// multi-user; a refusal by another process (network error) is retried once a second,
// nTimeOut attempts in all.  True when open; `area` is then its number.
void netOpen(Frame& f) {
  const Item& self = f.receiver();
  f.retLogical(false);
  const std::string path = tableFilePath(self);
  int attempts = host::dos::exists(path) ? timeOut() : 0;
  host::rdd::OpenOptions options;
  options.shared = sendDb("MULTIUSER").asLogical();
  options.readOnly = access::varLogical(self, tbl::readonly);
  for (; attempts > 0; --attempts) {
    const bool opened =
        host::rdd::use(path, access::varTextView(self, tbl::alias), true, options);
    if (opened && !host::error::netErr()) {
      access::setInt(self, tbl::area, host::rdd::currentArea());
      f.retLogical(true);
      return;
    }
    if (!host::error::netErr()) return;  // not a refusal by another process: no use waiting
    waitOneSecond();
  }
}

// close: closes the work area when the alias is in use; the table.
void close(Frame& f) {
  const Item& self = f.receiver();
  f.ret(self);
  if (!aliasInUse(self)) return;
  pong(kCloseTone);
  closeWorkArea(self);
  access::setLogical(self, tbl::status, false);
  sendDb("REESTABLISH");
}

// numrecs: live records; deleted ones sort last in the primary key, so the first deleted key's
// position tells how many live keys precede it.  1 for a singleton, 0 when closed.
void numrecs(Frame& f) {
  const Item& self = f.receiver();
  if (access::varLogical(self, tbl::singleton)) {
    f.retInt(1);
    return;
  }
  WorkArea* area = access::varLogical(self, tbl::status) ? workAreaOf(self) : nullptr;
  f.retInt(0);
  if (!area) return;
  DeletedShown shown;
  int64_t count = area->lastRec();
  Item primary = send(self, "PRIMARYKEY");
  if (primary.isObject()) {
    FilterSuspended unfiltered(*area);  // a context's filter does not hide records from the count
    SavedPosition saved(*area);
    area->setOrder(access::varInt(primary, idx::nOrd));
    if (area->seek(Item::text(kDeletedKeyMarker), false))
      count = sendWith(primary, "LOGPOS", Item::integer(area->recNo())).asInt() - 1;
  }
  f.retInt(count);
}

// isEmpty: no record, or the first record in the current order is deleted.  The record number
// is kept.  A closed table is empty.
void isEmpty(Frame& f) {
  const Item& self = f.receiver();
  WorkArea* area = access::varLogical(self, tbl::status) ? workAreaOf(self) : nullptr;
  f.retLogical(true);
  if (!area) return;
  DeletedShown shown;
  FilterSuspended unfiltered(*area);
  const uint32_t recNo = area->recNo();
  area->goTop();
  const bool empty = (area->bof() && area->eof()) || area->deleted();
  area->goTo(recNo);
  f.retLogical(empty);
}

// lock / unlock: the session's lock manager's answer for this table; opens it first.
void lock(Frame& f) {
  const Item& self = f.receiver();
  if (!access::varLogical(self, tbl::status)) send(self, "OPEN");
  f.ret(sendDb("LOCKTABLE", self));
}

void unlock(Frame& f) {
  const Item& self = f.receiver();
  if (!access::varLogical(self, tbl::status)) send(self, "OPEN");
  f.ret(sendDb("UNLOCKTABLE", self));
}

// create: the file from the stored columns in field order (a variable-length column as a memo
// field), then the record control field when the table takes part in transactions.
void create(Frame& f) {
  const Item& self = f.receiver();
  f.ret(self);
  host::rdd::createTable(tableFilePath(self), fileStructure(self));
}

void testStruct(Frame& f) {
  WorkArea* area = workAreaOf(f.receiver());
  f.retLogical(area && structureMatches(f.receiver(), *area));
}

void openIndices(Frame& f) { f.ret(sendWith(indexClass(), "OPEN", f.receiver())); }

// engage: once, an index for every autoincrement column that has none the session could find
// the next number through: on the column, or on its incBy column followed by it.
void engage(Frame& f) {
  const Item& self = f.receiver();
  f.ret(self);
  if (access::varLogical(self, tbl::engaged)) return;
  Item columns = access::var(self, tbl::aColumns);
  Item autoIncs = access::var(self, tbl::aAICs);
  for (size_t i = 1; i <= autoIncs.length(); ++i) {
    Item column = columns.get(static_cast<size_t>(autoIncs.get(i).asInt()));
    Item name = access::var(column, col::name);
    Item incBy = access::var(column, col::incBy);
    Item names = incBy.isText() && !trim(incBy.str()).empty() ? Item::arrayOf({incBy, name})
                                                             : Item::arrayOf({name});
    if (sendWith(self, "FINDINDEX", names).isNil()) addIndexOn(self, names);
  }
  access::setLogical(self, tbl::engaged, true);
}

// destroy: when the session drops the table and the index class erases its index files, the
// table file is erased; true when that erase succeeded.  The memo file stays.
void destroy(Frame& f) {
  const Item& self = f.receiver();
  f.retLogical(false);
  if (!sendDb("DROPTABLE", self).asLogical()) return;
  if (!sendWith(indexClass(), "DESTROY", self).asLogical()) return;
  f.retLogical(host::dos::remove(tableFilePath(self)));
}

std::string tableFilePath(const Item& table) {
  return access::varText(table, tbl::path) + access::varText(table, tbl::filename) +
         std::string(kTableExtension);
}

Item fileStructure(const Item& table) {
  Item structure = Item::array(0);
  Item stored = access::var(table, tbl::aPColumns);
  for (size_t i = 1; i <= stored.length(); ++i) structure.append(fieldRow(stored.get(i)));
  if (access::varLogical(table, tbl::transact))
    structure.append(Item::arrayOf({Item::text(kControlFieldName), Item::text("C"),
                                    Item::integer(access::varInt(table, tbl::niw) + kControlFieldFixed),
                                    Item::integer(0)}));
  return structure;
}

}  // namespace tw::schema::files

namespace tw::schema {

bool tableMatchesFile(const host::Item& table) {
  host::rdd::WorkArea* area = workAreaOf(table);
  return area && files::structureMatches(table, *area);
}

}  // namespace tw::schema
