// The table of built-in functions, argument helpers, and the functions about items in general
// (EMPTY, TYPE, VALTYPE, DESCEND, EVAL).
#include "host/expr/builtins.h"

#include <algorithm>
#include <array>

#include "host/expr/raise.h"

namespace host::expr::detail {

namespace {

// Subcode that TYPE() raises when its argument is not text.
constexpr int kSubType = 1121;          // TYPE() of something that is not text
// A later date gives a smaller number, which reverses date order. For example, day number 2451545
// becomes 5231808 - 2451545 = 2780263, and the empty date (0) becomes 5231808 itself.
constexpr int32_t kDescendDateBase = 5231808;  // DESCEND(date) = this number - the day number

// Sorted by name for the binary search in findBuiltin().
constexpr Builtin kBuiltins[] = {
    {"ABS", 1, 1, fn::abs},         {"ALLTRIM", 1, 1, fn::alltrim}, {"ASC", 1, 1, fn::asc},
    {"AT", 2, 2, fn::at},           {"CDOW", 1, 1, fn::cdow},       {"CHR", 1, 1, fn::chr},
    {"CMONTH", 1, 1, fn::cmonth},   {"CTOD", 1, 1, fn::ctod},       {"DATE", 0, 0, fn::date},
    {"DAY", 1, 1, fn::day},         {"DESCEND", 1, 1, fn::descend}, {"DOW", 1, 1, fn::dow},
    {"DTOC", 1, 1, fn::dtoc},       {"DTOS", 1, 1, fn::dtos},       {"EMPTY", 1, 1, fn::empty},
    {"EVAL", 1, -1, fn::eval},      {"EXP", 1, 1, fn::exp},         {"INT", 1, 1, fn::int_},
    {"ISALPHA", 1, 1, fn::isalpha}, {"ISDIGIT", 1, 1, fn::isdigit}, {"ISLOWER", 1, 1, fn::islower},
    {"ISUPPER", 1, 1, fn::isupper}, {"LEFT", 2, 2, fn::left},       {"LEN", 1, 1, fn::len},
    {"LOG", 1, 1, fn::log},         {"LOWER", 1, 1, fn::lower},     {"LTRIM", 1, 1, fn::ltrim},
    {"MAX", 2, 2, fn::max},         {"MIN", 2, 2, fn::min},         {"MOD", 2, 2, fn::mod},
    {"MONTH", 1, 1, fn::month},     {"PADC", 2, 3, fn::padc},       {"PADL", 2, 3, fn::padl},
    {"PADR", 2, 3, fn::padr},       {"RAT", 2, 2, fn::rat},         {"REPLICATE", 2, 2, fn::replicate},
    {"RIGHT", 2, 2, fn::right},     {"ROUND", 2, 2, fn::round},     {"RTRIM", 1, 1, fn::trim},
    {"SPACE", 1, 1, fn::space},     {"SQRT", 1, 1, fn::sqrt},       {"STOD", 1, 1, fn::stod},
    {"STR", 1, 3, fn::str},         {"STRTRAN", 2, 5, fn::strtran}, {"STRZERO", 1, 3, fn::strzero},
    {"STUFF", 4, 4, fn::stuff},     {"SUBSTR", 2, 3, fn::substr},   {"TRANSFORM", 2, 2, fn::transform},
    {"TRIM", 1, 1, fn::trim},       {"TYPE", 1, 1, fn::type},       {"UPPER", 1, 1, fn::upper},
    {"VAL", 1, 1, fn::val},         {"VALTYPE", 1, 1, fn::valtype}, {"YEAR", 1, 1, fn::year},
};

// Checked at compile time: an entry added out of order fails the build instead of being silently
// missed by the binary search. Names compare bytewise, so the order is ASCII order.
static_assert(std::is_sorted(std::begin(kBuiltins), std::end(kBuiltins),
                             [](const Builtin& x, const Builtin& y) { return x.name < y.name; }),
              "findBuiltin() searches the table by name");

// Searched linearly, so this list need not be sorted; these names never reach the builtin table
// lookup.
constexpr std::string_view kSpecialForms[] = {"DELETED", "IF", "IIF", "RECNO"};

// Only space, tab, CR and LF count as blank. all_of is true for an empty range, so EMPTY("") is
// true.
bool blankText(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

}  // namespace

// lower_bound gives the first entry not less than name, which may be a neighbour rather than a
// match. For "DATES" it lands on "DAY", so the equality test is needed to answer nullptr. The
// match is case-sensitive, so the caller must pass upper case.
const Builtin* findBuiltin(std::string_view name) {
  auto it = std::lower_bound(std::begin(kBuiltins), std::end(kBuiltins), name,
                             [](const Builtin& b, std::string_view n) { return b.name < n; });
  return it != std::end(kBuiltins) && it->name == name ? &*it : nullptr;
}

bool isSpecialForm(std::string_view name) {
  return std::find(std::begin(kSpecialForms), std::end(kSpecialForms), name) !=
         std::end(kSpecialForms);
}

// An absent argument yields a reference to one static NIL, so callers can test its type without
// checking the count. The reference stays valid after the call.
const Item& arg(Args a, size_t i) {
  static const Item kNil;
  return i < a.size() ? a[i] : kNil;
}

// An explicit NIL counts as not given, so f(x, NIL) behaves like f(x).
bool given(Args a, size_t i) { return i < a.size() && !a[i].isNil(); }

namespace fn {

// Numbers compare as doubles, so any zero value is empty; date 0 is the empty date. A block is
// never empty.
Item empty(Args a) {
  const Item& v = arg(a, 0);
  switch (v.type()) {
    case Item::Type::Nil: return Item::logical(true);
    case Item::Type::Character: return Item::logical(blankText(v.str()));
    case Item::Type::Numeric: return Item::logical(v.asDouble() == 0);
    case Item::Type::Logical: return Item::logical(!v.asLogical());
    case Item::Type::Date: return Item::logical(v.asDate() == 0);
    case Item::Type::Array: return Item::logical(v.length() == 0);
    case Item::Type::Block: return Item::logical(false);
  }
  // Reached only for a type the switch does not list; such a value is treated as not empty.
  return Item::logical(false);
}

Item type(Args a) {
  // The error block's answer (for example, a substitute) is returned as TYPE()'s result.
  if (!arg(a, 0).isText()) return raiseArgError(kSubType, "TYPE", a);
  return Item::text(typeOf(arg(a, 0).str()));
}

Item valtype(Args a) {
  // valType() gives a single letter, which is wrapped as one-byte text.
  char c = arg(a, 0).valType();
  return Item::text(std::string_view(&c, 1));
}

// DESCEND(): a value whose order is the reverse of the argument's.  Text: each byte b other
// than 0 becomes 256 - b; numbers and logicals are negated; a date becomes a number.
Item descend(Args a) {
  // For text, 'A' (65) becomes 191. A zero byte stays 0, since 256 - 0 does not fit in a byte.
  // NIL, arrays and blocks answer NIL without raising an error.
  const Item& v = arg(a, 0);
  switch (v.type()) {
    case Item::Type::Character: {
      std::string s = v.textCopy();
      for (char& c : s) {
        unsigned char b = static_cast<unsigned char>(c);
        if (b != 0) c = static_cast<char>(256 - b);
      }
      return Item::text(s);
    }
    case Item::Type::Numeric: return negate(v);
    case Item::Type::Logical: return Item::logical(!v.asLogical());
    case Item::Type::Date: return Item::integer(kDescendDateBase - int64_t{v.asDate()});
    default: return Item();
  }
}

// Arguments after the block become the block's parameters; with only the block, it is evaluated
// with an empty list.
Item eval(Args a) { return evalBlock(arg(a, 0), a.size() > 1 ? a.subspan(1) : Args()); }

}  // namespace fn

}  // namespace host::expr::detail
