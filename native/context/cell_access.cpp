// Cell value access: reading a cell (_TWCEL001, the cell method `value`), which synchronises and
// loads its context first and computes virtual columns on demand, and assigning it (_TWCEL002,
// `_value`), which checks every value application code gives a column: auto-increment and
// virtual columns refused, the column's domain asked, the kind checked against the column
// type, NIL taken as null, numbers given the column's width and decimals.  A refused
// assignment is reported to the session and leaves the cell as it was.  The record itself is
// written later by the context's writes.
#include "host/classkit/natives.h"
#include "native/context/context_engine.h"
#include "native/context/layouts.h"
#include "native/context/object_access.h"
#include "native/keys/column_descriptor.h"

namespace tw::context {

using access::var;
using access::varLogical;

namespace {

// Type letters of columns.
constexpr char kCharacter = 'C';
constexpr char kNumeric = 'N';
constexpr char kLogical = 'L';
constexpr char kDate = 'D';
constexpr char kAnyKind = 'V';
constexpr char kVirtual = 'E';

// The context re-synchronised with its parent when that moved, and its record loaded.
void prepare(const Item& context) {
  if (varLogical(context, ctx::lInvalid)) access::sendVoid(context, access::kMsgSynch);
  if (!varLogical(context, ctx::lLoaded)) {
    makeCurrent(context, false);
    loadRecord(context, true);
  }
}

bool isVirtual(const Item& column) {
  std::string_view type = access::varTextView(column, col::type);
  return !type.empty() && type[0] == kVirtual;
}

// _TWCEL001: the cell's value; a virtual column's block is evaluated with the context each time.
void twcel001(host::Frame& f) {
  const Item& self = f.receiver();
  const Item context = var(self, cell::oContext);
  prepare(context);
  const Item column = var(self, cell::oColumn);
  if (isVirtual(column)) {
    f.ret(var(column, col::bExpr).evalWith(context));
    return;
  }
  f.ret(var(self, cell::cellValue));
}

// Whether a value's kind is the one the type letter takes.
bool kindFits(char type, const Item& value) {
  switch (type) {
    case kCharacter: return value.isText();
    case kNumeric: return value.isNumeric();
    case kLogical: return value.isLogical();
    case kDate: return value.isDate();
    case kAnyKind: return true;
    default: return false;
  }
}

// The column's verdict on a value: a logical answer as it stands; a one-element array is a yes
// whose element replaces the value; anything else is a no.
bool domainAccepts(const Item& column, Item& value, const Item& context) {
  Item reply = access::sendInDomain(column, value, context);
  if (reply.isLogical()) return reply.asLogical();
  if (reply.isArray() && reply.length() == 1) {
    value = reply.get(1);
    return true;
  }
  return false;
}

// _TWCEL002 (value): assigns the cell; answers the value as stored, or the value given when the
// assignment is refused.
void twcel002(host::Frame& f) {
  const Item& self = f.receiver();
  Item value = f.item(1);
  f.ret(value);
  const Item context = var(self, cell::oContext);
  prepare(context);
  const Item column = var(self, cell::oColumn);
  const keys::ColumnDescriptor d =
      keys::decodeColumnDescriptor(access::varTextView(column, col::twk_data));
  auto refuse = [&](int code, const Item& args) {
    access::sendError(code, var(column, col::name),
                      var(var(context, ctx::oTable), tbl::filename), args);
  };
  if (d.autoIncrement) return refuse(kErrAutoIncAssign, Item());
  if (d.type == kVirtual) return refuse(kErrVirtualAssign, Item());
  if (!domainAccepts(column, value, context)) return refuse(kErrNotInDomain, access::argArray(value, context));
  f.ret(value);
  if (value.isNil()) {
    if (d.notNull) return refuse(kErrNullColumn, access::argArray(context));
    access::sendVoid(self, access::kMsgSetEmpty);
    access::setLogical(self, cell::cellNull, true);
    return;
  }
  if (!kindFits(d.type, value)) return refuse(kErrTypeMismatch, access::argArray(value, context));
  bool null = false;
  if (d.type == kDate) {
    null = value.asDate() == 0;  // the empty date
  } else if (d.type == kNumeric) {
    value = keys::fixNumber(value, d.width, d.decimals);
    f.ret(value);
  }
  access::setLogical(self, cell::cellNull, null);
  access::setVar(self, cell::cellValue, value);
}

}  // namespace

TW_NATIVE("_TWCEL001", twcel001);
TW_NATIVE("_TWCEL002", twcel002);

}  // namespace tw::context
