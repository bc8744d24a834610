/*
 * Implements the value semantics of the binary and unary operators except the lazy ones,
 * dispatched from applyBinary() by BinOp. Each operator tests operand kinds in a fixed order and
 * falls back to raising its argument error, whose Item it returns as the result. Integer-held
 * results stay integers while they fit 32 bits; otherwise they become double-held numbers whose
 * display decimals follow per-operator rules. Comparisons go through orderOf() to a -1/0/1 order
 * that fromOrder() turns into the operator's answer.
 */
#include "host/expr/operators.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "host/error/error.h"
#include "host/expr/expr.h"
#include "host/expr/raise.h"

namespace host::expr::detail {

namespace {

bool fitsInt32(int64_t v) {
  return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

bool bothIntegers(const Item& a, const Item& b) {
  return a.isNumeric() && b.isNumeric() && !a.isDouble() && !b.isDouble();
}

// Example: 2147483647 + 1 leaves the 32-bit range and comes back double-held with 0 decimals.
Item integerOrDouble(int64_t v) {
  return fitsInt32(v) ? Item::integer(v) : Item::number(static_cast<double>(v), 0, 0);
}

// A date moved by a number of days; out-of-range results saturate instead of overflowing.
Item dateShift(const Item& date, double days) {
  // Fractional days are cut toward zero: 2.9 adds 2 and -2.9 subtracts 2. A result not above 0,
  // including NaN, gives date 0.
  double jdn = static_cast<double>(date.asDate()) + std::trunc(days);
  if (!(jdn > 0)) return Item::date(0);
  if (jdn > std::numeric_limits<int32_t>::max()) jdn = std::numeric_limits<int32_t>::max();
  return Item::date(static_cast<int32_t>(jdn));
}

Item textResult(std::string&& s, std::string_view op, const Item& a, const Item& b) {
  if (s.size() > kMaxStringLength)
    return raiseBase(error::kGenStrOverflow, kSubStringOverflow, op, "String overflow", {a, b});
  return Item::text(s);
}

Item plus(const Item& a, const Item& b) {
  if (a.isText() && b.isText()) {
    std::string s;
    s.reserve(a.length() + b.length());
    s.append(a.str()).append(b.str());
    return textResult(std::move(s), "+", a, b);
  }
  // Integer-held operands stay exact. The general numeric case takes the larger display decimals,
  // so 1.5 + 2 gives 3.5 with 1 decimal.
  if (bothIntegers(a, b)) return integerOrDouble(a.asInt64() + b.asInt64());
  if (a.isNumeric() && b.isNumeric())
    return numberResult(a.asDouble() + b.asDouble(), std::max(a.decimals(), b.decimals()));
  // A number may be added to a date on either side, but minus() takes only date - number.
  if (a.isDate() && b.isNumeric()) return dateShift(a, b.asDouble());
  if (a.isNumeric() && b.isDate()) return dateShift(b, a.asDouble());
  return raiseArgError(kSubPlus, "+", {a, b});
}

// "-" on text: the left operand's trailing blanks move to the end of the result.
Item minus(const Item& a, const Item& b) {
  if (a.isText() && b.isText()) {
    std::string_view l = a.str();
    // Example: "ab  " - "cd" gives "abcd  ". An all-blank left text keeps nothing and moves all
    // its blanks to the end.
    size_t keep = l.find_last_not_of(' ');
    keep = keep == std::string_view::npos ? 0 : keep + 1;
    std::string s(l.substr(0, keep));
    s.append(b.str()).append(l.size() - keep, ' ');
    return textResult(std::move(s), "-", a, b);
  }
  if (bothIntegers(a, b)) return integerOrDouble(a.asInt64() - b.asInt64());
  if (a.isNumeric() && b.isNumeric())
    return numberResult(a.asDouble() - b.asDouble(), std::max(a.decimals(), b.decimals()));
  // The difference of two dates is a count of days, returned as an integer.
  if (a.isDate() && b.isDate()) return Item::integer(int64_t{a.asDate()} - b.asDate());
  if (a.isDate() && b.isNumeric()) return dateShift(a, -b.asDouble());
  return raiseArgError(kSubMinus, "-", {a, b});
}

Item multiply(const Item& a, const Item& b) {
  if (!a.isNumeric() || !b.isNumeric()) return raiseArgError(kSubMultiply, "*", {a, b});
  if (bothIntegers(a, b)) {
    int64_t r;
    // On 64-bit overflow the product falls through to the double path. Display decimals add up, so
    // 1.5 * 2.25 keeps 3.
    if (!__builtin_mul_overflow(a.asInt64(), b.asInt64(), &r)) return integerOrDouble(r);
  }
  return numberResult(a.asDouble() * b.asDouble(), a.decimals() + b.decimals());
}

Item divide(const Item& a, const Item& b) {
  if (!a.isNumeric() || !b.isNumeric()) return raiseArgError(kSubDivide, "/", {a, b});
  if (b.asDouble() == 0)
    return raiseBase(error::kGenZeroDiv, kSubZeroDivide, "/", "Zero divisor", {a, b});
  // Display decimals come from decimals(), not from the operands. The zero divisor is tested as a
  // double, so integer 0 and 0.0 both raise.
  return Item::number(a.asDouble() / b.asDouble(), 0, decimals());
}

// The sign of the result follows the dividend, as C's fmod does.
Item modulus(const Item& a, const Item& b) {
  if (!a.isNumeric() || !b.isNumeric()) return raiseArgError(kSubModulus, "%", {a, b});
  if (b.asDouble() == 0)
    return raiseBase(error::kGenZeroDiv, kSubZeroModulus, "%", "Zero divisor", {a, b});
  // INT64_MIN % -1 overflows in C++, so that dividend takes the fmod path. Example: -7 % 3 gives
  // -1 and 7 % -3 gives 1.
  if (bothIntegers(a, b) && !(a.asInt64() == std::numeric_limits<int64_t>::min()))
    return integerOrDouble(a.asInt64() % b.asInt64());
  return numberResult(std::fmod(a.asDouble(), b.asDouble()), std::max(a.decimals(), b.decimals()));
}

Item power(const Item& a, const Item& b) {
  if (!a.isNumeric() || !b.isNumeric()) return raiseArgError(kSubPower, "**", {a, b});
  return Item::number(std::pow(a.asDouble(), b.asDouble()), 0, decimals());
}

int compareNumbers(double x, double y) { return x < y ? -1 : (x > y ? 1 : 0); }

bool isOrdering(BinOp op) {
  return op == BinOp::Less || op == BinOp::LessEqual || op == BinOp::Greater ||
         op == BinOp::GreaterEqual;
}

struct CompareInfo {
  int subCode;
  std::string_view symbol;
};

CompareInfo compareInfo(BinOp op) {
  switch (op) {
    case BinOp::Equal: return {kSubEqual, "="};
    case BinOp::ExactEqual: return {kSubExactEqual, "=="};
    case BinOp::NotEqual: return {kSubNotEqual, "<>"};
    case BinOp::Less: return {kSubLess, "<"};
    case BinOp::LessEqual: return {kSubLessEqual, "<="};
    case BinOp::Greater: return {kSubGreater, ">"};
    // Only GreaterEqual reaches the default, since applyBinary sends Contains and the arithmetic
    // operators elsewhere.
    default: return {kSubGreaterEqual, ">="};
  }
}

bool fromOrder(BinOp op, int c) {
  switch (op) {
    case BinOp::Equal: case BinOp::ExactEqual: return c == 0;
    case BinOp::NotEqual: return c != 0;
    case BinOp::Less: return c < 0;
    case BinOp::LessEqual: return c <= 0;
    case BinOp::Greater: return c > 0;
    default: return c >= 0;
  }
}

// Comparison of two items of one comparable kind; false in `ok` for kinds it cannot order.
int orderOf(BinOp op, const Item& a, const Item& b, bool& ok) {
  ok = true;
  if (a.isText() && b.isText()) {
    // == on texts compares every byte, trailing blanks included, and answers only equal or not.
    if (op == BinOp::ExactEqual) return a.str() == b.str() ? 0 : 1;
    return compareText(a.str(), b.str(), exact());
  }
  if (a.isNumeric() && b.isNumeric()) return compareNumbers(a.asDouble(), b.asDouble());
  if (a.isDate() && b.isDate()) return compareNumbers(a.asDate(), b.asDate());
  // .F. orders before .T..
  if (a.isLogical() && b.isLogical()) return int(a.asLogical()) - int(b.asLogical());
  ok = false;
  return 0;
}

Item compare(BinOp op, const Item& a, const Item& b) {
  bool ok;
  int c = orderOf(op, a, b, ok);
  if (ok) return Item::logical(fromOrder(op, c));
  // Only equality operators get the fallbacks below. Example: NIL = NIL is .T., NIL = 1 is .F. and
  // NIL <> 1 is .T., while NIL < 1 raises.
  if (!isOrdering(op)) {
    // Equality with NIL, and identity of arrays and blocks with ==, are defined for any kinds.
    if (a.isNil() || b.isNil()) return Item::logical(fromOrder(op, a.isNil() && b.isNil() ? 0 : 1));
    // Two arrays or two blocks are == only when they are the same reference; = on them raises.
    if (op == BinOp::ExactEqual && a.type() == b.type() && (a.isArray() || a.isBlock()))
      return Item::logical(a.sameRef(b));
  }
  CompareInfo info = compareInfo(op);
  return raiseArgError(info.subCode, info.symbol, {a, b});
}

Item contains(const Item& a, const Item& b) {
  if (!a.isText() || !b.isText()) return raiseArgError(kSubContains, "$", {a, b});
  // a $ b asks whether a occurs in b, and an empty left text is never contained.
  if (a.length() == 0) return Item::logical(false);
  return Item::logical(b.str().find(a.str()) != std::string_view::npos);
}

}  // namespace

Item numberResult(double value, int decimals) {
  // Example: 3.0 with 0 decimals becomes integer 3, while 2.5, or 3.0 with 1 decimal, stays
  // double-held.
  if (decimals == 0 && std::nearbyint(value) == value && value >= std::numeric_limits<int32_t>::min() &&
      value <= std::numeric_limits<int32_t>::max())
    return Item::integer(static_cast<int64_t>(value));
  return Item::number(value, 0, decimals);
}

int compareText(std::string_view a, std::string_view b, bool exactOn) {
  if (exactOn) {
    // Trailing blanks do not count: the shorter text is compared as if padded with blanks.
    size_t n = std::max(a.size(), b.size());
    // Example: "ab" and "ab  " compare equal here.
    for (size_t i = 0; i < n; ++i) {
      unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : ' ';
      unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : ' ';
      if (x != y) return x < y ? -1 : 1;
    }
    return 0;
  }
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  // With the prefix rule, "abc" against "ab" answers 0 but "ab" against "abc" answers -1.
  return a.size() >= b.size() ? 0 : -1;
}

Item applyBinary(BinOp op, const Item& a, const Item& b) {
  switch (op) {
    case BinOp::Plus: return plus(a, b);
    case BinOp::Minus: return minus(a, b);
    case BinOp::Multiply: return multiply(a, b);
    case BinOp::Divide: return divide(a, b);
    case BinOp::Modulus: return modulus(a, b);
    case BinOp::Power: return power(a, b);
    case BinOp::Contains: return contains(a, b);
    default: return compare(op, a, b);
  }
}

Item negate(const Item& a) {
  if (!a.isNumeric()) return raiseArgError(kSubNegate, "-", {a});
  Item r = a;
  // Negating INT64_MIN overflows, so it goes through the double branch.
  if (!a.isDouble() && a.asInt64() != std::numeric_limits<int64_t>::min()) {
    r = integerOrDouble(-a.asInt64());
  } else {
    r = Item::number(-a.asDouble(), 0, a.decimals());
  }
  // The result keeps the operand's width and decimals, so -x displays like x.
  r.setWidth(a.rawWidth(), a.decimals());
  return r;
}

Item logicalNot(const Item& a) {
  if (!a.isLogical()) return raiseArgError(kSubNot, ".NOT.", {a});
  return Item::logical(!a.asLogical());
}

}  // namespace host::expr::detail
