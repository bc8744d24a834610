// The class `baseIndex`: the index definition, its key expression, keys from column values and
// the first live record of a key.  What depends on the file format is ntx_index.cpp's.
#include "schema/index.h"

#include <string>

#include "host/classkit/natives.h"
#include "host/expr/expr.h"
#include "host/rdd/work_area.h"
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
using host::classkit::send;
using host::classkit::sendWith;

constexpr std::string_view kPrimaryAlias = "PRIMARY";
constexpr std::string_view kDefaultAliasStem = "INDEX";  // followed by the order number
constexpr std::string_view kFormatNative = "_TWIDX001";

// ---- init ---------------------------------------------------------------------------------

std::string withoutBlanks(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != ' ') out += c;
  return out;
}

// The expression compiled as passed; NIL when it does not compile (building the index then
// reports the driver's error).
Item compileOrNil(std::string_view text) {
  try {
    return host::expr::compile(text);
  } catch (const host::expr::CompileError&) {
    return Item();
  }
}

// One logical per key column: the given flags, false where none is given.
Item orderFlags(const Item& given, size_t columns) {
  Item flags = Item::array(columns);
  for (size_t i = 1; i <= columns; ++i) flags.put(i, Item::logical(given.get(i).asLogical()));
  return flags;
}

// Upper-cases the caller's column names in place and answers their column numbers; an unknown
// name is reported by the table (error 907) and gets 0.
Item columnPositions(const Item& table, const Item& names) {
  Item positions = Item::array(names.length());
  for (size_t i = 1; i <= names.length(); ++i) {
    names.put(i, Item::text(trimUpper(names.get(i))));
    positions.put(i, Item::integer(sendWith(table, "COLPOS", names.get(i)).asInt()));
  }
  return positions;
}

// The progress block and interval that the index's class holds for new indexes.
void copyClassSettings(const Item& index) {
  Item cls = host::classkit::classObject(index.classHandle());
  access::setVar(index, idx::bEval, cls.get(idxclass::bEval));
  access::setVar(index, idx::nEvery, cls.get(idxclass::nEvery));
}

// init (table, name, column names, order flags, case-sensitive, primary, unique, expression).
void init(Frame& f) {
  Item self = f.receiver();
  f.ret(self);
  Item table = f.item(1);
  Item name = f.item(2);
  Item columns = f.item(3);
  const bool primary = f.logical(6);
  const Item& expression = f.item(8);
  Item fileName = access::var(table, tbl::filename);

  const bool hasColumns = columns.isArray() && columns.length() > 0;
  const bool hasExpression = expression.isText() && !trim(expression.str()).empty();
  bool isExpr = false;
  if (hasColumns && hasExpression) {
    reportError(err::kMixedIndex, fileName, name);
  } else if (hasExpression) {
    // Reported, and the steps go on: the index stays the primary key (named PRIMARY when
    // unnamed, unique, recorded by the table).
    if (primary) reportError(err::kExprPrimaryKey, fileName, name);
    columns = Item::array(0);
    access::setText(self, idx::cExpr, withoutBlanks(upper(expression.str())));
    access::setVar(self, idx::bExpr, compileOrNil(expression.str()));
    isExpr = true;
  }
  if (!columns.isArray()) columns = Item::array(0);
  access::setLogical(self, idx::isExpr, isExpr);

  Item positions = columnPositions(table, columns);
  Item names = Item::array(0);
  for (size_t i = 1; i <= columns.length(); ++i) names.append(columns.get(i));
  access::setVar(self, idx::oTable, table);
  access::setVar(self, idx::aColumns, names);
  access::setVar(self, idx::aColPos, positions);
  access::setVar(self, idx::aOrder, orderFlags(f.item(4), names.length()));
  access::setLogical(self, idx::lCaseSens, f.logical(5));
  access::setLogical(self, idx::lUnique, f.logical(7) || primary);
  copyClassSettings(self);

  const int nOrd = sendWith(table, "ADDINDEX", self, Item::logical(primary)).asInt();
  access::setInt(self, idx::nOrd, nOrd);
  std::string alias = trimUpper(name);
  if (alias.empty())
    alias = primary ? std::string(kPrimaryAlias) : std::string(kDefaultAliasStem) + std::to_string(nOrd);
  access::setText(self, idx::alias, alias);
}

// ---- the key expression --------------------------------------------------------------------

