// The context's writes and their checks: addrec (a new record from the cells), putrec (the
// current record rewritten from the cells), delrec (the current record deleted), and testUnique,
// entInteg and testSig.  Each write runs its checks in a fixed order (not-null 925, unique 926,
// primary key 911, signature 901, pre-update triggers, rules 903/923/904), takes the locks the
// sequence needs, hands the write itself to the session's `update` and reads the record back.
// A write outside a transaction may run in a transaction of its own (implicit transactions).
//
// The steps run in a protected block: an error handler that leaves with BREAK ends the write,
// which then answers false and still puts back what it changed (the busy indicator, the hiding
// of deleted records, the locks it gives back outside transactions, the implicit transaction).
#include <optional>
#include <string>
#include <vector>

#include "host/error/error.h"
#include "host/rdd/area_scope.h"
#include "native/context/context_engine.h"
#include "native/context/layouts.h"
#include "native/context/object_access.h"
#include "native/keys/control_field.h"
#include "schema/context.h"
#include "schema/context_locks.h"
#include "schema/rule.h"
#include "schema/schema_util.h"
#include "schema/values.h"
#include "session/error_table.h"

namespace tw::schema::contexts {
namespace {

using host::Frame;
using host::classkit::Access;
using host::classkit::send;
using host::classkit::sendWith;
using host::rdd::WorkArea;

constexpr int kInsert = 1;
constexpr int kRewrite = 2;
constexpr int kDelete = 3;

Item tableOf(const Item& self) { return access::var(self, ctx::oTable); }
Item fileNameOf(const Item& self) { return access::var(tableOf(self), tbl::filename); }
int32_t recnoOf(const Item& self) { return access::varInt(self, ctx::recno); }
bool isSingleton(const Item& self) { return access::varLogical(tableOf(self), tbl::singleton); }

// ---- checks -----------------------------------------------------------------------------------

// The record that holds the key of the cells' values in the index; 0 when none.
int64_t recordOfKey(const Item& self, const Item& index) {
  Item values = sendWith(self, "KEYCOLARRAY", index);
  return sendWith(index, "WHERE", values).asInt64();
}

bool takenByAnother(const Item& self, int64_t r, bool newRecord) {
  return r > 0 && (newRecord || r != recnoOf(self));
}

// testUnique (new record): the alias of the first unique index, other than the primary key,
// that already holds the cells' key for another record; "".  An index on an expression is not
// tested: its key is made from the record as stored, not from the cells.
std::string violatedUniqueIndex(const Item& self, bool newRecord) {
  const Item table = tableOf(self);
  const Item indices = access::var(table, tbl::aIndices);
  const int32_t primary = access::varInt(table, tbl::nPriKey);
  for (size_t i = 1; i <= indices.length(); ++i) {
    const Item index = indices.get(i);
    if (static_cast<int32_t>(i) == primary || !access::varLogical(index, idx::lUnique) ||
        access::varLogical(index, idx::isExpr))
      continue;
    if (takenByAnother(self, recordOfKey(self, index), newRecord))
      return access::varText(index, idx::alias);
  }
  return "";
}

// entInteg (new record): the primary key is not null (auto-increment columns aside) and, unless
// one of its columns numbers itself, no other record holds it.  A singleton table passes.
bool entityIntegrity(const Item& self, bool newRecord) {
  const Item table = tableOf(self);
  if (access::varLogical(table, tbl::singleton)) return true;
  context::makeCurrent(self, false);
  const Item primary = send(table, "PRIMARYKEY");
  if (!primary.isObject()) return true;
  const Item positions = access::var(primary, idx::aColPos);
  const Item columns = access::var(table, tbl::aColumns);
  const Item cells = access::var(self, ctx::flds);
  bool anyAutoInc = false;
  for (size_t i = 1; i <= positions.length(); ++i) {
    const auto c = static_cast<size_t>(positions.get(i).asInt());
    if (access::varLogical(columns.get(c), col::autoinc)) {
      anyAutoInc = true;
      continue;
    }
    if (send(cells.get(c), "ISNULL").asLogical()) return false;
  }
  return anyAutoInc || !takenByAnother(self, recordOfKey(self, primary), newRecord);
}

// testSig: the record on disk is the one loaded: not deleted and, for a table with a record
// control field, of the same signature; for any other table, field by field equal to the
// pre-image.
bool signatureHolds(const Item& self) {
  context::makeCurrent(self, false);
  WorkArea* area = context::contextArea(self);
  if (!area) return false;
  area->goTo(static_cast<uint32_t>(recnoOf(self)));
  if (area->eof() || area->deleted()) return false;
  const Item table = tableOf(self);
  const int fields = static_cast<int>(access::var(table, tbl::aPColumns).length());
  if (access::varLogical(table, tbl::transact))
    return keys::recordSignature(area->getField(fields + 1).str()) == access::varInt(self, ctx::sig);
  const Item pre = access::var(self, ctx::preimage);
  for (int i = 1; i <= fields; ++i)
    if (!values::compareValues(area->getField(i), pre.get(static_cast<size_t>(i)))) return false;
  return true;
}

// ---- shared steps of the writes ----------------------------------------------------------------

// Error 925 for the first not-null column whose cell is null; true when there is none.
bool notNullHolds(const Item& self) {
  const int p = send(self, "TESTNULL").asInt();
  if (p <= 0) return true;
  Item column = access::var(tableOf(self), tbl::aColumns).get(static_cast<size_t>(p));
  reportError(err::kNullColumn, access::var(column, col::name), fileNameOf(self),
              access::argArray(self));
  return false;
}

// The checks of the cells shared by addrec and putrec: not-null (925), unique indexes (926),
// primary key (911).
bool cellsHold(const Item& self, bool newRecord) {
  if (!notNullHolds(self)) return false;
  const std::string violated = violatedUniqueIndex(self, newRecord);
  if (!violated.empty()) {
    reportError(err::kUniqueViolation, Item::text(violated), fileNameOf(self),
                access::argArray(self));
    return false;
  }
  if (!entityIntegrity(self, newRecord)) {
    reportError(err::kBadPrimaryKey, fileNameOf(self), Item(), access::argArray(self));
    return false;
  }
  return true;
}

// Every rule in which the table is the child finds the parent of the cells' foreign key (923);
// a context of a rule (lRI) skips the test.
bool foreignKeysHold(const Item& self) {
  if (access::varLogical(self, ctx::lRI)) return true;
  const Item rules = access::var(tableOf(self), tbl::aBackRules);
  const Item fields = send(self, "FLDARRAY");
  const Item cells = access::var(self, ctx::flds);
  for (size_t i = 1; i <= rules.length(); ++i) {
    if (sendWith(rules.get(i), "SATISFY", fields, cells).asLogical()) continue;
    reportError(err::kNoReferent, Item(), Item(), access::argArray(rules.get(i), self));
    return false;
  }
  return true;
}

// Every rule in which the table is the parent lets the write go on (903): `check` asks one.
template <class Check>
bool parentRulesAllow(const Item& self, Check&& check) {
  const Item rules = access::var(tableOf(self), tbl::aRules);
  for (size_t i = 1; i <= rules.length(); ++i) {
    if (check(rules.get(i))) continue;
    reportError(err::kRestricted, Item(), Item(), access::argArray(rules.get(i)));
    return false;
  }
  return true;
}

bool inTransaction() { return dbFlag("TX"); }

// Locks the context's record, asking the error handler after each refusal (902) whether to try
// again.  False when the handler gave up.
bool lockRecordOrGiveUp(const Item& self) {
  while (!send(self, "LOCK").asLogical())
    if (!reportError(err::kLockFailed, fileNameOf(self), Item(), access::argArray(self)).asLogical())
      return false;
  return true;
}

// Outside a transaction the child tables of the rules in which the table is the parent are
// locked while the rules change their rows; the locks go when the scope ends, last first.
class ChildTablesLocked {
 public:
  explicit ChildTablesLocked(const Item& self) {
    if (inTransaction()) return;
    const Item rules = access::var(tableOf(self), tbl::aRules);
    for (size_t i = 1; i <= rules.length(); ++i) {
      const Item child = access::var(rules.get(i), rul::oForTab);
      while (!send(child, "LOCK").asLogical()) {
        if (!reportError(err::kLockFailed, access::var(child, tbl::filename), Item(),
                         access::argArray(self))
                 .asLogical()) {
          failed_ = true;
          return;
        }
      }
      locked_.push_back(child);
    }
  }
  ~ChildTablesLocked() { release(); }
  ChildTablesLocked(const ChildTablesLocked&) = delete;
  ChildTablesLocked& operator=(const ChildTablesLocked&) = delete;

