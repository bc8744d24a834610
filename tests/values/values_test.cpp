/*
 * Tests the value natives TWCOMPARE, TWDEEPCOMP, _TWCONVERT, TWALLCLEAR and VOID, each called by
 * name through host::callNativeWith, along with the helpers tw::values::compareValues,
 * textToNumber and voidValue. Most tests are table-driven: each Case holds its inputs and expected
 * result, and the loop tags every failure with the case's label. The tests share no state, so they
 * can run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "host/classkit/natives.h"
#include "host/item/dates.h"
#include "schema/values.h"

namespace {

using host::Item;

// Leaves out the third argument, so the native uses its default flag; the table below expects that
// to give the same result as passing true.
bool twcompare(const Item& a, const Item& b) {
  return host::callNativeWith("TWCOMPARE", a, b).asLogical();
}
// Passes the flag as a logical third argument, to check the flag-on and flag-off results
// separately.
bool twcompare(const Item& a, const Item& b, bool flag) {
  return host::callNativeWith("TWCOMPARE", a, b, Item::logical(flag)).asLogical();
}
// Deep comparison: the test below expects false for any pair that is not two arrays, even two
// equal texts.
bool twdeepcomp(const Item& a, const Item& b) {
  return host::callNativeWith("TWDEEPCOMP", a, b).asLogical();
}

TEST(Compare, ScalarsTextAndKinds) {
  // withFlag is the expected result both with no flag and with flag true; withoutFlag is the
  // expected result with flag false. For example, "abc" against "ABC" is false with the flag and
  // true without it, while a trailing blank fails either way.
  struct Case {
    const char* what;
    Item a, b;
    bool withFlag, withoutFlag;
  };
  // A fixed non-empty day, compared against itself and against the empty date 0.
  int32_t day = host::julianFromYmd(1999, 12, 31);
  const Case cases[] = {
      {"case differs", Item::text("abc"), Item::text("ABC"), false, true},
      {"trailing blank", Item::text("abc"), Item::text("abc "), false, false},
      {"same text", Item::text("abc"), Item::text("abc"), true, true},
      {"number and text", Item::integer(1), Item::text("1"), false, false},
      {"integer and double", Item::integer(2), Item::number(2.0, 10, 2), true, true},
      {"different numbers", Item::number(2.5), Item::number(2.25), false, false},
      {"dates", Item::date(day), Item::date(day), true, true},
      {"dates differ", Item::date(day), Item::date(0), false, false},
      {"logicals", Item::logical(true), Item::logical(false), false, false},
      {"NIL and NIL", Item(), Item(), true, true},
      {"NIL and empty text", Item(), Item::text(""), false, false},
      {"arrays by content", Item::arrayOf({Item::text("a")}), Item::arrayOf({Item::text("a")}), true, true},
      // Inside arrays text is compared exactly, whatever the flag.
      {"arrays ignore the flag", Item::arrayOf({Item::text("a")}), Item::arrayOf({Item::text("A")}), false, false},
  };
  // Each case is run three times: with the default flag, with an explicit true, and with false.
  for (const Case& c : cases) {
    EXPECT_EQ(twcompare(c.a, c.b), c.withFlag) << c.what << " (default flag)";
    EXPECT_EQ(twcompare(c.a, c.b, true), c.withFlag) << c.what;
    EXPECT_EQ(twcompare(c.a, c.b, false), c.withoutFlag) << c.what;
  }
}

// voidValue("B") gives a block. At the top level, blocks never compare equal, not even b1 with
// itself. Inside arrays, any two blocks match, but a block does not match NIL.
TEST(Compare, BlocksNeverEqualAtTopButEqualInsideArrays) {
  Item b1 = tw::values::voidValue("B");
  Item b2 = Item::block([](host::Args) { return Item::integer(1); });
  EXPECT_FALSE(twcompare(b1, b2));
  EXPECT_FALSE(twcompare(b1, b1));
  EXPECT_TRUE(twdeepcomp(Item::arrayOf({b1}), Item::arrayOf({b2})));
  EXPECT_FALSE(twdeepcomp(Item::arrayOf({b1}), Item::arrayOf({Item()})));
}

// Covers a changed nested leaf, a length mismatch caused by one extra trailing NIL, integer 1
// against text "1", two empty arrays (equal), and plain texts (false).
TEST(DeepCompare, LengthsKindsAndNesting) {
  Item a = Item::arrayOf({Item::integer(1), Item::arrayOf({Item::text("x"), Item::date(0)})});
  Item b = Item::arrayOf({Item::integer(1), Item::arrayOf({Item::text("x"), Item::date(0)})});
  EXPECT_TRUE(twdeepcomp(a, b));
  b.get(2).put(2, Item::date(1));
  EXPECT_FALSE(twdeepcomp(a, b));
  EXPECT_FALSE(twdeepcomp(Item::arrayOf({Item::integer(1)}), Item::arrayOf({Item::integer(1), Item()})));
  EXPECT_FALSE(twdeepcomp(Item::arrayOf({Item::integer(1)}), Item::arrayOf({Item::text("1")})));
  EXPECT_TRUE(twdeepcomp(Item::array(0), Item::array(0)));
  EXPECT_FALSE(twdeepcomp(Item::text("a"), Item::text("a")));
}

// self holds itself in element 2, so the comparison can only end if it notices arrays it is
// already comparing.
TEST(DeepCompare, CyclicArraysTerminate) {
  Item self = Item::array(2);
  self.put(1, Item::text("loop"));
  self.put(2, self);
  EXPECT_TRUE(twdeepcomp(self, self));
  EXPECT_TRUE(twcompare(self, self));

  // Two distinct cycles of the same shape compare equal; a different leaf still differs.
  Item other = Item::array(2);
  other.put(1, Item::text("loop"));
  other.put(2, other);
  EXPECT_TRUE(twdeepcomp(self, other));
  Item odd = Item::array(2);
  odd.put(1, Item::text("LOOP"));
  odd.put(2, odd);
  EXPECT_FALSE(twdeepcomp(self, odd));

  // Mutual cycle: a -> b -> a.
  Item a = Item::array(1), b = Item::array(1);
  a.put(1, b);
  b.put(1, a);
  EXPECT_TRUE(twdeepcomp(a, b));

  // Break the cycles so the arrays are freed without waiting for the collector.
  for (Item* x : {&self, &other, &odd}) x->put(2, Item());
  a.put(1, Item());
}

// Builds a field description of the form {name "F", type, width, decimals}, the same four-element
// shape used for a table structure row.
Item field(const char* type, int width, int decimals) {
  return Item::arrayOf({Item::text("F"), Item::text(type), Item::integer(width), Item::integer(decimals)});
}

// As a traced example, 12.5 into C width 6 with 1 decimal becomes "  12.5", right-aligned. Text
// longer than a C field's width is not cut. Combinations the native does not handle return NIL.
TEST(Convert, ValueByFieldType) {
  int32_t day = host::julianFromYmd(1995, 3, 7);
  struct Case {
    const char* what;
    Item value;
    Item field;
    Item expected;
  };
  const Case cases[] = {
      {"number to C", Item::number(12.5), field("C", 6, 1), Item::text("  12.5")},
      {"number to C, rounded", Item::number(2.345), field("C", 5, 2), Item::text(" 2.35")},
      {"number to M", Item::integer(7), field("M", 10, 0), Item::text("         7")},
      {"number to D", Item::integer(7), field("D", 8, 0), Item::date(0)},
      {"number to N", Item::number(3.5), field("N", 5, 1), Item::number(3.5)},
      {"positive number to L", Item::number(0.5), field("L", 1, 0), Item::logical(true)},
      {"zero to L", Item::integer(0), field("L", 1, 0), Item::logical(false)},
      {"text to C", Item::text("abc"), field("C", 2, 0), Item::text("abc")},
      {"y to L", Item::text("y"), field("L", 1, 0), Item::logical(true)},
      {"True to L", Item::text("True"), field("L", 1, 0), Item::logical(true)},
      {"n to L", Item::text("no"), field("L", 1, 0), Item::logical(false)},
      {"empty text to L", Item::text(""), field("L", 1, 0), Item::logical(false)},
      {"text to N", Item::text("  -12.50xyz"), field("N", 8, 2), Item::number(-12.5)},
      {"text to N, garbage", Item::text("abc"), field("N", 8, 2), Item::integer(0)},
      {"DTOS text to D", Item::text("19950307"), field("D", 8, 0), Item::date(day)},
      {"month/day/year to D", Item::text("03/07/95"), field("D", 8, 0), Item::date(day)},
      {"month/day/yyyy to D", Item::text("3-7-1995"), field("D", 8, 0), Item::date(day)},
      {"invalid date text", Item::text("02/30/95"), field("D", 8, 0), Item::date(0)},
      {"date to C", Item::date(day), field("C", 8, 0), Item::text("19950307")},
      {"empty date to C", Item::date(0), field("C", 8, 0), Item::text("        ")},
      {"date to N", Item::date(day), field("N", 6, 0), Item::integer(0)},
      {"date to L", Item::date(day), field("L", 1, 0), Item::logical(false)},
      {"date to D", Item::date(day), field("D", 8, 0), Item::date(day)},
      {"logical to C", Item::logical(true), field("C", 3, 0), Item::text("T")},
      {"logical to M", Item::logical(false), field("M", 10, 0), Item::text("F")},
      {"logical to N", Item::logical(true), field("N", 1, 0), Item::integer(1)},
      {"logical to D", Item::logical(true), field("D", 8, 0), Item::date(0)},
      {"NIL value", Item(), field("C", 3, 0), Item()},
      {"array value", Item::array(1), field("C", 3, 0), Item()},
      {"unknown field type", Item::text("x"), field("X", 3, 0), Item()},
      {"no field description", Item::text("x"), Item(), Item()},
  };
  // Checks the type letter first, because compareValues alone would let an integer 0 and a double
  // 0 pass for each other. A failure prints both the text and numeric forms.
  for (const Case& c : cases) {
    Item got = host::callNativeWith("_TWCONVERT", c.value, c.field);
    EXPECT_EQ(got.valType(), c.expected.valType()) << c.what;
    EXPECT_TRUE(tw::values::compareValues(got, c.expected)) << c.what << ": got '"
                                                             << got.str() << "' / " << got.asDouble();
  }
}

// textToNumber keeps the digits after the point as the decimal count: "12.50" gives a double with
// 2 decimals. Text with no point, such as " 42", gives an integer.
TEST(Convert, NumberTextKeepsItsDecimals) {
  Item n = tw::values::textToNumber("12.50");
  EXPECT_TRUE(n.isDouble());
  EXPECT_EQ(n.decimals(), 2);
  Item i = tw::values::textToNumber(" 42");
  EXPECT_FALSE(i.isDouble());
  EXPECT_EQ(i.asInt(), 42);
}

// An empty array counts as all clear, and NIL counts as clear too. A single true element makes the
// result false.
TEST(AllClear, Flags) {
  EXPECT_TRUE(host::callNativeWith("TWALLCLEAR", Item::array(0)).asLogical());
  EXPECT_TRUE(host::callNativeWith("TWALLCLEAR", Item::arrayOf({Item::logical(false), Item()})).asLogical());
  EXPECT_FALSE(host::callNativeWith("TWALLCLEAR",
                                    Item::arrayOf({Item::logical(false), Item::logical(true)})).asLogical());
}

// VOID reads the letter case-insensitively. An unknown letter and the empty string both give NIL
// ('U'). Every result must have zero length, read as 0, false and date 0.
TEST(Void, EmptyValueOfEachType) {
  struct Case {
    const char* letter;
    char valType;
  };
  const Case cases[] = {{"A", 'A'}, {"c", 'C'}, {"N", 'N'}, {"d", 'D'}, {"B", 'B'},
                        {"L", 'L'}, {"X", 'U'}, {"", 'U'}};
  for (const Case& c : cases) {
    Item v = host::callNativeWith("VOID", Item::text(c.letter));
    EXPECT_EQ(v.valType(), c.valType) << c.letter;
    EXPECT_EQ(v.length(), 0u) << c.letter;
    EXPECT_EQ(v.asDouble(), 0.0) << c.letter;
    EXPECT_FALSE(v.asLogical()) << c.letter;
    EXPECT_EQ(v.asDate(), 0) << c.letter;
  }
  // The empty block evaluates to NIL.
  EXPECT_TRUE(tw::values::voidValue("b").eval().isNil());
  // Each empty array is a new one.
  EXPECT_FALSE(tw::values::voidValue("A").sameRef(tw::values::voidValue("A")));
}

}  // namespace
