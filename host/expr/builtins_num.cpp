// Numeric functions of expressions, STR() and VAL() among them.  Results carry the display
// width and decimals that STR() without a width shows.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "host/error/error.h"
#include "host/expr/builtins.h"
#include "host/expr/operators.h"
#include "host/expr/raise.h"
#include "host/item/numtext.h"

namespace host::expr::detail {

namespace {

// BASE subcodes of argument errors, one per function.
enum : int {
  kSubAbs = 1089, kSubInt = 1090, kSubMax = 1092, kSubMin = 1093, kSubRound = 1094,
  kSubLog = 1095, kSubExp = 1096, kSubSqrt = 1097, kSubVal = 1098, kSubStr = 1099,
  kSubMod = 1085,
};

constexpr int kMinValWidth = 3;      // VAL() results are at least 3 columns wide
constexpr int kMaxItemWidth = 255;   // widest display width an item keeps
constexpr int kMaxDecimals = 60;     // most decimals STR() renders

// Rounds half away from zero at `places` decimals (negative: tens, hundreds...), nudged by a
// relative epsilon so that 1.005 (held as 1.00499...) rounds as its text says.
double roundHalfAway(double v, int places) {
  double scale = std::pow(10.0, places);
  double scaled = std::fabs(v) * scale;
  scaled = std::floor(scaled + 0.5 + scaled * 1e-15);
  return std::copysign(scaled / scale, v);
}

bool numeric(Args a, size_t i) { return arg(a, i).isNumeric(); }

// Width and decimals arguments of STR()/STRZERO(), checked; false when not numbers.
bool strShape(Args a, int& width, int& decimals, bool& tooWide) {
  if (!numeric(a, 0) || (given(a, 1) && !numeric(a, 1)) || (given(a, 2) && !numeric(a, 2)))
    return false;
  double w = given(a, 1) ? std::trunc(arg(a, 1).asDouble()) : -1;
  double d = given(a, 2) ? std::trunc(arg(a, 2).asDouble()) : -1;
  tooWide = w > static_cast<double>(kMaxStringLength);
  width = w > 0 && !tooWide ? static_cast<int>(w) : -1;
  decimals = d > 0 ? static_cast<int>(std::min<double>(d, kMaxDecimals)) : (d == 0 ? 0 : -1);
  return true;
}

Item unaryMath(Args a, int subCode, std::string_view name, double (*f)(double)) {
  if (!numeric(a, 0)) return raiseArgError(subCode, name, a);
  return Item::number(f(arg(a, 0).asDouble()), 0, decimals());
}

// MIN()/MAX(): numbers or dates, answered as the chosen item itself (its width kept).
Item pick(Args a, bool wantMax, int subCode, std::string_view name) {
  const Item& x = arg(a, 0);
  const Item& y = arg(a, 1);
  bool ok = (x.isNumeric() && y.isNumeric()) || (x.isDate() && y.isDate());
  if (!ok) return raiseArgError(subCode, name, a);
  bool yWins = wantMax ? y.asDouble() > x.asDouble() : y.asDouble() < x.asDouble();
  return yWins ? y : x;
}

}  // namespace

namespace fn {

Item str(Args a) {
  int width, decs;
  bool tooWide;
  if (!strShape(a, width, decs, tooWide)) return raiseArgError(kSubStr, "STR", a);
  if (tooWide)
    return raiseBase(error::kGenStrOverflow, kSubStringOverflow, "STR", "String overflow", {});
  return Item::text(strOf(arg(a, 0), width, decs));
}

// STR() with the leading blanks turned into zeros; a minus sign goes in front of the zeros.
Item strzero(Args a) {
  int width, decs;
  bool tooWide;
  if (!strShape(a, width, decs, tooWide)) return raiseArgError(kSubStr, "STRZERO", a);
  if (tooWide)
    return raiseBase(error::kGenStrOverflow, kSubStringOverflow, "STRZERO", "String overflow", {});
  std::string s = strOf(arg(a, 0), width, decs);
  size_t minus = s.find('-');
  bool negative = minus != std::string::npos;
  if (negative) s[minus] = ' ';
  for (char& c : s) {
    if (c != ' ') break;
    c = '0';
  }
  if (negative) s[0] = '-';
  return Item::text(s);
}

// VAL(): leading blanks, a sign, digits and decimals; parsing stops at the first other byte.
// The result has as many decimals as the text and is as wide as the text (at least 3).
Item val(Args a) {
  if (!arg(a, 0).isText()) return raiseArgError(kSubVal, "VAL", a);
  std::string_view s = arg(a, 0).str();
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  std::string num;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) num += s[i++];
  int decs = -1;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9') {
      num += c;
      if (decs >= 0) ++decs;
    } else if (c == '.' && decs < 0) {
      num += c;
      decs = 0;
    } else {
      break;
    }
  }
  double v = std::strtod(num.c_str(), nullptr);
  if (decs < 0) decs = 0;
  decs = std::min(decs, kMaxDecimals);
  char digits[2];
  int need = std::snprintf(digits, sizeof digits, "%.*f", decs, v);  // length of the value's text
  int width = std::clamp(std::max(static_cast<int>(std::min<size_t>(s.size(), kMaxItemWidth)), need),
                         kMinValWidth, kMaxItemWidth);
  Item r = numberResult(v, decs);
  r.setWidth(width, decs);
  return r;
}

