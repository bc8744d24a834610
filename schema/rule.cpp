// The class `rule`: construction and registration, the key helpers, the checks (restricted,
// urestrict, drestrict, satisfy) and the actions on the child rows (update, delete).
//
// Child rows are found through the rule's context on the child table (dirty reads, so that rows
// other users are changing count too): with the rule's index by a seek of the parent key and a
// walk over the keys that begin with it, without one by a walk over the table in record order.
// The rows that refer to the key are gathered first and changed afterwards, one by one, through
// the context's own writes, so that a change which leaves a row under the same index key (a
// NULLIFY of a blank key, a CASCADE to a key that a case-insensitive index sees as the same)
// cannot make the walk find that row again and again.
#include "schema/rule.h"

#include <string>
#include <vector>

#include "host/classkit/natives.h"
#include "host/rdd/work_area.h"
#include "native/context/context_engine.h"
#include "native/context/layouts.h"
#include "native/context/object_access.h"
#include "native/keys/control_field.h"
#include "schema/class_spec.h"
#include "schema/context.h"
#include "schema/schema_util.h"
#include "schema/values.h"
#include "session/error_table.h"

namespace tw::schema {
namespace {

using host::Frame;
using host::Item;
using host::classkit::Access;
using host::classkit::ClassBuilder;
using host::classkit::ClassHandle;
using host::classkit::send;
using host::classkit::sendWith;

// ---- construction ----------------------------------------------------------------------------

bool isRuleWord(std::string_view word) {
  return word == kCascade || word == kNullify || word == kRestrict;
}

// A rule word as stored: upper case; "RESTRICT" when none is given.
std::string ruleWord(const Item& given) {
  std::string word = trimUpper(given);
  return word.empty() ? std::string(kRestrict) : word;
}

// Column numbers (colPos) or field numbers (physColPos) of names in a table.
Item positionsOf(const Item& table, const Item& names, std::string_view message) {
  Item out = Item::array(names.length());
  for (size_t i = 1; i <= names.length(); ++i)
    out.put(i, Item::integer(sendWith(table, message, names.get(i)).asInt()));
  return out;
}

// compareKeys: both name lists are equally long (and not empty: a parent without a primary key
// has nothing to refer to), and each parent key column has the type, width and decimals of
// the foreign-key column at the same place.
bool keysMatch(const Item& self) {
  Item parentCols = access::var(access::var(self, rul::oPriTab), tbl::aColumns);
  Item childCols = access::var(access::var(self, rul::oForTab), tbl::aColumns);
  Item pk = access::var(self, rul::aPKfldnum);
  Item fk = access::var(self, rul::aFKfldnum);
  if (pk.length() == 0 || pk.length() != fk.length()) return false;
  for (size_t i = 1; i <= pk.length(); ++i) {
    Item p = parentCols.get(static_cast<size_t>(pk.get(i).asInt()));
    Item c = childCols.get(static_cast<size_t>(fk.get(i).asInt()));
    if (!p.isObject() || !c.isObject()) return false;
    if (access::varText(p, col::type) != access::varText(c, col::type) ||
        access::varInt(p, col::width) != access::varInt(c, col::width) ||
        access::varInt(p, col::decs) != access::varInt(c, col::decs))
      return false;
  }
  return true;
}

// The foreign-key names as given, upper-cased in the caller's array; a single name is taken as
// a list of one.
Item foreignKeyNames(const Item& given) {
  Item names = given.isArray() ? given : Item::array(0);
  if (given.isText()) names.append(given);
  for (size_t i = 1; i <= names.length(); ++i)
    if (names.get(i).isText()) names.put(i, Item::text(upper(names.get(i).str())));
  return names;
}

// init (parent table, foreign-key names, child table, update rule, delete rule, child index).
void init(Frame& f) {
  const Item& self = f.receiver();
  f.ret(self);
  const Item& parent = f.item(1);
  const Item& child = f.item(3);
  if (!parent.isObject() || !child.isObject()) return;
  Item primary = send(parent, "PRIMARYKEY");
  Item priKey = primary.isObject() ? send(primary, "KEY") : Item();
  Item priNames = Item::array(0);
  for (size_t i = 1; priKey.isArray() && i <= priKey.length(); ++i) priNames.append(priKey.get(i));
  Item fkNames = foreignKeyNames(f.item(2));
  access::setVar(self, rul::aPriKey, priNames);
  access::setVar(self, rul::aForKey, fkNames);
  access::setVar(self, rul::oPriTab, parent);
  access::setVar(self, rul::oForTab, child);
  access::setText(self, rul::cURule, ruleWord(f.item(4)));
  access::setText(self, rul::cDRule, ruleWord(f.item(5)));
  access::setVar(self, rul::oIndex,
                 f.item(6).isObject() ? f.item(6) : sendWith(child, "FINDINDEX", fkNames));
  access::setLogical(self, rul::lCS,
                     primary.isObject() && access::varLogical(primary, idx::lCaseSens));
  access::setVar(self, rul::aPKfldnum, positionsOf(parent, priNames, "COLPOS"));
  access::setVar(self, rul::aPKpfldnum, positionsOf(parent, priNames, "PHYSCOLPOS"));
  access::setVar(self, rul::aFKfldnum, positionsOf(child, fkNames, "COLPOS"));
  access::setVar(self, rul::aFKpfldnum, positionsOf(child, fkNames, "PHYSCOLPOS"));
  if (keysMatch(self)) {
    sendWith(parent, "ADDRULE", self);
    sendWith(child, "ADDBACKRULE", self);
  } else {
    reportError(err::kForeignKeyMismatch, Item(), Item(), access::argArray(self));
  }
  for (int word : {rul::cURule, rul::cDRule})
    if (!isRuleWord(access::varTextView(self, word)))
      reportError(err::kUnknownRiOption, access::var(self, word));
}

// ---- keys ------------------------------------------------------------------------------------

// The values at the given field numbers of a field array, in key order.
Item valuesAt(const Item& fields, const Item& positions) {
  Item out = Item::array(positions.length());
  for (size_t i = 1; i <= positions.length(); ++i)
    out.put(i, fields.get(static_cast<size_t>(positions.get(i).asInt())));
  return out;
}

// keyCols (parent field array) / keyFCols (child field array).
Item parentKey(const Item& self, const Item& fields) {
  return valuesAt(fields, access::var(self, rul::aPKpfldnum));
}
Item foreignKey(const Item& self, const Item& fields) {
  return valuesAt(fields, access::var(self, rul::aFKpfldnum));
}

bool caseSensitive(const Item& self) { return access::varLogical(self, rul::lCS); }

bool sameKey(const Item& self, const Item& a, const Item& b) {
  for (size_t i = 1; i <= a.length(); ++i)
    if (!values::compareValues(a.get(i), b.get(i), caseSensitive(self))) return false;
  return a.length() == b.length();
}

// RIScope (parent field array, child field array): the child's foreign key is the parent's key.
bool inRuleScope(const Item& self, const Item& parentFields, const Item& childFields) {
  return sameKey(self, foreignKey(self, childFields), parentKey(self, parentFields));
}

// ---- the rule's context and the child rows ------------------------------------------------------

// The rule's context on the child table, made on first use: ordered by the rule's index (the
// child's primary key when there is none), not registered with the session (lRI), reading
// dirty.  NIL when it cannot be had (no open database, the child table does not open).
Item ruleContext(const Item& self) {
  Item con = access::var(self, rul::oCon);
  if (con.isObject() && access::varLogical(con, ctx::status)) return con;
  Item child = access::var(self, rul::oForTab);
  Item index = access::var(self, rul::oIndex);
  if (!index.isObject()) index = send(child, "PRIMARYKEY");
  con = sendWith(host::classkit::classObject(contextClass()), "NEW", child, index, Item(),
                 Item::logical(true));
  if (!access::varLogical(con, ctx::status)) return Item();
  sendWith(con, "SETDIRTYREAD", Item::logical(true));
  access::setVar(self, rul::oCon, con);
  return con;
}

// Whether the child row the work area stands on refers to the parent key: it is live, its
// foreign key equals the key, and not all of its foreign-key columns are null (a child row
// whose foreign key is null refers to no parent, whatever the parent's key holds).
bool refersTo(const Item& self, host::rdd::WorkArea& area, const Item& key) {
  if (area.eof() || area.deleted()) return false;
  Item fields = access::var(self, rul::aFKpfldnum);
  const bool transact = access::varLogical(access::var(self, rul::oForTab), tbl::transact);
  const std::string control = transact ? area.getField(area.fieldCount()).textCopy() : "";
  bool allNull = true;
  for (size_t i = 1; i <= fields.length(); ++i) {
    const int field = fields.get(i).asInt();
    Item value = area.getField(field);
    if (!values::compareValues(value, key.get(i), caseSensitive(self))) return false;
    allNull = allNull && (transact ? keys::testNullBit(control, field) : values::isEmptyValue(value));
  }
  return !allNull;
}

// The record numbers of the live child rows that refer to the parent key of a parent field
// array, in the order of the rule's index (record order without one); only the first when
// `firstOnly`.  `usable` is false when the rule's context cannot be had.
std::vector<uint32_t> referringRows(const Item& self, const Item& parentFields, bool firstOnly,
                                    bool& usable) {
  std::vector<uint32_t> rows;
  Item con = ruleContext(self);
  usable = con.isObject();
  if (!usable) return rows;
  context::makeCurrent(con, true);
  host::rdd::WorkArea* area = context::contextArea(con);
  usable = area != nullptr;
  if (!usable) return rows;
  const Item key = parentKey(self, parentFields);
  Item index = access::var(self, rul::oIndex);
  auto take = [&] {
    if (refersTo(self, *area, key)) rows.push_back(area->recNo());
    return !(firstOnly && !rows.empty());
  };
  if (index.isObject()) {
    const std::string prefix =
        std::string(1, access::kLiveMarker) + sendWith(index, "FORMAT", key).textCopy();
    if (area->seek(Item::text(prefix), false))
      while (!area->eof() && area->orderKeyValue().starts_with(prefix) && take()) area->skip(1);
  } else {
    area->setOrder(0);
    for (area->goTop(); !area->eof() && take();) area->skip(1);
  }
  // The work area moved under the context: the next use of any context sets it up again.
  context::forgetCurrentContext();
  return rows;
}

// restricted (parent field array): no child row refers to the key.  A child table that cannot
// be read counts as referring, so that nothing is allowed on a guess.
bool restricted(const Item& self, const Item& parentFields) {
  bool usable = true;
  bool none = referringRows(self, parentFields, true, usable).empty();
  return usable && none;
}

// ---- actions on one child row -------------------------------------------------------------------

// Assigns cell `column` of the context through its checks; false when the cell refused (its
// value is not the one given, or it is not null after NIL).
bool assignChecked(const Item& con, const Item& column, const Item& value) {
  sendWith(con, "FLDPUT", column, value);
  Item cell = access::var(con, ctx::flds).get(static_cast<size_t>(column.asInt()));
  if (value.isNil()) return send(cell, "ISNULL").asLogical();
  return values::compareValues(send(cell, "VALUE"), value);
}

// Puts the foreign key of the context's row to the values (NIL: null) and rewrites the row.
bool rewriteForeignKey(const Item& self, const Item& con, const Item& values) {
  Item columns = access::var(self, rul::aFKfldnum);
  for (size_t i = 1; i <= columns.length(); ++i)
    if (!assignChecked(con, columns.get(i), values.get(i))) return false;
  return send(con, "PUTREC").asLogical();
}

// The context on child row r; false when the row is no longer there to change.
bool standOn(const Item& con, uint32_t r) {
  return sendWith(con, "MOVEPHYSICAL", Item::integer(r)).asLogical();
}

// ---- messages --------------------------------------------------------------------------------

// keyCols (parent field array) / keyFCols (child field array)
void keyCols(Frame& f) { f.ret(parentKey(f.receiver(), f.item(1))); }
void keyFCols(Frame& f) { f.ret(foreignKey(f.receiver(), f.item(1))); }
// RIScope (parent field array, child field array)
void riScope(Frame& f) { f.retLogical(inRuleScope(f.receiver(), f.item(1), f.item(2))); }
// compareKeys
void compareKeys(Frame& f) { f.retLogical(keysMatch(f.receiver())); }
// restricted (parent field array)
void restrictedMsg(Frame& f) { f.retLogical(restricted(f.receiver(), f.item(1))); }

bool keyChanged(const Item& self, const Item& oldFields, const Item& newFields) {
  return !sameKey(self, parentKey(self, oldFields), parentKey(self, newFields));
}

bool isWord(const Item& self, int which, std::string_view word) {
  return access::varTextView(self, which) == word;
}

// urestrict (old parent field array, new parent field array): false when a RESTRICT rule
// would have to refuse the key change because child rows refer to the old key.
void urestrict(Frame& f) {
  const Item self = f.receiver();
  f.retLogical(!isWord(self, rul::cURule, kRestrict) || !keyChanged(self, f.item(1), f.item(2)) ||
               restricted(self, f.item(1)));
}

// drestrict (parent field array): false when a RESTRICT rule refuses the deletion.
void drestrict(Frame& f) {
  const Item self = f.receiver();
  f.retLogical(!isWord(self, rul::cDRule, kRestrict) || restricted(self, f.item(1)));
}

// satisfy (child field array, child cells): the child's foreign key is null in every column, or
// the parent's primary key finds a live row with it.
void satisfy(Frame& f) {
  const Item self = f.receiver();
  const Item& cells = f.item(2);
  Item columns = access::var(self, rul::aFKfldnum);
  bool allNull = true;
  for (size_t i = 1; i <= columns.length() && allNull; ++i) {
    Item cell = cells.get(static_cast<size_t>(columns.get(i).asInt()));
    allNull = cell.isObject() && send(cell, "ISNULL").asLogical();
  }
  if (allNull) {
    f.retLogical(true);
    return;
  }
  Item primary = send(access::var(self, rul::oPriTab), "PRIMARYKEY");
  f.retLogical(primary.isObject() &&
               sendWith(primary, "WHERE", foreignKey(self, f.item(1))).asInt() > 0);
}

// update (old parent field array, new parent field array): when the key changed, every child
// row of the old key gets the new key (CASCADE) or a null foreign key (NULLIFY); false when a
// child write failed.
void update(Frame& f) {
  const Item self = f.receiver();
  f.retLogical(true);
  const Item& oldFields = f.item(1);
  if (!keyChanged(self, oldFields, f.item(2))) return;
  const bool cascade = isWord(self, rul::cURule, kCascade);
  if (!cascade && !isWord(self, rul::cURule, kNullify)) return;
  DeletedShown shown;
  bool usable = true;
  const std::vector<uint32_t> rows = referringRows(self, oldFields, false, usable);
  Item con = access::var(self, rul::oCon);
  const Item newKey = cascade ? parentKey(self, f.item(2)) : Item::array(access::var(self, rul::aFKfldnum).length());
  for (uint32_t r : rows) {
    if (!standOn(con, r)) continue;
    if (!rewriteForeignKey(self, con, newKey)) {
      f.retLogical(false);
      return;
    }
  }
  f.retLogical(usable);
}

// delete (parent field array): every child row of the key is deleted (CASCADE) or gets a null
// foreign key (NULLIFY); false when a child write failed.
void deleteChildren(Frame& f) {
  const Item self = f.receiver();
  f.retLogical(true);
  const bool cascade = isWord(self, rul::cDRule, kCascade);
  if (!cascade && !isWord(self, rul::cDRule, kNullify)) return;
  DeletedShown shown;
  bool usable = true;
  const std::vector<uint32_t> rows = referringRows(self, f.item(1), false, usable);
  Item con = access::var(self, rul::oCon);
  const Item nulls = Item::array(access::var(self, rul::aFKfldnum).length());
  for (uint32_t r : rows) {
    if (!standOn(con, r)) continue;
    bool ok = cascade ? send(con, "DELREC").asLogical() : rewriteForeignKey(self, con, nulls);
    if (!ok) {
      f.retLogical(false);
      return;
    }
  }
  f.retLogical(usable);
}

void ruleClassNative(Frame& f) { f.ret(host::classkit::classObject(ruleClass())); }
TW_NATIVE("RULE", ruleClassNative);

constexpr VarSpec kVars[] = {
    {rul::aPKfldnum, "aPKfldnum", Access::Hidden},
    {rul::aFKfldnum, "aFKfldnum", Access::Hidden},
    {rul::aPKpfldnum, "aPKpfldnum", Access::Hidden},
    {rul::aFKpfldnum, "aFKpfldnum", Access::Hidden},
    {rul::oIndex, "oIndex", Access::Hidden},
    {rul::oCon, "oCon", Access::Hidden},
    {rul::lCS, "lCS", Access::Hidden},
    {rul::oPriTab, "oPriTab", Access::ReadOnly},
    {rul::aPriKey, "aPriKey", Access::ReadOnly},
    {rul::oForTab, "oForTab", Access::ReadOnly},
    {rul::aForKey, "aForKey", Access::ReadOnly},
    {rul::cURule, "cURule", Access::Exported},
    {rul::cDRule, "cDRule", Access::Exported},
    {rul::cargo, "cargo", Access::Exported},
};
static_assert(sizeof(kVars) / sizeof(kVars[0]) == rul::kVarCount);
static_assert(positionsInOrder(kVars), "kVars must list the variables in rule.h order");

constexpr MessageSpec kMessages[] = {
    {"init", init, Access::Exported},
    {"RIScope", riScope, Access::Hidden},
    {"keyCols", keyCols, Access::Hidden},
    {"keyFCols", keyFCols, Access::Hidden},
    {"restricted", restrictedMsg, Access::Hidden},
    {"compareKeys", compareKeys, Access::Hidden},
    {"update", update, Access::Exported},
    {"delete", deleteChildren, Access::Exported},
    {"drestrict", drestrict, Access::Exported},
    {"urestrict", urestrict, Access::Exported},
    {"satisfy", satisfy, Access::Exported},
};

ClassHandle buildRule() {
  ClassBuilder b("RULE", host::classkit::objectClass());
  declareVars(b, kVars);
  declareMessages(b, kMessages);
  return b.build();
}

}  // namespace

ClassHandle ruleClass() {
  static const ClassHandle handle = buildRule();
  return handle;
}

}  // namespace tw::schema
