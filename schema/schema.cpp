// The typed facade of the dictionary objects: message sends and reply conversions.
#include "schema/schema.h"

#include "host/classkit/classkit.h"
#include "native/context/layouts.h"
#include "native/context/object_access.h"
#include "schema/column.h"
#include "schema/index.h"
#include "schema/rule.h"
#include "schema/schema_util.h"
#include "schema/table.h"

namespace tw {

using host::Item;
using host::classkit::send;
using host::classkit::sendWith;

namespace {

// Implements the typed wrappers declared in schema.h by sending messages through classkit. Most
// methods send one message to the wrapped object and convert the reply with textCopy, asInt or
// asLogical, or wrap it in another facade type. The declare functions send NEW to a class object,
// with the arguments in the order of that class's constructor. Index::expression, Index::fileName
// and Table::testStruct call schema helpers instead of sending a message. The file-local helpers
// turn C++ strings and vectors into items, and an empty text becomes NIL so that the class sees
// "not given".
Item textOrNil(const std::string& s) { return s.empty() ? Item() : Item::text(s); }

// Always returns a new array, even for an empty vector, so callers that want NIL for "none" test
// for emptiness themselves, as Index::declare does.
Item textArray(const std::vector<std::string>& texts) {
  Item a = Item::array(0);
  for (const std::string& t : texts) a.append(Item::text(t));
  return a;
}

}  // namespace

// ---- Column -----------------------------------------------------------------------------------

Column Column::declare(const Table& table, const ColumnDef& d) {
  Item cls = host::classkit::classObject(schema::columnClass());
  // The order must match the column constructor's: table, name, type, width, decimals, desc,
  // notNull, picture, domain, autoInc, incBy. Only incBy goes through textOrNil, so an empty incBy
  // reaches the class as NIL, which means one numbering over the whole table; an empty desc or
  // picture is sent as "".
  Item argv[] = {table.object(),        Item::text(d.name),        Item::text(d.type),
                 Item::integer(d.width), Item::integer(d.decimals), Item::text(d.desc),
                 Item::logical(d.notNull), Item::text(d.picture),   d.domain,
                 Item::logical(d.autoInc), textOrNil(d.incBy)};
  return Column(send(cls, "NEW", host::Args(argv, std::size(argv))));
}

Column Column::declareVirtual(const Table& table, std::string_view name, const Item& block,
                              std::string_view desc, std::string_view picture) {
  // Virtual columns use the vcolumn class with its own five-argument constructor; desc and picture
  // default to "" and are sent as texts.
  Item cls = host::classkit::classObject(schema::vcolumnClass());
  return Column(sendWith(cls, "NEW", table.object(), Item::text(name), block, Item::text(desc),
                         Item::text(picture)));
}

std::string Column::name() const { return send(object_, "NAME").textCopy(); }
std::string Column::type() const { return send(object_, "TYPE").textCopy(); }
int Column::width() const { return send(object_, "WIDTH").asInt(); }
int Column::decimals() const { return send(object_, "DECS").asInt(); }
int Column::nPos() const { return send(object_, "NPOS").asInt(); }
bool Column::notNull() const { return send(object_, "NOTNULL").asLogical(); }
bool Column::autoInc() const { return send(object_, "AUTOINC").asLogical(); }
Item Column::incBy() const { return send(object_, "INCBY"); }
Item Column::domain() const { return send(object_, "DOMAIN"); }
Item Column::inDomain(const Item& value, const Item& context) const {
  // context defaults to a NIL item in the header, so a one-argument call sends NIL as the second
  // argument.
  return sendWith(object_, "INDOMAIN", value, context);
}

// ---- Index ------------------------------------------------------------------------------------

Index Index::declare(const Table& table, const IndexDef& d, const Item& indexClass) {
  // A caller's class is used only when it is an object. Otherwise schema::indexClass supplies the
  // session's class, which already falls back to the ntxIndex class object.
  Item cls = indexClass.isObject() ? indexClass : schema::indexClass();
  // An expression index, as made by IndexDef::onExpression, has no columns and so sends NIL rather
  // than an empty array.
  Item columns = d.columns.empty() ? Item() : textArray(d.columns);
  Item order;
  // The order array is built only when flags were given. For example, {false, true} becomes two
  // logicals, and a shorter list than the columns is left for the class to complete.
  if (!d.descending.empty()) {
    order = Item::array(0);
    for (bool b : d.descending) order.append(Item::logical(b));
  }
  // An empty name becomes NIL so that the class chooses PRIMARY or INDEXn.
  Item argv[] = {table.object(),           textOrNil(d.name),     columns,
                 order,                    Item::logical(d.caseSensitive),
                 Item::logical(d.primary), Item::logical(d.unique), textOrNil(d.expression)};
  return Index(send(cls, "NEW", host::Args(argv, std::size(argv))));
}

std::string Index::alias() const { return send(object_, "ALIAS").textCopy(); }
int Index::nOrd() const { return send(object_, "NORD").asInt(); }
bool Index::unique() const { return send(object_, "LUNIQUE").asLogical(); }
Item Index::key() const { return send(object_, "KEY"); }
std::string Index::expression(bool alternative) const {
  return schema::indexExpression(object_, alternative);
}
std::string Index::fileName() const { return schema::ntxFileName(object_); }
std::string Index::format(const Item& values) const {
  return sendWith(object_, "FORMAT", values).textCopy();
}
std::string Index::incformat(const Item& values) const {
  return sendWith(object_, "INCFORMAT", values).textCopy();
}
uint32_t Index::where(const Item& values) const {
  return static_cast<uint32_t>(sendWith(object_, "WHERE", values).asInt());
}
bool Index::exists() const { return send(object_, "EXISTS").asLogical(); }
Index& Index::build() {
  send(object_, "BUILD");
  return *this;
}
Index& Index::establish() {
  send(object_, "ESTABLISH");
  return *this;
}
bool Index::isSet() const { return send(object_, "ISSET").asLogical(); }
int32_t Index::logPos(uint32_t recNo) const {
  // The record number travels as an integer item; the reply is the signed logical position.
  return sendWith(object_, "LOGPOS", Item::integer(recNo)).asInt();
}
uint32_t Index::logRec(int32_t position) const {
  return static_cast<uint32_t>(sendWith(object_, "LOGREC", Item::integer(position)).asInt());
}

// ---- Table ------------------------------------------------------------------------------------

Table Table::declare(std::string_view name, std::string_view alias, std::string_view desc,
                     bool transact, bool singleton, bool readOnly) {
  Item cls = host::classkit::classObject(schema::tableClass());
  // The session goes first. Table init takes it when it is an object and otherwise falls back to
  // session().
  Item argv[] = {schema::session(),       Item::text(name),          Item::text(alias),
                 Item::text(desc),        Item::logical(transact),   Item::logical(singleton),
                 Item::logical(readOnly)};
  // If the session already holds this file name, table init returns the object uninitialised and
  // unregistered. The wrapper still returns that object.
  return Table(send(cls, "NEW", host::Args(argv, std::size(argv))));
}

Column Table::getColumn(std::string_view name) const {
  // The table trims and upper-cases the name. An unknown name raises 907 and yields a NIL object
  // inside the Column.
  return Column(sendWith(object_, "GETCOLUMN", Item::text(name)));
}
int Table::colPos(std::string_view name) const {
  return sendWith(object_, "COLPOS", Item::text(name)).asInt();
}
int Table::physColPos(std::string_view name) const {
  return sendWith(object_, "PHYSCOLPOS", Item::text(name)).asInt();
}
int Table::numCols() const { return send(object_, "NUMCOLS").asInt(); }
int Table::numPhysCols() const { return send(object_, "NUMPHYSCOLS").asInt(); }
Index Table::getIndex(std::string_view alias) const {
  return Index(sendWith(object_, "GETINDEX", Item::text(alias)));
}
Index Table::primaryKey() const { return Index(send(object_, "PRIMARYKEY")); }
// The table upper-cases the names in the caller's array in place. A non-array or no matching plain
// index gives a NIL Index.
Index Table::findIndex(const Item& names) const {
  return Index(sendWith(object_, "FINDINDEX", names));
}
Table& Table::engage() {
  send(object_, "ENGAGE");
  return *this;
}

bool Table::open() { return send(object_, "OPEN").asLogical(); }
Table& Table::close() {
  send(object_, "CLOSE");
  return *this;
}
int32_t Table::numrecs() { return send(object_, "NUMRECS").asInt(); }
bool Table::isEmpty() { return send(object_, "ISEMPTY").asLogical(); }
bool Table::destroy() { return send(object_, "DESTROY").asLogical(); }
bool Table::lock() { return send(object_, "LOCK").asLogical(); }
bool Table::unlock() { return send(object_, "UNLOCK").asLogical(); }
// The class registers testStruct as protected, so this calls the structure check directly instead
// of sending the message.
bool Table::testStruct() const { return schema::tableMatchesFile(object_); }
bool Table::alter() { return send(object_, "ALTER").asLogical(); }
bool Table::pack() { return send(object_, "PACK").asLogical(); }
Table& Table::grab() {
  send(object_, "GRAB");
  return *this;
}

bool Table::status() const { return send(object_, "STATUS").asLogical(); }
std::string Table::filename() const { return send(object_, "FILENAME").textCopy(); }
std::string Table::path() const { return send(object_, "PATH").textCopy(); }
std::string Table::alias() const { return send(object_, "ALIAS").textCopy(); }
int Table::area() const { return send(object_, "AREA").asInt(); }
int Table::handles() const { return send(object_, "HANDLES").asInt(); }
int Table::niw() const { return send(object_, "NIW").asInt(); }
bool Table::transact() const { return send(object_, "TRANSACT").asLogical(); }
// Sends the variable name itself as the message, so it reaches only what the class answers to.
Item Table::get(std::string_view variable) const { return send(object_, variable); }

// ---- Rule -------------------------------------------------------------------------------------

namespace {

// Item arrays are indexed from 1 to length. An empty array gives an empty vector.
std::vector<std::string> texts(const Item& array) {
  std::vector<std::string> out;
  for (size_t i = 1; i <= array.length(); ++i) out.push_back(array.get(i).textCopy());
  return out;
}

}  // namespace

Rule Rule::declare(const Table& parent, const std::vector<std::string>& foreignKey,
                   const Table& child, std::string_view onUpdate, std::string_view onDelete,
                   const Index& childIndex) {
  Item cls = host::classkit::classObject(schema::ruleClass());
  // The strings are copied because textOrNil takes a std::string. Empty rule words become NIL,
  // which the rule treats as its default. The default childIndex wraps NIL, which lets the rule
  // find the child's index on the foreign key.
  return Rule(sendWith(cls, "NEW", parent.object(), textArray(foreignKey), child.object(),
                       textOrNil(std::string(onUpdate)), textOrNil(std::string(onDelete)),
                       childIndex.object()));
}

// The rule's parent and child are held as table objects and are rewrapped here.
Table Rule::parent() const { return Table(send(object_, "OPRITAB")); }
Table Rule::child() const { return Table(send(object_, "OFORTAB")); }
std::string Rule::onUpdate() const { return send(object_, "CURULE").textCopy(); }
std::string Rule::onDelete() const { return send(object_, "CDRULE").textCopy(); }
// The names come back upper-cased from the rule's arrays, the parent's primary key and the child's
// foreign key, in key order.
std::vector<std::string> Rule::primaryKey() const { return texts(send(object_, "APRIKEY")); }
std::vector<std::string> Rule::foreignKey() const { return texts(send(object_, "AFORKEY")); }

}  // namespace tw