// The piece of one key column; "" for a type that cannot be indexed.
std::string keyPiece(const Item& column, bool caseSensitive, bool signedNumbers) {
  const std::string name = access::varText(column, col::name);
  const std::string type = access::varText(column, col::type);
  switch (type.empty() ? '\0' : type[0]) {
    case 'C':
      return caseSensitive ? name : "UPPER(" + name + ")";
    case 'D':
      return "DTOS(" + name + ")";
    case 'L':
      return "IF(" + name + ",'T','F')";
    case 'N':
      return std::string(signedNumbers ? "TWIDXSTR(" : "STR(") + name + "," +
             std::to_string(access::varInt(column, col::width)) + "," +
             std::to_string(access::varInt(column, col::decs)) + ")";
    default:
      return "";
  }
}

// expression (alternative form): the key expression text.
void expression(Frame& f) { f.retText(indexExpression(f.receiver(), f.logical(1))); }

// key: the expression of an expression index, else the key column names.
void key(Frame& f) {
  const Item& self = f.receiver();
  f.ret(access::varLogical(self, idx::isExpr) ? access::var(self, idx::cExpr)
                                              : access::var(self, idx::aColumns));
}

// incformat (values): the key of the values with its last byte one higher (no carry), the
// first key beyond every key that begins with them.
void incformat(Frame& f) {
  std::string k = sendWith(f.receiver(), "FORMAT", f.item(1)).textCopy();
  if (!k.empty()) k.back() = static_cast<char>(static_cast<unsigned char>(k.back()) + 1);
  f.retText(k);
}

// where (values): the record number of the first live record whose key begins with the
// values' key, 0 when none.  Opens the table when it is closed; the work area's order and
// record are restored.
void where(Frame& f) {
  const Item& self = f.receiver();
  f.retInt(0);
  Item table = access::var(self, idx::oTable);
  if (!access::varLogical(table, tbl::status)) send(table, "OPEN");
  host::rdd::WorkArea* area = workAreaOf(table);
  if (!area) return;
  Item k = sendWith(self, "FORMAT", f.item(1));
  uint32_t found = 0;
  {
    FilterSuspended unfiltered(*area);  // a context's filter does not hide the key's record
    SavedPosition saved(*area);
    area->setOrder(access::varInt(self, idx::nOrd));
    if (area->seek(access::liveKey(k), false)) found = area->recNo();
  }
  f.retInt(found);
}

void baseIndexClassNative(Frame& f) { f.ret(host::classkit::classObject(baseIndexClass())); }
TW_NATIVE("BASEINDEX", baseIndexClassNative);

ClassHandle buildBaseIndex() {
  ClassBuilder b("BASEINDEX", host::classkit::objectClass());
  b.var("oTable", Access::ReadOnly)
      .var("alias", Access::ReadOnly)
      .var("nOrd", Access::ReadOnly)
      .var("aColumns", Access::ReadOnly)
      .var("aColPos", Access::ReadOnly)
      .var("aOrder", Access::ReadOnly)
      .var("lCaseSens", Access::ReadOnly)
      .var("lUnique", Access::ReadOnly)
      .var("cExpr", Access::ReadOnly)
      .var("bExpr", Access::ReadOnly)
      .var("cFor", Access::Exported)
      .var("bFor", Access::Exported)
      .var("bEval", Access::Exported)
      .var("nEvery", Access::Exported)
      .var("isExpr", Access::ReadOnly);
  b.classVar("bEval").classVar("nEvery");
  b.method("init", init)
      .method("expression", expression, Access::Protected)
      .method("key", key)
      .native("format", kFormatNative)
      .method("incformat", incformat)
      .method("where", where);
  return b.build();
}

}  // namespace

ClassHandle baseIndexClass() {
  static const ClassHandle handle = buildBaseIndex();
  return handle;
}

std::string indexExpression(const Item& index, bool alternative) {
  std::string out(alternative ? kLiveKeyPrefixAlt : kLiveKeyPrefix);
  if (access::varLogical(index, idx::isExpr)) return out + access::varText(index, idx::cExpr);
  Item table = access::var(index, idx::oTable);
  Item columns = access::var(table, tbl::aColumns);
  Item positions = access::var(index, idx::aColPos);
  Item descending = access::var(index, idx::aOrder);
  const bool caseSensitive = access::varLogical(index, idx::lCaseSens);
  const bool signedNumbers = dbFlag("SPECIALNEG");
  bool first = true;
  for (size_t i = 1; i <= positions.length(); ++i) {
    Item column = columns.get(static_cast<size_t>(positions.get(i).asInt()));
    if (!column.isObject()) continue;  // an unknown column, reported when declared
    std::string piece = keyPiece(column, caseSensitive, signedNumbers);
    if (piece.empty()) {
      reportError(err::kIllegalIndexType, access::var(table, tbl::filename), Item(),
                  Item::arrayOf({index}));
      continue;
    }
    if (descending.get(i).asLogical()) piece = "DESCEND(" + piece + ")";
    if (!first) out += '+';
    out += piece;
    first = false;
  }
  return out;
}

}  // namespace tw::schema
