// The class `context` and its subclass `sysCon`: variables, construction and destruction, order,
// scope and filter, and the one table that registers every message.  Moves are
// context_positions.cpp's, relations, the record buffer and iteration context_relations.cpp's.
#include "schema/context.h"

#include <string>
#include <vector>

#include "host/classkit/natives.h"
#include "host/rdd/work_areas.h"
#include "native/context/context_engine.h"
#include "native/context/layouts.h"
#include "native/context/object_access.h"
#include "native/keys/control_field.h"
#include "schema/cell.h"
#include "schema/class_spec.h"
#include "schema/context_locks.h"
#include "schema/context_methods.h"
#include "schema/schema_util.h"
#include "session/error_table.h"
#include "session/record_class_cache.h"

namespace tw::schema {
namespace contexts {

using host::classkit::send;
using host::classkit::sendWith;

// ---- shared steps -------------------------------------------------------------------------------

host::rdd::WorkArea* currentArea(const Item& self, bool force) {
  context::makeCurrent(self, force);
  return context::contextArea(self);
}

Item sendSelf(const Item& self, std::string_view message) { return send(self, message); }

namespace {

// ---- construction -------------------------------------------------------------------------------

// The variables as a new context starts, before its table is opened.
void setInitialVariables(const Item& self, const Item& table, bool lRI) {
  access::setLogical(self, ctx::optimizer, false);
  access::setVar(self, ctx::aRLocks, Item::array(0));
  access::setInt(self, ctx::nTLocks, 0);
  access::setInt(self, ctx::nTxTLocks, 0);
  access::setLogical(self, ctx::nat, false);
  access::setLogical(self, ctx::posInvalid, false);
  access::setInt(self, ctx::logicalPos, 1);
  access::setLogical(self, ctx::lDirty, false);
  access::setLogical(self, ctx::lChildren, false);
  access::setVar(self, ctx::aRelOn, Item::array(0));
  access::setLogical(self, ctx::cxtAtTop, false);
  access::setLogical(self, ctx::cxtAtBot, false);
  access::setLogical(self, ctx::lLoaded, false);
  access::setLogical(self, ctx::lInvalid, false);
  access::setVar(self, ctx::oTable, table);
  access::setInt(self, ctx::recno, 1);
  access::setLogical(self, ctx::found, false);
  access::setLogical(self, ctx::lRI, lRI);
  access::setLogical(self, ctx::lDistinct, false);
  access::setVar(self, ctx::aChildren, Item::array(0));
  access::setInt(self, ctx::sig, 0);
}

// The record object: an instance of the table's record class with one cell per column.
void makeCells(const Item& self, const Item& table) {
  Item flds = host::classkit::instantiate(fields::recordClass(self));
  access::setVar(self, ctx::flds, flds);
  const int physical = send(table, "NUMPHYSCOLS").asInt();
  access::setVar(self, ctx::preimage, Item::array(static_cast<size_t>(physical) + 1));
  Item columns = access::var(table, tbl::aColumns);
  Item cls = host::classkit::classObject(cellClass());
  for (size_t i = 1; i <= columns.length(); ++i)
    flds.put(i, sendWith(cls, "NEW", columns.get(i), self));
}

}  // namespace

// init (table, index object or alias, ignored, lRI): the index defaults to the table's primary
// key.  On a closed database the context is not usable (status false) and not registered.  An
// index alias the table does not know leaves it unusable too: error 905, and it is not kept in
// the session's list of contexts.
void init(Frame& f) {
  Item self = f.receiver();
  f.ret(self);
  Item table = f.item(1);
  if (!sendDb("STATUS").asLogical() || !table.isObject()) {
    access::setLogical(self, ctx::status, false);
    return;
  }
  Item index = f.item(2).isNil() ? send(table, "PRIMARYKEY") : f.item(2);
  setInitialVariables(self, table, f.logical(4));
  makeCells(self, table);
  if (!access::varLogical(table, tbl::status)) send(table, "OPEN");
  const bool open = access::varLogical(table, tbl::status);
  access::setLogical(self, ctx::status, open);
  if (!open) return;
  access::setInt(self, ctx::handle, sendDb("REGISTERCONTEXT", self).asInt());
  if (index.isNil()) {
    send(self, "NATURAL");
  } else {
    sendWith(self, "SETINDEX", index);
    if (!access::varLogical(self, ctx::status)) {
      sendDb("DESTROYCONTEXT", self);
      reportError(err::kNoIndex, index, access::var(table, tbl::filename));
      return;
    }
  }
  if (!sendDb("MULTIUSER").asLogical()) sendWith(self, "SETDIRTYREAD", Item::logical(true));
  send(self, "MAKEFILTBLOCK");
  send(self, "TOP");
}

// destroy: gives the context's locks back and unregisters it; it leaves its parent's children
// and is no longer usable.  When it is the current context, its filter leaves the work area (so
// that nothing it holds outlives it there).  Answers NIL.
void destroy(Frame& f) {
  Item self = f.receiver();
  f.ret(Item());
  const int32_t handle = access::varInt(self, ctx::handle);
  if (handle != 0 && handle == context::currentContextHandle()) {
    if (host::rdd::WorkArea* area = context::contextArea(self)) area->clearFilter();
    context::forgetCurrentContext();
  }
  Item recordLocks = access::var(self, ctx::aRLocks);
  const int32_t tableLocks = access::varInt(self, ctx::nTLocks);
  if (recordLocks.length() > 0 || tableLocks > 0) {
    context::makeCurrent(self, false);
    sendDb("DROPCONTEXTLOCKS", self, recordLocks, Item::integer(tableLocks));
  }
  sendDb("DESTROYCONTEXT", self);
  contexts::forgetRecordLockIndex(self);
  leaveParent(self);
  access::setLogical(self, ctx::status, false);
}

// ---- order, scope and filter ---------------------------------------------------------------

namespace {

// The index of the table with that alias (trimmed, any case); NIL when none.
Item indexByAlias(const Item& table, const Item& alias) {
  const std::string wanted = trimUpper(alias);
  Item indices = access::var(table, tbl::aIndices);
  for (size_t i = 1; i <= indices.length(); ++i)
    if (access::varText(indices.get(i), idx::alias) == wanted) return indices.get(i);
  return Item();
}

}  // namespace

// setIndex (index object or alias): the new order; an alias the table does not know sets status
// false and keeps the index there was.  The scope goes; the context is not moved.  The context
// is made current on its work area again, so that the order changes for it and the current
// context of the work area stays right.  `nat` is not changed.
void setIndex(Frame& f) {
  Item self = f.receiver();
  f.ret(self);
  const Item& given = f.item(1);
  if (given.isObject()) {
    access::setVar(self, ctx::oIndex, given);
  } else {
    Item found = indexByAlias(access::var(self, ctx::oTable), given);
    access::setLogical(self, ctx::status, !found.isNil());
    if (!found.isNil()) access::setVar(self, ctx::oIndex, found);
  }
  access::setLogical(self, ctx::posInvalid, true);
  access::setVar(self, ctx::scope, Item());
  access::setVar(self, ctx::fscope, Item());
  if (access::varLogical(access::var(self, ctx::oTable), tbl::status)) context::makeCurrent(self, true);
}

// natural: record-number order from now on; the context goes to its first record.
void natural(Frame& f) {
  Item self = f.receiver();
  f.ret(self);
  access::setLogical(self, ctx::nat, true);
  context::makeCurrent(self, true);
  sendSelf(self, "TOP");
}

// setScope (array of leading key values, or key text): answers the previous scope (the array,
// else the key text, else NIL).  An empty array or empty text clears the scope; either way the
// context goes to its first record.  Another kind changes nothing.  An array of more values
// than the index has key columns is refused (error 936 from `format`) and changes nothing.
void setScope(Frame& f) {
  Item self = f.receiver();
  Item previous = access::var(self, ctx::scope);
  if (!previous.isArray()) previous = access::var(self, ctx::fscope);
  if (!previous.isArray() && !previous.isText()) previous = Item();
  f.ret(previous);
  const Item& scope = f.item(1);
  if (scope.isArray()) {
    Item index = access::var(self, ctx::oIndex);
    if (scope.length() == 0 || !index.isObject()) {
      access::setVar(self, ctx::scope, Item());
      access::setVar(self, ctx::fscope, Item());
    } else {
      const bool tooMany = scope.length() > access::var(index, idx::aColPos).length();
      Item key = sendWith(index, "FORMAT", scope);  // reports 936 when there are too many
      if (tooMany) return;
      access::setVar(self, ctx::scope, scope);
      access::setVar(self, ctx::fscope, key.isText() && key.length() > 0 ? key : Item());
    }
  } else if (scope.isText()) {
    access::setVar(self, ctx::scope, Item());
    access::setVar(self, ctx::fscope, scope.length() > 0 ? scope : Item());
  } else {
    return;
  }
  sendSelf(self, "TOP");
}

// setDistinct (logical): one record per key from now on (or no longer); the context stays.
void setDistinct(Frame& f) {
  if (f.item(1).isLogical()) access::setLogical(f.receiver(), ctx::lDistinct, f.logical(1));
  f.ret(f.receiver());
}

// setFilter (block or NIL): answers the previous user filter.
void setFilter(Frame& f) {
  Item self = f.receiver();
  f.ret(access::var(self, ctx::bUsrFilter));
  const Item& block = f.item(1);
  if (!block.isBlock() && !block.isNil()) return;
  access::setVar(self, ctx::bUsrFilter, block);
  sendSelf(self, "MAKEFILTBLOCK");
}

// setDirtyRead (logical): answers the previous setting.
void setDirtyRead(Frame& f) {
  Item self = f.receiver();
  f.ret(access::var(self, ctx::lDirty));
  if (!f.item(1).isLogical()) return;
  access::setLogical(self, ctx::lDirty, f.logical(1));
  sendSelf(self, "MAKEFILTBLOCK");
}

namespace {

// True when the record the table's work area stands on is owned by nobody or by this user:
// rows that another user is changing inside an open transaction are hidden.
Item ownershipBlock(const Item& table) {
  return capturingBlock({table}, [](const std::vector<Item>& captured, host::Args) {
    host::rdd::WorkArea* area = workAreaOf(captured[0]);
    if (!area || area->fieldCount() < 1) return Item::logical(true);
    const Item control = area->getField(area->fieldCount());
    const int owner = keys::ownerCode(control.str());
    return Item::logical(owner == 0 || owner == sendDb("ID").asInt());
  });
}

// The ownership block first; the user's filter only for the rows it lets through.
Item bothFilters(const Item& ownership, const Item& user) {
  return capturingBlock({ownership, user}, [](const std::vector<Item>& captured, host::Args) {
    if (!captured[0].eval().asLogical()) return Item::logical(false);
    return captured[1].eval();
  });
}

}  // namespace

// makeFiltBlock (internal): builds the filter the work area gets when the context is current
// from the ownership test (unless dirty reads or the table has no record control field) and the
// user's filter, installs it, and steps forward and back so that the context stands on a record
// the filter shows.
void makeFiltBlock(Frame& f) {
  Item self = f.receiver();
  f.ret(self);
  Item table = access::var(self, ctx::oTable);
  Item ownership;
  if (!access::varLogical(self, ctx::lDirty) && access::varLogical(table, tbl::transact))
    ownership = ownershipBlock(table);
  Item user = access::var(self, ctx::bUsrFilter);
  if (!user.isBlock()) user = Item();
  Item filter = ownership.isNil() ? user : user.isNil() ? ownership : bothFilters(ownership, user);
  access::setVar(self, ctx::bFilter, filter);
  context::makeCurrent(self, true);
  sendWith(self, "SKIP", Item::integer(1));
  if (!access::varLogical(self, ctx::cxtAtBot)) sendWith(self, "SKIP", Item::integer(-1));
}

}  // namespace contexts

// ---- the classes ---------------------------------------------------------------------------------

namespace {

using host::classkit::Access;
using host::classkit::ClassBuilder;
using host::classkit::ClassHandle;

MessageExtensions& extensions() {
  // Registrations run at static initialisation: never destroyed.
  static MessageExtensions* e = new MessageExtensions("context");
  return *e;
}

constexpr VarSpec kVars[] = {
    {ctx::optimizer, "optimizer", Access::Protected},
    {ctx::aRLocks, "aRLocks", Access::Protected},
    {ctx::nTLocks, "nTLocks", Access::Protected},
    {ctx::nTxTLocks, "nTxTLocks", Access::Protected},
    {ctx::scope, "scope", Access::Protected},
    {ctx::fscope, "fscope", Access::Protected},
    {ctx::nat, "nat", Access::Protected},
    {ctx::bUsrFilter, "bUsrFilter", Access::Protected},
    {ctx::bFilter, "bFilter", Access::Protected},
    {ctx::posInvalid, "posInvalid", Access::Protected},
    {ctx::logicalPos, "logicalPos", Access::Protected},
    {ctx::lDirty, "lDirty", Access::Protected},
    {ctx::lChildren, "lChildren", Access::Protected},
    {ctx::aRelOn, "aRelOn", Access::Protected},
    {ctx::cxtAtTop, "cxtAtTop", Access::Protected},
    {ctx::cxtAtBot, "cxtAtBot", Access::Protected},
    {ctx::handle, "handle", Access::ReadOnly},
    {ctx::lLoaded, "lLoaded", Access::ReadOnly},
    {ctx::lInvalid, "lInvalid", Access::ReadOnly},
    {ctx::oIndex, "oIndex", Access::ReadOnly},
    {ctx::oTable, "oTable", Access::ReadOnly},
    {ctx::status, "status", Access::ReadOnly},
    {ctx::recno, "recno", Access::ReadOnly},
    {ctx::found, "found", Access::ReadOnly},
    {ctx::lRI, "lRI", Access::ReadOnly},
    {ctx::lDistinct, "lDistinct", Access::ReadOnly},
    {ctx::oParent, "oParent", Access::ReadOnly},
    {ctx::aChildren, "aChildren", Access::ReadOnly},
    {ctx::flds, "flds", Access::Exported},
    {ctx::fields, "fields", Access::Exported},
    {ctx::sig, "sig", Access::ReadOnly},
    {ctx::preimage, "preimage", Access::ReadOnly},
    {ctx::cargo, "cargo", Access::Exported},
};
static_assert(sizeof(kVars) / sizeof(kVars[0]) == ctx::kVarCount);

static_assert(positionsInOrder(kVars), "kVars must list the variables in layouts.h order");

// Messages bound to the natives of the context engine.
struct NativeSpec {
  const char* message;
  const char* native;
};

constexpr NativeSpec kNatives[] = {
    {"top", "_TWCON003"},    {"bottom", "_TWCON008"},   {"skip", "_TWCON002"},
    {"seek", "_TWCON009"},   {"isEmpty", "_TWCON010"},  {"testNull", "_TWCON011"},
    {"newrec", "_TWCON013"},
};

constexpr MessageSpec kMessages[] = {
    {"init", contexts::init, Access::Exported},
    {"destroy", contexts::destroy, Access::Exported},
    {"setIndex", contexts::setIndex, Access::Exported},
    {"natural", contexts::natural, Access::Exported},
    {"setScope", contexts::setScope, Access::Exported},
    {"setDistinct", contexts::setDistinct, Access::Exported},
    {"setFilter", contexts::setFilter, Access::Exported},
    {"setDirtyRead", contexts::setDirtyRead, Access::Exported},
    {"makeFiltBlock", contexts::makeFiltBlock, Access::Protected},
    {"refresh", contexts::refresh, Access::Exported},
    {"moveTo", contexts::moveTo, Access::Exported},
    {"moveLogical", contexts::moveTo, Access::Exported},
    {"movePhysical", contexts::movePhysical, Access::Exported},
    {"dskip", contexts::dskip, Access::Protected},
    {"atTop", contexts::atTop, Access::Exported},
    {"atBot", contexts::atBot, Access::Exported},
    {"pos", contexts::pos, Access::Exported},
    {"position", contexts::position, Access::Protected},
    {"numrecs", contexts::numrecs, Access::Exported},
    {"childOf", contexts::childOf, Access::Exported},
    {"setRelation", contexts::setRelation, Access::Exported},
    {"synch", contexts::synch, Access::Exported},
    {"invalidate", contexts::invalidate, Access::Exported},
    {"loadRelated", contexts::loadRelated, Access::Exported},
    {"loadRec", contexts::loadRec, Access::Exported},
    {"load", contexts::load, Access::Exported},
    {"fldget", contexts::fldget, Access::Exported},
    {"fldput", contexts::fldput, Access::Exported},
    {"fldblock", contexts::fldblock, Access::Exported},
    {"fldarray", contexts::fldarray, Access::Exported},
    {"keyColArray", contexts::keyColArray, Access::Exported},
    {"keyDiskArray", contexts::keyDiskArray, Access::Protected},
    {"eval", contexts::eval, Access::Exported},
};

// Messages answered by the table the context views.
constexpr const char* kTableMessages[] = {"filename", "aColumns",   "aPColumns", "primaryKey",
                                          "path",     "getColumn",  "colPos",    "physColPos",
                                          "numCols",  "numPhysCols"};

void contextClassNative(host::Frame& f) { f.ret(host::classkit::classObject(contextClass())); }
void sysConClassNative(host::Frame& f) { f.ret(host::classkit::classObject(sysConClass())); }
TW_NATIVE("CONTEXT", contextClassNative);
TW_NATIVE("SYSCON", sysConClassNative);

ClassHandle buildContext() {
  ClassBuilder b("CONTEXT", host::classkit::objectClass());
  declareVars(b, kVars);
  for (const NativeSpec& n : kNatives) b.native(n.message, n.native);
  declareMessages(b, kMessages);
  for (const char* message : kTableMessages) b.delegate(message, "oTable");
  extensions().declareIn(b);
  return b.build();
}

// sysCon: the context of the session's own work (rollback), which moves to any record by number.
ClassHandle buildSysCon() {
  ClassBuilder b("SYSCON", contextClass());
  b.method("movePhysical", [](host::Frame& f) { contexts::sysConMovePhysical(f); });
  return b.build();
}

}  // namespace

ClassHandle contextClass() {
  static const ClassHandle handle = buildContext();
  return handle;
}

ClassHandle sysConClass() {
  static const ClassHandle handle = buildSysCon();
  return handle;
}

void registerContextMessage(std::string_view name, host::classkit::Method method, Access access) {
  extensions().add(name, std::move(method), access);
}

void registerContextMessages(std::span<const MessageSpec> messages) {
  for (const MessageSpec& m : messages) {
    host::NativeFn fn = m.fn;
    registerContextMessage(m.name, [fn](host::Frame& f) { fn(f); }, m.access);
  }
}

}  // namespace tw::schema
