#include "host/item/numtext.h"

#include <cmath>
#include <cstdio>

namespace host {

namespace {

// |v| * 10^decimals rounded half away from zero, after nudging by a relative epsilon so that
// values such as 1.005 (stored as 1.00499...) round as their decimal text says.
double roundedScaled(double v, int decimals) {
  double scaled = std::fabs(v) * std::pow(10.0, decimals);
  return std::floor(scaled + 0.5 + scaled * 1e-15);
}

double roundHalfAway(double v, int decimals) {
  return std::copysign(roundedScaled(v, decimals) / std::pow(10.0, decimals), v);
}

}  // namespace

std::string numToText(double value, int width, int decimals) {
  if (decimals < 0) decimals = 0;
  if (!std::isfinite(value)) return std::string(width > 0 ? width : 10, '*');
  double r = roundHalfAway(value, decimals);
  if (r == 0) r = 0;  // no "-0"
  char buf[400];
  int n = std::snprintf(buf, sizeof buf, "%.*f", decimals > 60 ? 60 : decimals, r);
  if (n < 0 || n >= static_cast<int>(sizeof buf)) return std::string(width > 0 ? width : 10, '*');
  if (width <= 0) {
    int intDigits = n - (decimals ? decimals + 1 : 0);
    width = (intDigits > kDefaultNumericWidth ? intDigits : kDefaultNumericWidth) +
            (decimals ? decimals + 1 : 0);
  }
  if (n > width) return std::string(width, '*');
  return std::string(width - n, ' ') + std::string(buf, n);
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
  // With at most 9 decimals and below 10^12 units, numToText()'s division by the scale and
  // printf's rounding give back exactly these digits.
  constexpr double kLimit = 1e12;
  if (!std::isfinite(value) || decimals < 0 || decimals > 9) return false;
  double scaled = roundedScaled(value, decimals);
  if (!(scaled < kLimit)) return false;
  units = static_cast<uint64_t>(scaled);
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
