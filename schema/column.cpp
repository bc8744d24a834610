// The classes `column` and `vcolumn`: construction with the type-word rules, registration with
// the table, the packed descriptor, and the domain test.
#include "schema/column.h"

#include <string>

#include "host/classkit/natives.h"
#include "native/context/layouts.h"
#include "native/context/object_access.h"
#include "schema/schema_util.h"
#include "session/error_table.h"

namespace tw::schema {
namespace {

using host::Frame;
using host::classkit::Access;
using host::classkit::ClassBuilder;
using host::classkit::ClassHandle;
using host::classkit::sendWith;

constexpr std::string_view kDescriptorNative = "_TWKCOLDAT";

// What a column declaration says, after the defaults and the type rules.
struct ColumnShape {
  std::string type;  // one upper-case letter ("" for an empty type word)
  int width = 0;
  int decimals = 0;
  bool notNull = false;
  bool autoInc = false;
  Item domain;
};

// The type letter of a type word: its first letter, upper case ("Numeric" gives "N").
std::string typeLetter(std::string_view word) { return upper(word.substr(0, 1)); }

// Width and decimals by type; an autoincrement column is numeric, 6 wide unless declared,
// never not-null and without domain.  Answers false for a type letter that is not allowed.
bool applyTypeRules(ColumnShape& s, bool widthGiven) {
  if (s.autoInc) {
    s.type = std::string(1, kTypeNumeric);
    if (!widthGiven) s.width = kAutoIncDefaultWidth;
    s.decimals = 0;
    s.notNull = false;
    s.domain = Item();
    return true;
  }
  switch (s.type.empty() ? '\0' : s.type[0]) {
    case kTypeCharacter:
      s.decimals = 0;
      return true;
    case kTypeNumeric:
      return true;
    case kTypeDate:
      s.width = kDateWidth;
      s.decimals = 0;
      return true;
    case kTypeLogical:
      s.width = kLogicalWidth;
      s.decimals = 0;
      return true;
    case kTypeVariable:
      s.width = 0;
      s.decimals = 0;
      return true;
    case kTypeVirtual:  // only a vcolumn may be virtual
      s.width = 0;
      s.decimals = 0;
      return false;
    default:
      return false;
  }
}

Item textOrEmpty(const Item& v) { return v.isText() ? v : Item::text(""); }

// Stores the descriptor that the natives read instead of sending messages to the column.
void storeDescriptor(const Item& self, const ColumnShape& s, int nPos, bool withAutoInc) {
  Item argv[] = {Item::text(s.type), Item::integer(s.width), Item::integer(s.decimals),
                 Item::logical(s.notNull), Item::integer(nPos), Item::logical(s.autoInc)};
  host::Args args(argv, withAutoInc ? 6 : 5);
  access::setVar(self, col::twk_data, host::callNative(kDescriptorNative, args));
}

// column init (table, name, type word, width, decimals, description, not-null, picture,
// domain, autoincrement, incBy column name).
void columnInit(Frame& f) {
  Item self = f.receiver();
  f.ret(self);
  Item table = f.item(1);
  ColumnShape s;
  s.type = typeLetter(f.text(3));
  s.width = f.i32(4);
  s.decimals = f.i32(5);
  s.notNull = f.logical(7) && !access::varLogical(table, tbl::singleton);
  s.autoInc = f.logical(10);
  s.domain = f.item(9);
  const bool widthGiven = f.item(4).isNumeric() && s.width > 0;
  if (!applyTypeRules(s, widthGiven))
    reportError(err::kInvalidColumnType, Item::text(s.type), access::var(table, tbl::filename));

  access::setVar(self, col::oTable, table);
  access::setText(self, col::name, trimUpper(f.item(2)));
  access::setVar(self, col::desc, textOrEmpty(f.item(6)));
  access::setText(self, col::type, s.type);
  access::setInt(self, col::width, s.width);
  access::setInt(self, col::decs, s.decimals);
  access::setLogical(self, col::notnull, s.notNull);
  access::setVar(self, col::domain, s.domain);
  access::setLogical(self, col::autoinc, s.autoInc);
  access::setVar(self, col::incBy, s.autoInc ? f.item(11) : Item());
  access::setVar(self, col::picture, textOrEmpty(f.item(8)));
  access::setInt(self, col::nPos, 0);
  const int nPos = sendWith(table, "ADDCOLUMN", self).asInt();
  access::setInt(self, col::nPos, nPos);
  storeDescriptor(self, s, nPos, true);
}

// Exact equality of the host's == operator: the same kind and value; texts of the same length
// and bytes; arrays and blocks only when they are the same one.
bool exactlyEqual(const Item& a, const Item& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Item::Type::Nil:
      return true;
    case Item::Type::Character:
      return a.str() == b.str();
    case Item::Type::Numeric:
      return a.asDouble() == b.asDouble();
    case Item::Type::Logical:
      return a.asLogical() == b.asLogical();
    case Item::Type::Date:
      return a.asDate() == b.asDate();
    case Item::Type::Array:
    case Item::Type::Block:
      return a.sameRef(b);
  }
  return false;
}

// inDomain (value, context): true without a domain; a block domain's answer to (value,
// context, nPos) unchanged; for an array domain whether an element equals the value exactly;
// NIL for any other domain.
void columnInDomain(Frame& f) {
  const Item& self = f.receiver();
  Item domain = access::var(self, col::domain);
  const Item& value = f.item(1);
  if (domain.isNil()) {
    f.retLogical(true);
  } else if (domain.isBlock()) {
    f.ret(domain.evalWith(value, f.item(2), access::var(self, col::nPos)));
  } else if (domain.isArray() && !domain.isObject()) {
    bool found = false;
    for (size_t i = 1; i <= domain.length() && !found; ++i) found = exactlyEqual(domain.get(i), value);
    f.retLogical(found);
  } else {
    f.ret(Item());
  }
}

// vcolumn init (table, name, block, description, picture).
void vcolumnInit(Frame& f) {
  Item self = f.receiver();
  f.ret(self);
  Item table = f.item(1);
  ColumnShape s;
  s.type = std::string(1, kTypeVirtual);
  access::setVar(self, col::oTable, table);
  access::setText(self, col::name, trimUpper(f.item(2)));
  access::setVar(self, col::desc, textOrEmpty(f.item(4)));
  access::setText(self, col::type, s.type);
  access::setInt(self, col::width, 0);
  access::setInt(self, col::decs, 0);
  access::setLogical(self, col::notnull, false);
  access::setVar(self, col::domain, Item::block([](host::Args) { return Item::logical(false); }));
  access::setLogical(self, col::autoinc, false);
  access::setVar(self, col::picture, textOrEmpty(f.item(5)));
  access::setVar(self, col::bExpr, f.item(3));
  access::setInt(self, col::nPos, 0);
  const int nPos = sendWith(table, "ADDCOLUMN", self).asInt();
  access::setInt(self, col::nPos, nPos);
  storeDescriptor(self, s, nPos, false);
}

// A virtual column takes no value.
void vcolumnInDomain(Frame& f) { f.retLogical(false); }

void columnClassNative(Frame& f) { f.ret(host::classkit::classObject(columnClass())); }
void vcolumnClassNative(Frame& f) { f.ret(host::classkit::classObject(vcolumnClass())); }
TW_NATIVE("COLUMN", columnClassNative);
TW_NATIVE("VCOLUMN", vcolumnClassNative);

ClassHandle buildColumn() {
  ClassBuilder b("COLUMN", host::classkit::objectClass());
  b.var("twk_data", Access::Protected)
      .var("oTable", Access::Protected)
      .var("name", Access::ReadOnly)
      .var("desc", Access::ReadOnly)
      .var("type", Access::ReadOnly)
      .var("width", Access::ReadOnly)
      .var("decs", Access::ReadOnly)
      .var("nPos", Access::ReadOnly)
      .var("notnull", Access::ReadOnly)
      .var("domain", Access::ReadOnly)
      .var("autoinc", Access::ReadOnly)
      .var("incBy", Access::ReadOnly)
      .var("picture", Access::Exported)
      .var("cargo", Access::Exported);
  b.method("init", columnInit).method("inDomain", columnInDomain);
  return b.build();
}

ClassHandle buildVcolumn() {
  ClassBuilder b("VCOLUMN", columnClass());
  b.var("bExpr", Access::Exported);
  b.method("init", vcolumnInit).method("inDomain", vcolumnInDomain);
  return b.build();
}

}  // namespace

ClassHandle columnClass() {
  static const ClassHandle handle = buildColumn();
  return handle;
}

ClassHandle vcolumnClass() {
  static const ClassHandle handle = buildVcolumn();
  return handle;
}

}  // namespace tw::schema
