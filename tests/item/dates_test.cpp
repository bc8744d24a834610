/*
 * Checks day-number conversion for dates, round-tripping year-month-day, day numbers and DTOS()
 * text. Impossible dates map to day 0, and day 0 to eight blanks. It also checks the STR() rules
 * of numToText() and strOf(): ties away from zero, asterisks when too wide, and a width of 0
 * meaning the default width.
 */
#include <gtest/gtest.h>

#include "host/item/dates.h"
#include "host/item/numtext.h"

namespace {

TEST(Dates, KnownDayNumbersAndText) {
  struct Case { int y, m, d; int32_t jdn; const char* text; };
  const Case cases[] = {
      {2000, 1, 1, 2451545, "20000101"},
      {1980, 12, 20, 2444594, "19801220"},
      {100, 1, 1, 1757585, "01000101"},
      {2999, 12, 31, 2816787, "29991231"},
      {2024, 2, 29, 2460370, "20240229"},
  };
  // Each case must survive julianFromYmd, dtos and stod in turn. Year 100 is written with four
  // digits, zero-padded.
  for (const Case& c : cases) {
    EXPECT_EQ(host::julianFromYmd(c.y, c.m, c.d), c.jdn) << c.text;
    EXPECT_EQ(host::dtos(c.jdn), c.text);
    EXPECT_EQ(host::stod(c.text), c.jdn);
  }
}

TEST(Dates, InvalidAndEmpty) {
  EXPECT_EQ(host::julianFromYmd(2023, 2, 29), 0);
  // Year 99 is refused, while year 100 above is accepted.
  EXPECT_EQ(host::julianFromYmd(99, 12, 31), 0);
  EXPECT_EQ(host::dtos(0), "        ");
  EXPECT_EQ(host::stod("        "), 0);
  EXPECT_EQ(host::stod("00000000"), 0);
  EXPECT_EQ(host::dayOfWeek(2451545), 7);  // 1 Jan 2000 was a Saturday
}

TEST(NumText, StrRules) {
  EXPECT_EQ(host::numToText(10.5, 5, 0), "   11");
  EXPECT_EQ(host::numToText(-10.5, 5, 0), "  -11");
  EXPECT_EQ(host::numToText(int64_t{100000}, 5), "*****");
  EXPECT_EQ(host::numToText(-100000.0, 8, 1), "********");
  // A width of 0 gives the default: 10 for an integer, and 10 + 1 + 2 = 13 with two decimals.
  EXPECT_EQ(host::numToText(int64_t{10}, 0), "        10");
  EXPECT_EQ(host::numToText(10.5, 0, 2), "        10.50");
  EXPECT_EQ(host::numToText(12.5, 8, 2), "   12.50");
  EXPECT_EQ(host::numToText(-3.0, 8, 2), "   -3.00");
  // 1.005 is stored as 1.00499999999999989...: the exact value rounds down.
  EXPECT_EQ(host::numToText(1.005, 6, 2), "  1.00");
  EXPECT_EQ(host::numToText(int64_t{12345678901}, 0), "12345678901");
  // Without a width, strOf uses the item's own width of 3. Below, an explicit width of 6 and 3
  // decimals override the item's shape, so 3.14159 becomes 3.142.
  EXPECT_EQ(host::strOf(host::Item::integer(7, 3)), "  7");
  EXPECT_EQ(host::strOf(host::Item::number(3.14159, 0, 2), 6, 3), " 3.142");
}

}  // namespace
