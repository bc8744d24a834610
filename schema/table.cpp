// The class `table`: its variables, construction and the dictionary messages (columns, indexes,
// rules, triggers).  Opening, closing and the file work are table_files.cpp's.
#include "schema/table.h"

#include <string>

#include "host/classkit/natives.h"
#include "native/context/layouts.h"
#include "native/context/object_access.h"
#include "schema/class_spec.h"
#include "schema/schema_util.h"
#include "schema/table_files.h"
#include "session/error_table.h"

namespace tw::schema {
namespace {

using host::Frame;
using host::classkit::Access;
using host::classkit::ClassBuilder;
using host::classkit::ClassHandle;
using host::classkit::send;
using host::classkit::sendWith;

constexpr int kIndicatorsPerByte = 8;  // one null-indicator bit per stored column

// ---- construction ----------------------------------------------------------------------------

bool aliasTaken(const Item& db, const std::string& alias) {
  Item tables = send(db, "ATABLES");
  for (size_t i = 1; i <= tables.length(); ++i)
    if (access::varText(tables.get(i), tbl::alias) == alias) return true;
  return false;
}

void startEmpty(const Item& self) {
  for (int pos : {tbl::aRules, tbl::aBackRules, tbl::aColumns, tbl::aPColumns, tbl::aPreTrigs,
                  tbl::aPostTrigs, tbl::aAICs, tbl::aIndices, tbl::aPhysLoc})
    access::setVar(self, pos, Item::array(0));
  access::setText(self, tbl::twk_data, "");
  access::setInt(self, tbl::numVLFs, 0);
  access::setInt(self, tbl::niw, 0);
}

// init (session, name, alias, description, transact, singleton, read-only).  A file name the
// session already holds leaves the object uninitialised and unregistered; an alias in use
// raises 948 and leaves it unregistered.
void init(Frame& f) {
  Item self = f.receiver();
  f.ret(self);
  Item db = f.item(1).isObject() ? f.item(1) : session();
  const std::string name = trimUpper(f.item(2));
  const size_t slash = name.rfind('\\');
  const std::string fileName = slash == std::string::npos ? name : name.substr(slash + 1);
  const std::string path = slash == std::string::npos ? send(db, "PATH").textCopy()
                                                      : name.substr(0, slash + 1);
  if (sendWith(db, "EXISTS", Item::text(fileName)).asLogical()) return;

  access::setLogical(self, tbl::engaged, false);
  access::setVar(self, tbl::oDB, db);
  access::setInt(self, tbl::handles, 1);
  access::setLogical(self, tbl::status, false);
  access::setVar(self, tbl::desc, f.item(4).isText() ? f.item(4) : Item::text(""));
  std::string alias = trimUpper(f.item(3));
  if (alias.empty()) alias = fileName;
  access::setText(self, tbl::alias, alias);
  access::setText(self, tbl::filename, fileName);
  access::setText(self, tbl::path, path);
  if (aliasTaken(db, alias)) {
    reportError(err::kAliasInUse, Item::text(alias));
    return;
  }
  startEmpty(self);
  access::setLogical(self, tbl::transact, f.item(5).isLogical() ? f.logical(5) : true);
  access::setLogical(self, tbl::singleton, f.logical(6));
  access::setLogical(self, tbl::readonly, f.logical(7));
  sendWith(db, "ADDTABLE", self);
}

// ---- columns ---------------------------------------------------------------------------------

// Position (from 1) of the object in `list` whose variable `var` holds `name`, 0 when none.
size_t findByName(const Item& list, int var, const std::string& name) {
  for (size_t i = 1; i <= list.length(); ++i)
    if (access::varText(list.get(i), var) == name) return i;
  return 0;
}

Item fileNameOf(const Item& table) { return access::var(table, tbl::filename); }

// addColumn (column): registers a column; its field number, 0 for a virtual column or a name
// already defined (error 940).
void addColumn(Frame& f) {
  const Item& self = f.receiver();
  const Item& column = f.item(1);
  Item columns = access::var(self, tbl::aColumns);
  const std::string name = access::varText(column, col::name);
  if (findByName(columns, col::name, name)) {
    reportError(err::kColumnExists, Item::text(name), fileNameOf(self));
    f.retInt(0);
    return;
  }
  const std::string type = access::varText(column, col::type);
  if (type == "V") {
    const int vlfs = access::varInt(self, tbl::numVLFs) + 1;
    access::setInt(self, tbl::numVLFs, vlfs);
    if (vlfs == 1) access::setInt(self, tbl::handles, access::varInt(self, tbl::handles) + 1);
  }
  columns.append(column);
  const int columnNo = static_cast<int>(columns.length());
  if (access::varLogical(column, col::autoinc))
    access::var(self, tbl::aAICs).append(Item::integer(columnNo));
  f.retInt(0);
  Item stored = access::var(self, tbl::aPColumns);
  if (type != "E") {
    stored.append(column);
    access::var(self, tbl::aPhysLoc).append(Item::integer(columnNo));
    access::setText(self, tbl::twk_data,
                    access::varText(self, tbl::twk_data) + word16(static_cast<uint16_t>(columnNo)));
    f.retInt(static_cast<int64_t>(stored.length()));
  }
  const size_t n = stored.length();
  access::setInt(self, tbl::niw, static_cast<int32_t>((n + kIndicatorsPerByte - 1) / kIndicatorsPerByte));
}

// The column number of a name (trimmed, any case); error 907 (name) and 0 when none.
size_t columnNumber(const Item& table, const Item& name) {
  size_t at = findByName(access::var(table, tbl::aColumns), col::name, trimUpper(name));
  if (at == 0) reportError(err::kNoColumn, name);
  return at;
}

void getColumn(Frame& f) {
  size_t at = columnNumber(f.receiver(), f.item(1));
  f.ret(at ? access::var(f.receiver(), tbl::aColumns).get(at) : Item());
}

void colPos(Frame& f) { f.retInt(static_cast<int64_t>(columnNumber(f.receiver(), f.item(1)))); }

// physColPos (name): the field number; 0 for a virtual column, 907 and 0 for an unknown name.
void physColPos(Frame& f) {
  size_t at = columnNumber(f.receiver(), f.item(1));
  f.retInt(at ? access::varInt(access::var(f.receiver(), tbl::aColumns).get(at), col::nPos) : 0);
}

void numCols(Frame& f) {
  f.retInt(static_cast<int64_t>(access::var(f.receiver(), tbl::aColumns).length()));
}
void numPhysCols(Frame& f) {
  f.retInt(static_cast<int64_t>(access::var(f.receiver(), tbl::aPColumns).length()));
}

// ---- indexes ---------------------------------------------------------------------------------

// addIndex (index, primary): appends the index; its number.  A second primary key raises 914
// and is appended all the same.  One more file handle per index, or for the first index only
// when the index class keeps all indexes of a table in one file.
void addIndex(Frame& f) {
  const Item& self = f.receiver();
  Item indices = access::var(self, tbl::aIndices);
  indices.append(f.item(1));
  const int n = static_cast<int>(indices.length());
  if (f.logical(2)) {
    if (access::var(self, tbl::nPriKey).isNil())
      access::setInt(self, tbl::nPriKey, n);
    else
      reportError(err::kSecondPrimaryKey, Item(), fileNameOf(self));
  }
  if (n == 1 || !send(indexClass(), "COMPOUND").asLogical())
    access::setInt(self, tbl::handles, access::varInt(self, tbl::handles) + 1);
  f.retInt(n);
}

// getIndex (alias): the index of that alias; error 905 (alias) and NIL when none.
void getIndex(Frame& f) {
  Item indices = access::var(f.receiver(), tbl::aIndices);
  size_t at = findByName(indices, idx::alias, trimUpper(f.item(1)));
  if (at == 0) reportError(err::kNoIndex, f.item(1));
  f.ret(at ? indices.get(at) : Item());
}

void primaryKey(Frame& f) {
  const Item& self = f.receiver();
  Item n = access::var(self, tbl::nPriKey);
  f.ret(n.isNil() ? Item() : access::var(self, tbl::aIndices).get(static_cast<size_t>(n.asInt())));
}

// A plain ascending, case-insensitive, unconditional index on exactly these columns.
bool plainIndexOn(const Item& index, const Item& names) {
  if (access::varLogical(index, idx::isExpr) || access::varLogical(index, idx::lCaseSens) ||
      !access::var(index, idx::cFor).isNil())
    return false;
  Item columns = access::var(index, idx::aColumns);
  Item descending = access::var(index, idx::aOrder);
  if (columns.length() != names.length()) return false;
  for (size_t i = 1; i <= names.length(); ++i)
    if (columns.get(i).str() != names.get(i).str() || descending.get(i).asLogical()) return false;
  return true;
}

// findIndex (column names): upper-cases the caller's names in place; the first plain index on
// exactly these columns in this order, NIL when none.
void findIndex(Frame& f) {
  const Item& names = f.item(1);
  f.ret(Item());
  if (!names.isArray()) return;
  for (size_t i = 1; i <= names.length(); ++i) names.put(i, Item::text(trimUpper(names.get(i))));
  Item indices = access::var(f.receiver(), tbl::aIndices);
  for (size_t i = 1; i <= indices.length(); ++i) {
    if (plainIndexOn(indices.get(i), names)) {
      f.ret(indices.get(i));
      return;
    }
  }
}

// ---- rules and triggers ----------------------------------------------------------------------

void addRule(Frame& f) {
  access::var(f.receiver(), tbl::aRules).append(f.item(1));
  f.ret(f.receiver());
}

void addBackRule(Frame& f) {
  access::var(f.receiver(), tbl::aBackRules).append(f.item(1));
  f.ret(f.receiver());
}

std::string triggerName(const Item& trigger) { return trimUpper(send(trigger, "NAME")); }

// Adds a trigger to a trigger list when it fires on some write; a name already in the list
// raises 956.  True when added.
bool addTrigger(const Item& list, const Item& trigger) {
  bool fires = send(trigger, "ONINSERT").asLogical() || send(trigger, "ONUPDATE").asLogical() ||
               send(trigger, "ONDELETE").asLogical();
  if (!fires) return false;
  const std::string name = triggerName(trigger);
  for (size_t i = 1; i <= list.length(); ++i) {
    if (triggerName(list.get(i)) == name) {
      reportError(err::kTriggerExists, Item::text(name), Item(), Item::arrayOf({trigger}));
      return false;
    }
  }
  list.append(trigger);
  return true;
}

// The trigger of a name in a list; error 957 (name) and NIL when none.
Item getTrigger(const Item& list, const Item& name) {
  const std::string key = trimUpper(name);
  for (size_t i = 1; i <= list.length(); ++i)
    if (triggerName(list.get(i)) == key) return list.get(i);
  reportError(err::kNoTrigger, name);
  return Item();
}

void addPreTrigger(Frame& f) {
  f.retLogical(addTrigger(access::var(f.receiver(), tbl::aPreTrigs), f.item(1)));
}
void addPostTrigger(Frame& f) {
  f.retLogical(addTrigger(access::var(f.receiver(), tbl::aPostTrigs), f.item(1)));
}
void getPreTrigger(Frame& f) { f.ret(getTrigger(access::var(f.receiver(), tbl::aPreTrigs), f.item(1))); }
void getPostTrigger(Frame& f) {
  f.ret(getTrigger(access::var(f.receiver(), tbl::aPostTrigs), f.item(1)));
}

// import (one argument): does nothing; the table.
void import(Frame& f) { f.ret(f.receiver()); }

// ---- the class -------------------------------------------------------------------------------

MessageExtensions& extensions() {
  // Registrations run at static initialisation: never destroyed.
  static MessageExtensions* e = new MessageExtensions("table");
  return *e;
}

constexpr VarSpec kVars[] = {
    {tbl::twk_data, "twk_data", Access::Protected},
    {tbl::engaged, "engaged", Access::Protected},
    {tbl::status, "status", Access::ReadOnly},
    {tbl::filename, "filename", Access::ReadOnly},
    {tbl::desc, "desc", Access::ReadOnly},
    {tbl::area, "area", Access::ReadOnly},
    {tbl::aRules, "aRules", Access::ReadOnly},
    {tbl::aBackRules, "aBackRules", Access::ReadOnly},
    {tbl::aColumns, "aColumns", Access::ReadOnly},
    {tbl::aPColumns, "aPColumns", Access::ReadOnly},
    {tbl::handles, "handles", Access::ReadOnly},
    {tbl::alias, "alias", Access::ReadOnly},
    {tbl::oDB, "oDB", Access::ReadOnly},
    {tbl::niw, "niw", Access::ReadOnly},
    {tbl::singleton, "singleton", Access::ReadOnly},
    {tbl::aPreTrigs, "aPreTrigs", Access::ReadOnly},
    {tbl::aPostTrigs, "aPostTrigs", Access::ReadOnly},
    {tbl::transact, "transact", Access::ReadOnly},
    {tbl::path, "path", Access::ReadOnly},
    {tbl::aAICs, "aAICs", Access::ReadOnly},
    {tbl::readonly, "readonly", Access::Exported},
    {tbl::cargo, "cargo", Access::Exported},
    {tbl::nPriKey, "nPriKey", Access::ReadOnly},
    {tbl::aIndices, "aIndices", Access::ReadOnly},
    {tbl::numVLFs, "numVLFs", Access::ReadOnly},
    {tbl::aPhysLoc, "aPhysLoc", Access::ReadOnly},
};
static_assert(sizeof(kVars) / sizeof(kVars[0]) == tbl::kVarCount);

static_assert(positionsInOrder(kVars), "kVars must list the variables in layouts.h order");

constexpr MessageSpec kMessages[] = {
    {"init", init, Access::Exported},
    {"addColumn", addColumn, Access::Exported},
    {"getColumn", getColumn, Access::Exported},
    {"colPos", colPos, Access::Exported},
    {"physColPos", physColPos, Access::Exported},
    {"numCols", numCols, Access::Exported},
    {"numPhysCols", numPhysCols, Access::Exported},
    {"addIndex", addIndex, Access::Exported},
    {"getIndex", getIndex, Access::Exported},
    {"primaryKey", primaryKey, Access::Exported},
    {"findIndex", findIndex, Access::Exported},
    {"addRule", addRule, Access::Exported},
    {"addBackRule", addBackRule, Access::Exported},
    {"addPreTrigger", addPreTrigger, Access::Exported},
    {"addPostTrigger", addPostTrigger, Access::Exported},
    {"getPreTrigger", getPreTrigger, Access::Exported},
    {"getPostTrigger", getPostTrigger, Access::Exported},
    {"open", files::open, Access::Exported},
    {"netOpen", files::netOpen, Access::Protected},
    {"close", files::close, Access::Exported},
    {"numrecs", files::numrecs, Access::Exported},
    {"isEmpty", files::isEmpty, Access::Exported},
    {"lock", files::lock, Access::Exported},
    {"unlock", files::unlock, Access::Exported},
    {"create", files::create, Access::Protected},
    {"testStruct", files::testStruct, Access::Protected},
    {"openIndices", files::openIndices, Access::Protected},
    {"engage", files::engage, Access::Exported},
    {"destroy", files::destroy, Access::Exported},
    {"import", import, Access::Exported},
};

void tableClassNative(Frame& f) { f.ret(host::classkit::classObject(tableClass())); }
TW_NATIVE("TABLE", tableClassNative);

ClassHandle buildTable() {
  ClassBuilder b("TABLE", host::classkit::objectClass());
  declareVars(b, kVars);
  declareMessages(b, kMessages);
  extensions().declareIn(b);
  return b.build();
}

}  // namespace

ClassHandle tableClass() {
  static const ClassHandle handle = buildTable();
  return handle;
}

void registerTableMessage(std::string_view name, host::classkit::Method method, Access access) {
  extensions().add(name, std::move(method), access);
}

}  // namespace tw::schema
