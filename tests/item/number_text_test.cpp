// Number text against exact decimal arithmetic: a double is mantissa x 2^exponent, whose
// decimal expansion this test computes digit by digit with a small decimal big number, rounds
// half away from zero on the first dropped digit and justifies as STR() does.  The formatter
// must agree on every value, width and decimal count of a table of hard cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "host/item/numtext.h"

namespace {

// A non-negative decimal number as its digits, most significant first.
using Digits = std::vector<int>;

void multiplyBy(Digits& d, int factor) {
  int carry = 0;
  for (size_t i = d.size(); i-- > 0;) {
    int v = d[i] * factor + carry;
    d[i] = v % 10;
    carry = v / 10;
  }
  while (carry) {
    d.insert(d.begin(), carry % 10);
    carry /= 10;
  }
}

// The exact decimal value of |v|: its integer digits and its fraction digits.
void exactDecimal(double v, std::string& whole, std::string& fraction) {
  v = std::fabs(v);
  int exp = 0;
  double f = std::frexp(v, &exp);
  auto mantissa = static_cast<uint64_t>(std::ldexp(f, 53));
  int e = exp - 53;  // v = mantissa * 2^e
  Digits d;
  for (char c : std::to_string(mantissa)) d.push_back(c - '0');
  size_t fractionDigits = 0;
  if (e >= 0) {
    for (int i = 0; i < e; ++i) multiplyBy(d, 2);
  } else {
    // mantissa / 2^k = mantissa * 5^k / 10^k
    for (int i = 0; i < -e; ++i) multiplyBy(d, 5);
    fractionDigits = static_cast<size_t>(-e);
  }
  while (d.size() <= fractionDigits) d.insert(d.begin(), 0);
  whole.clear();
  fraction.clear();
  for (size_t i = 0; i < d.size(); ++i)
    (i < d.size() - fractionDigits ? whole : fraction).push_back(char('0' + d[i]));
  size_t nz = whole.find_first_not_of('0');
  whole = nz == std::string::npos ? "0" : whole.substr(nz);
}

// STR(v, width, decimals) computed from the exact value of v (whole and fraction digits).
std::string oracle(double v, const std::string& whole, std::string fraction, int width,
                   int decimals) {
  fraction.resize(static_cast<size_t>(decimals) + 1, '0');  // one digit beyond, for rounding
  bool up = fraction.back() >= '5';
  fraction.pop_back();
  std::string digits = whole + fraction;
  if (up) {
    size_t i = digits.size();
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    if (i == 0) digits.insert(digits.begin(), '1');
    else ++digits[i - 1];
  }
  bool zero = digits.find_first_not_of('0') == std::string::npos;
  std::string text = (v < 0 && !zero ? "-" : "") + digits.substr(0, digits.size() - size_t(decimals));
  if (decimals > 0) text += "." + digits.substr(digits.size() - size_t(decimals));
  if (text.size() > size_t(width)) return std::string(size_t(width), '*');
  return std::string(size_t(width) - text.size(), ' ') + text;
}

std::vector<double> hardValues() {
  std::vector<double> v = {0.0, 0.5, 1.5, 2.5, 0.125, 0.375, 1.005, 2.675, 1.15, 0.29, 0.0049,
                           123.455, 99999.995, 1.0000000000000002, 0.9999999999999999,
                           4503599627370495.5,  // 2^52 - 1/2: the last half a double holds
                           9007199254740991.0,  // 2^53 - 1: the largest integer without a gap
                           9007199254740992.0, 9007199254740994.0, 500000000000000.0,
                           999999999999999.0, 999999999999999.5, 99999999999999.99,
                           1e13 + 0.0001, 12345678.9012345, std::numeric_limits<double>::min(),
                           std::numeric_limits<double>::denorm_min(), 1.7976931348623157e308};
  for (int p = -12; p <= 22; ++p) {
    double ten = std::pow(10.0, p);
    v.push_back(ten);
    v.push_back(std::nextafter(ten, 0.0));
    v.push_back(std::nextafter(ten, 1e300));
    v.push_back(ten / 2);  // 5 x 10^(p-1): a .5 boundary at one decimal fewer
  }
  size_t n = v.size();
  for (size_t i = 0; i < n; ++i) v.push_back(-v[i]);
  return v;
}

TEST(NumberText, IsTheExactValueRoundedHalfAwayFromZero) {
  int compared = 0;
  for (double v : hardValues()) {
    std::string whole, fraction;
    exactDecimal(v, whole, fraction);
    for (int decimals : {0, 1, 2, 3, 4, 9, 10, 15, 22, 23, 30}) {
      for (int width : {10, 20, 32, 40, 80, 330}) {
        ASSERT_EQ(host::numToText(v, width, decimals), oracle(v, whole, fraction, width, decimals))
            << "STR(" << v << ", " << width << ", " << decimals << ")";
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 10000);
}

// The faults seen from outside: a whole unit added from about 5 x 10^14 units on.
TEST(NumberText, LargeValuesKeepTheirDigits) {
  EXPECT_EQ(host::numToText(500000000000000.0, 20, 0), "     500000000000000");
  EXPECT_EQ(host::numToText(1e13, 20, 4), " 10000000000000.0000");
  EXPECT_EQ(host::numToText(999999999999999.0, 15, 0), "999999999999999");
  EXPECT_EQ(host::numToText(-999999999999999.0, 16, 0), "-999999999999999");
  EXPECT_EQ(host::numToText(10.5, 5, 0), "   11");  // ties away from zero
  EXPECT_EQ(host::numToText(-10.5, 5, 0), "  -11");
  EXPECT_EQ(host::numToText(-0.001, 6, 2), "  0.00");  // no "-0"
  EXPECT_EQ(host::numToText(std::numeric_limits<double>::infinity(), 5, 0), "*****");
}

}  // namespace