  bool failed() const { return failed_; }
  void release() {
    while (!locked_.empty()) {
      send(locked_.back(), "UNLOCK");
      locked_.pop_back();
    }
  }

 private:
  std::vector<Item> locked_;
  bool failed_ = false;
};

// The rules in which the table is the parent change the child rows (`act` asks one); the first
// that fails stops them, with error 904 outside a transaction.
template <class Act>
bool childRowsFollow(const Item& self, Act&& act) {
  ChildTablesLocked children(self);
  if (children.failed()) return false;
  const Item rules = access::var(tableOf(self), tbl::aRules);
  bool ok = true;
  for (size_t i = 1; i <= rules.length() && ok; ++i) ok = act(rules.get(i));
  children.release();
  if (!ok && !inTransaction()) reportError(err::kRiUpdateFailure);
  return ok;
}

bool fireTriggers(const Item& self, int mode) {
  return sendDb("FIREPRETRIGS", self, Item::integer(mode)).asLogical();
}

bool write(const Item& self, int mode) {
  context::makeCurrent(self, true);
  return sendDb("UPDATE", self, Item::integer(mode)).asLogical();
}

// The record written is the context's record now; its values are read back into the cells.
void readBack(const Item& self) {
  access::setLogical(self, ctx::cxtAtTop, false);
  access::setLogical(self, ctx::cxtAtBot, false);
  context::refreshPosition(self);
  context::loadRecord(self, true);
}

// An implicit transaction begun for the write is committed by the write that began it.
void commitImplicit(const Item& self) {
  if (sendDb("OIMPLICIT").sameRef(self)) sendDb("COMMIT");
}

void beginImplicit(const Item& self) {
  if (!dbFlag("INPROCESS") && dbFlag("LIMPLICIT")) sendDb("BEGIN", self);
}

// Rows are neither added to nor deleted from a singleton table (946).
bool refusedOnSingleton(const Item& self) {
  if (!isSingleton(self)) return false;
  reportError(err::kSingletonAddDelete, fileNameOf(self));
  return true;
}

bool atEndOfFile(const Item& self) {
  WorkArea* area = context::contextArea(self);
  return !area || area->eof();
}

// ---- the writes ---------------------------------------------------------------------------------

// addrec: the cells written as a new record.
void addrec(Frame& f) {
  const Item self = f.receiver();
  f.retLogical(false);
  if (dbFlag("SYSROLLBACK")) return;
  bool written = false;
  std::optional<BusyScope> busy;
  host::error::protect([&] {
    if (refusedOnSingleton(self)) return;
    busy.emplace();
    context::makeCurrent(self, false);
    if (!cellsHold(self, true)) return;
    if (!fireTriggers(self, kInsert)) return;
    if (!foreignKeysHold(self)) return;
    if (!sendDb("UPDATE", self, Item::integer(kInsert)).asLogical()) return;
    written = true;
    readBack(self);
    countRecordLock(self, access::var(self, ctx::recno));
    if (!inTransaction()) send(self, "UNLOCK");
  });
  access::setLogical(self, ctx::posInvalid, true);
  f.retLogical(written);
}

// putrec: the current record rewritten from the cells; true at once when nothing is loaded.
void putrec(Frame& f) {
  const Item self = f.receiver();
  f.retLogical(false);
  if (dbFlag("SYSROLLBACK")) return;
  if (!access::varLogical(self, ctx::lLoaded)) {
    f.retLogical(true);
    return;
  }
  bool written = false;
  bool gaveUpLock = false;
  {
    BusyScope busy;
    host::error::protect([&] {
      context::makeCurrent(self, false);
      if (atEndOfFile(self)) {
        reportError(err::kEmptyContext);
        return;
      }
      beginImplicit(self);
      if (!lockRecordOrGiveUp(self)) {
        gaveUpLock = true;
        return;
      }
      if (!signatureHolds(self)) {
        reportError(err::kRecordChanged, fileNameOf(self), Item(), access::argArray(self));
        return;
      }
      if (!cellsHold(self, false)) return;
      if (!fireTriggers(self, kRewrite)) return;
      const Item pre = access::var(self, ctx::preimage);
      const Item post = send(self, "FLDARRAY");
      if (!parentRulesAllow(self, [&](const Item& rule) {
            return sendWith(rule, "URESTRICT", pre, post).asLogical();
          }))
        return;
      if (!foreignKeysHold(self)) return;
      if (!childRowsFollow(self, [&](const Item& rule) {
            return sendWith(rule, "UPDATE", pre, post).asLogical();
          }))
        return;
      if (!write(self, kRewrite)) return;
      written = true;
      readBack(self);
    });
    if (!gaveUpLock && (!inTransaction() || isSingleton(self))) send(self, "UNLOCK");
    commitImplicit(self);
    access::setLogical(self, ctx::posInvalid, true);
  }
  f.retLogical(written);
}

// The record to stand on after deleting the current one: the next one in the context's order,
// or the one before when the next leaves the scope (or, unscoped, is the end or a deleted
// record).  0 in record-number order, where the context stays on the deleted record.
uint32_t recordAfterDelete(const Item& self) {
  const auto mode = access::navigationMode(self);
  if (mode == access::NavigationMode::naturalMode) return 0;
  WorkArea* area = context::contextArea(self);
  if (!area) return 0;
  area->skip(1);
  const bool leaves = mode == access::NavigationMode::scopedMode
                          ? !context::inScope(self)
                          : (area->eof() || area->deleted());
  if (leaves) {
    context::makeCurrent(self, true);
    area = context::contextArea(self);
    if (!area) return 0;
    area->skip(-1);
  }
  return area->recNo();
}

// delrec: the current record deleted; the context goes to the record after it (see above).
void delrec(Frame& f) {
  const Item self = f.receiver();
  f.retLogical(false);
  host::rdd::DeletedShown shown;
  if (dbFlag("SYSROLLBACK")) return;
  bool deleted = false;
  bool stillLocked = false;
  std::optional<BusyScope> busy;
  host::error::protect([&] {
    if (refusedOnSingleton(self)) return;
    busy.emplace();
    if (!access::varLogical(self, ctx::lLoaded)) send(self, "LOADREC");
    context::makeCurrent(self, false);
    if (atEndOfFile(self)) {
      reportError(err::kEmptyContext);
      return;
    }
    const uint32_t after = recordAfterDelete(self);
    context::makeCurrent(self, true);
    beginImplicit(self);
    if (!lockRecordOrGiveUp(self)) return;
    stillLocked = true;
    if (!signatureHolds(self)) {
      reportError(err::kRecordChanged, fileNameOf(self), Item(), access::argArray(self));
      return;
    }
    if (!fireTriggers(self, kDelete)) return;
    const Item pre = access::var(self, ctx::preimage);
    if (!parentRulesAllow(self, [&](const Item& rule) {
          return sendWith(rule, "DRESTRICT", pre).asLogical();
        }))
      return;
    if (!childRowsFollow(self, [&](const Item& rule) {
          return sendWith(rule, "DELETE", pre).asLogical();
        }))
      return;
    if (!write(self, kDelete)) return;
    deleted = true;
    if (!inTransaction()) {
      send(self, "UNLOCK");
      stillLocked = false;
    }
    WorkArea* area = context::contextArea(self);
    if (after != 0 && area) area->goTo(after);
    context::refreshPosition(self);
    if (send(self, "ISEMPTY").asLogical()) {
      send(self, "BOTTOM");
    } else {
      access::setLogical(self, ctx::cxtAtTop, false);
      access::setLogical(self, ctx::cxtAtBot, false);
    }
    context::loadRecord(self, true);
  });
  if (stillLocked && !inTransaction()) send(self, "UNLOCK");
  commitImplicit(self);
  access::setLogical(self, ctx::posInvalid, true);
  f.retLogical(deleted);
}

// ---- the check messages -------------------------------------------------------------------------

void testUnique(Frame& f) { f.retText(violatedUniqueIndex(f.receiver(), f.logical(1))); }
void entInteg(Frame& f) { f.retLogical(entityIntegrity(f.receiver(), f.logical(1))); }
void testSig(Frame& f) { f.retLogical(signatureHolds(f.receiver())); }

constexpr MessageSpec kMessages[] = {
    {"testUnique", testUnique, Access::Exported},
    {"entInteg", entInteg, Access::Exported},
    {"testSig", testSig, Access::Protected},
    {"addrec", addrec, Access::Exported},
    {"putrec", putrec, Access::Exported},
    {"delrec", delrec, Access::Exported},
};

struct Registration {
  Registration() { registerContextMessages(kMessages); }
} const registration;

}  // namespace
}  // namespace tw::schema::contexts
