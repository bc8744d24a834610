// roundedUnits() against numToText(): fast number writers (field text, numeric keys) rely on
// the two agreeing digit for digit wherever roundedUnits() answers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "host/item/numtext.h"

namespace {

// The digits numToText() writes, as units of the last decimal; -1 when it writes "*".
int64_t unitsOfText(double v, int decimals) {
  std::string t = host::numToText(v, 30, decimals);
  if (t.find('*') != std::string::npos) return -1;
  int64_t u = 0;
  for (char c : t)
    if (c >= '0' && c <= '9') u = u * 10 + (c - '0');
  return u;
}

TEST(RoundedUnits, AgreesWithTheFormatterOnTrickyAndRandomValues) {
  const double tricky[] = {0,      -0.0,  0.5,    2.5,  -2.5, 1.005, 2.675,  -1.005,
                           0.29,   1.15,  0.0049, 0.125, 1e-9, 123.455, 99999.995,
                           999999999999.4, 99999999.999, 12345678.9012345};
  std::mt19937_64 rng(3);
  for (int decimals = 0; decimals <= 9; ++decimals) {
    std::vector<double> values(std::begin(tricky), std::end(tricky));
    for (int i = 0; i < 2000; ++i)
      values.push_back((static_cast<double>(rng() % 2000000000) - 1e9) / std::pow(10, rng() % 10));
    for (double v : values) {
      uint64_t units = 0;
      if (!host::roundedUnits(v, decimals, units)) continue;
      EXPECT_EQ(static_cast<int64_t>(units), unitsOfText(v, decimals))
          << v << " at " << decimals << " decimals";
    }
  }
}

TEST(RoundedUnits, RefusesWhatItCannotWriteExactly) {
  uint64_t units = 0;
  EXPECT_FALSE(host::roundedUnits(std::numeric_limits<double>::infinity(), 2, units));
  EXPECT_FALSE(host::roundedUnits(std::nan(""), 0, units));
  EXPECT_FALSE(host::roundedUnits(1e12, 0, units));      // 10^12 units and beyond
  EXPECT_FALSE(host::roundedUnits(1e10, 2, units));
  EXPECT_FALSE(host::roundedUnits(1.5, 10, units));      // more decimals than the scale table
  ASSERT_TRUE(host::roundedUnits(-1.125, 2, units));     // the sign is the caller's
  EXPECT_EQ(units, 113u);                                // an exact half: away from zero
}

}  // namespace
