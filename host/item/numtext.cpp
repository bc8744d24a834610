#include "host/item/numtext.h"

#include <cmath>
#include <cstdio>

namespace host {

namespace {

__extension__ typedef unsigned __int128 Wide;  // a GCC and Clang type

// Decimals up to this many take the 128-bit path: the 53-bit mantissa times 10^22 (< 2^74)
// stays below 2^127.
constexpr int kWideDecimals = 22;
// |v| * 10^decimals below this (about 2^126) fits the 128-bit path with room to round.
constexpr double kWideLimit = 8e37;
// At most this many decimals are written; more count as this many.
constexpr int kMaxDecimals = 60;
// printf's fixed notation of a double with this many decimals is its exact value: a double's
// binary fraction ends within 1074 binary places, which need at most as many decimal places.
constexpr int kExactDecimals = 1074;
// STR() of a value that is not finite, without a width.
constexpr int kNonFiniteWidth = 10;

Wide powerOfTen(int n) {
  Wide p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

std::string digitsOf(Wide n) {
  char buf[48];
  int i = sizeof buf;
  do {
    buf[--i] = static_cast<char>('0' + static_cast<int>(n % 10));
    n /= 10;
  } while (n != 0);
  return std::string(buf + i, sizeof buf - static_cast<size_t>(i));
}

// Adds one to a string of decimal digits.
void incrementDigits(std::string& d) {
  for (size_t i = d.size(); i-- > 0;) {
    if (d[i] != '9') {
      ++d[i];
      return;
    }
    d[i] = '0';
  }
  d.insert(d.begin(), '1');
}

// |v| * 10^decimals rounded half away from zero, the exact decimal value of the double
// deciding, in 128-bit arithmetic: false when the result might not fit (more than
// kWideDecimals decimals, or |v| * 10^decimals near 2^127).  REQUIRES: v finite.
bool roundedWide(double v, int decimals, Wide& units) {
  v = std::fabs(v);
  if (decimals < 0 || decimals > kWideDecimals) return false;
  const Wide scale = powerOfTen(decimals);
  if (!(v * static_cast<double>(scale) < kWideLimit)) return false;
  if (v == 0) {
    units = 0;
    return true;
  }
  int exponent = 0;
  const double fraction = std::frexp(v, &exponent);  // v = fraction * 2^exponent
  const auto mantissa = static_cast<uint64_t>(std::ldexp(fraction, 53));
  const int shift = 53 - exponent;  // v = mantissa / 2^shift
  if (shift <= 0) {  // a whole number
    units = (Wide{mantissa} << -shift) * scale;
    return true;
  }
  const Wide scaled = Wide{mantissa} * scale;  // v * 10^decimals * 2^shift, below 2^127
  if (shift >= 128) {  // v * 10^decimals below one half
    units = 0;
    return true;
  }
  const Wide whole = scaled >> shift;
  const Wide rest = scaled - (whole << shift);
  units = whole + (rest >= (Wide{1} << (shift - 1)) ? 1 : 0);  // half or more: away from zero
  return true;
}

// The digits of |v| * 10^decimals rounded as roundedWide() rounds (no sign, no point, at least
// one digit), for any finite v.  REQUIRES: 0 <= decimals <= kMaxDecimals.
std::string roundedDigits(double v, int decimals) {
  Wide units = 0;
  if (roundedWide(v, decimals, units)) return digitsOf(units);
  v = std::fabs(v);
  // The exact expansion, cut after the decimals and rounded on the next digit (whole numbers
  // come out exact too, with zeros after the point).
  std::string exact(kExactDecimals + 320, '\0');
  int n = std::snprintf(exact.data(), exact.size(), "%.*f", kExactDecimals, v);
  exact.resize(static_cast<size_t>(n));
  const size_t point = exact.find('.');
  std::string digits = exact.substr(0, point) + exact.substr(point + 1, static_cast<size_t>(decimals));
  if (exact[point + 1 + static_cast<size_t>(decimals)] >= '5') incrementDigits(digits);
  return digits;
}

}  // namespace

std::string numToText(double value, int width, int decimals) {
  if (decimals < 0) decimals = 0;
  if (decimals > kMaxDecimals) decimals = kMaxDecimals;
  if (!std::isfinite(value)) return std::string(width > 0 ? width : kNonFiniteWidth, '*');
  std::string digits = roundedDigits(value, decimals);
  const size_t d = static_cast<size_t>(decimals);
  if (digits.size() <= d) digits.insert(0, d + 1 - digits.size(), '0');  // "0.05", not ".05"
  const bool negative = value < 0 && digits.find_first_not_of('0') != std::string::npos;
  std::string text = (negative ? "-" : "") + digits.substr(0, digits.size() - d);
  if (decimals > 0) text += "." + digits.substr(digits.size() - d);
  const int n = static_cast<int>(text.size());
  if (width <= 0) {
    int intDigits = n - (decimals ? decimals + 1 : 0);
    width = (intDigits > kDefaultNumericWidth ? intDigits : kDefaultNumericWidth) +
            (decimals ? decimals + 1 : 0);
  }
  if (n > width) return std::string(width, '*');
  return std::string(width - n, ' ') + text;
}

std::string numToText(int64_t value, int width, int decimals) {
  if (decimals > 0) return numToText(static_cast<double>(value), width, decimals);
  char buf[32];
  int n = std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(value));
  if (width <= 0) width = n > kDefaultNumericWidth ? n : kDefaultNumericWidth;
  if (n > width) return std::string(width, '*');
  return std::string(width - n, ' ') + std::string(buf, n);
}

bool roundedUnits(double value, int decimals, uint64_t& units) {
  constexpr Wide kLimit = 1000000000000;  // 10^12 units: the callers' digit buffers
  Wide wide = 0;
  if (!std::isfinite(value) || decimals > 9 || !roundedWide(value, decimals, wide) || wide >= kLimit)
    return false;
  units = static_cast<uint64_t>(wide);
  return true;
}

std::string strOf(const Item& number, int width, int decimals) {
  if (!number.isNumeric()) return {};
  if (width <= 0) {
    // Neither given: the item's own width and decimals.
    if (number.isDouble()) return numToText(number.asDouble(), number.rawWidth(), number.decimals());
    return numToText(number.asInt64(), number.rawWidth(), number.decimals());
  }
  if (decimals < 0) decimals = 0;
  if (number.isDouble()) return numToText(number.asDouble(), width, decimals);
  return numToText(number.asInt64(), width, decimals);
}

}  // namespace host