Item abs(Args a) {
  const Item& v = arg(a, 0);
  if (!v.isNumeric()) return raiseArgError(kSubAbs, "ABS", a);
  if (v.asDouble() >= 0) return v;
  Item r = !v.isDouble() && v.asInt64() > std::numeric_limits<int64_t>::min()
               ? Item::integer(-v.asInt64())
               : Item::number(-v.asDouble(), 0, v.decimals());
  r.setWidth(v.rawWidth(), v.decimals());
  return r;
}

Item int_(Args a) {
  if (!numeric(a, 0)) return raiseArgError(kSubInt, "INT", a);
  if (!arg(a, 0).isDouble()) return Item::integer(arg(a, 0).asInt64());
  return numberResult(std::trunc(arg(a, 0).asDouble()), 0);
}

Item round(Args a) {
  if (!numeric(a, 0) || !numeric(a, 1)) return raiseArgError(kSubRound, "ROUND", a);
  int places = static_cast<int>(std::clamp(arg(a, 1).asDouble(), -20.0, double{kMaxDecimals}));
  double r = roundHalfAway(arg(a, 0).asDouble(), places);
  return numberResult(r, std::max(places, 0));
}

Item min(Args a) { return pick(a, false, kSubMin, "MIN"); }
Item max(Args a) { return pick(a, true, kSubMax, "MAX"); }

// MOD(): the remainder takes the sign of the divisor (unlike %).
Item mod(Args a) {
  if (!numeric(a, 0) || !numeric(a, 1)) return raiseArgError(kSubMod, "MOD", a);
  double x = arg(a, 0).asDouble(), y = arg(a, 1).asDouble();
  if (y == 0) return raiseBase(error::kGenZeroDiv, kSubZeroModulus, "MOD", "Zero divisor", {});
  double r = std::fmod(x, y);
  if (r != 0 && ((r < 0) != (y < 0))) r += y;
  return numberResult(r, std::max(arg(a, 0).decimals(), arg(a, 1).decimals()));
}

Item sqrt(Args a) {
  return unaryMath(a, kSubSqrt, "SQRT", [](double x) { return x > 0 ? std::sqrt(x) : 0.0; });
}
Item exp(Args a) { return unaryMath(a, kSubExp, "EXP", [](double x) { return std::exp(x); }); }
Item log(Args a) { return unaryMath(a, kSubLog, "LOG", [](double x) { return std::log(x); }); }

}  // namespace fn

}  // namespace host::expr::detail
