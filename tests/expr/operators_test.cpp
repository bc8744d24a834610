// Operators: precedence, the host's type rules, display decimals of results, text and date
// arithmetic, and the comparison rules of SET EXACT.
#include <gtest/gtest.h>

#include "host/expr/expr.h"
#include "tests/expr/helpers.h"

namespace {

using namespace exprtest;

struct Case {
  const char* text;
  const char* expected;  // as show() renders the result
};

// Same as the text functions' helper. A const char* expected value is enough because no case here
// expects a NUL byte.
void checkAll(std::initializer_list<Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(show(ev(c.text)), c.expected) << c.text;
}

TEST(Operators, Precedence) {
  // Power is left-associative: (2^3)^2 = 64, not 2^9 = 512. The unary sign applies first, so -2 ^
  // 2 = 4. .AND. binds tighter than .OR., and comparison binds tighter than .NOT. So 1 < 2 = .T.
  // is (1 < 2) = .T. A parenthesised list yields its last value.
  checkAll({
      {"1 + 2 * 3", "         7"},
      {"(1 + 2) * 3", "         9"},
      {"2 ** 3 ** 2", "        64.00"},  // left to right
      {"-2 ^ 2", "         4.00"},       // the sign binds tighter than **
      {"2 * 3 ** 2", "        18.00"},
      {"10 - 4 - 3", "         3"},
      {"12 / 2 / 3", "         2.00"},
      {".T. .OR. .F. .AND. .F.", "T"},
      {".NOT. .T. .OR. .T.", "T"},
      {".NOT. 1 = 2", "T"},
      {"2 + 3 > 4 .AND. 'a' $ 'cat'", "T"},
      {"1 < 2 = .T.", "T"},
      {"(1, 2, 3)", "         3"},
  });
}

TEST(Operators, ArithmeticAndDisplayDecimals) {
  // % keeps the sign of the dividend, so -7 % 3 = -1, unlike MOD(-5, 3) = 1.
  checkAll({
      {"1.5 + 1.25", "         2.75"},    // + keeps the larger decimal count
      {"1.50 - 1", "         0.50"},
      {"1.5 * 1.25", "         1.875"},   // * adds the decimal counts
      {"10 / 4", "         2.50"},        // / shows SET DECIMALS (2)
      {"7 % 3", "         1"},
      {"-7 % 3", "        -1"},
      {"2147483647 + 1", "2147483648"},   // leaves 32 bits without wrapping
      {"-(3)", "        -3"},
      {"1 = 1.0", "T"},
  });
}

TEST(Operators, TextAndDates) {
  // '-' joins two texts and moves the left side's trailing blanks to the end. March 5 plus 30 days
  // is April 4. Minus 5 crosses the leap day of 2024. From January 1 to March 5 is 31 + 29 + 4 =
  // 64 days.
  checkAll({
      {"'AB' + 'CD'", "ABCD"},
      {"[a'b] + \"c[d]\"", "a'bc[d]"},
      {"'AB  ' - 'CD'", "ABCD  "},
      {"'  ' - 'X'", "X  "},
      {"CTOD('03/05/2024') + 30", "20240404"},
      {"30 + CTOD('03/05/2024')", "20240404"},
      {"CTOD('03/05/2024') - 5", "20240229"},
      {"CTOD('03/05/2024') - CTOD('01/01/2024')", "        64"},
      {"'b' $ 'abc'", "T"},
      {"'' $ 'abc'", "F"},
      {"'abcd' $ 'abc'", "F"},
  });
}

TEST(Operators, TextComparisonWithExactOff) {
  // With EXACT off, = compares only as many bytes as the right side holds, so an empty right side
  // always matches and a shorter left side never does. != is the negation of =. == needs the same
  // length and bytes.
  checkAll({
      {"'ABCD' = 'ABC'", "T"},
      {"'ABC' = ''", "T"},
      {"'' = 'ABC'", "F"},
      {"'AB' = 'ABC'", "F"},
      {"'ABC' == 'ABC'", "T"},
      {"'ABC' == 'ABC '", "F"},
      {"'ABCD' == 'ABC'", "F"},
      {"'ABC' != 'AB'", "F"},
      {"'ABC' <> 'ABD'", "T"},
      {"'ABC' # 'AB'", "F"},
      {"'AB' < 'ABC'", "T"},
      {"'ABC' > 'AB'", "F"},
      {"'ABC' >= 'AB'", "T"},
      {"'B' > 'ABC'", "T"},
      {"CHR(200) > 'z'", "T"},           // bytes compare unsigned
      {"NIL == NIL", "T"},
      {"1 = NIL", "F"},
      {"NIL != 'a'", "T"},
      {".F. < .T.", "T"},
      {"CTOD('01/02/2024') > CTOD('01/01/2024')", "T"},
  });
}

TEST(Operators, TextComparisonWithExactOn) {
  // setExact returns the previous setting. checkAll only uses EXPECT, so the restore at the end is
  // always reached, and later tests see EXACT off again.
  bool old = host::expr::setExact(true);
  checkAll({
      {"'ABC' = 'AB'", "F"},
      {"'AB' = 'AB  '", "T"},  // trailing blanks do not count
      {"'ABC' > 'AB'", "T"},
      {"'AB ' == 'AB'", "F"},  // == stays byte-exact
  });
  host::expr::setExact(old);
}

TEST(Operators, LogicalOperatorsAndIifAreLazy) {
  // The right operand is skipped once the left decides, so 1/0 and 'a' + 1 would raise errors only
  // if they were evaluated.
  checkAll({
      {".F. .AND. 1/0 > 0", "F"},
      {".T. .OR. 'a' + 1", "T"},
      {"IIF(.T., 1, 1/0)", "         1"},
      {"IF(.F., 'a' + 1, 'b')", "b"},
      {".Y. .AND. !.N. .and. .t.", "T"},
  });
}

TEST(Operators, TypeErrorsRaiseBaseArgumentErrors) {
  using namespace host::expr;
  using host::error::kGenArg;
  struct ErrCase { const char* text; int genCode; int subCode; };
  // Each operator has its own subcode. A non-logical IIF condition, index 3 of a two-element array
  // and subscripting a number all raise errors too. 60000 + 6000 bytes of concatenation overflows.
  const ErrCase cases[] = {
      {"'A' + 1", kGenArg, kSubPlus},
      {"1 - 'A'", kGenArg, kSubMinus},
      {"'a' * 2", kGenArg, kSubMultiply},
      {"'a' / 2", kGenArg, kSubDivide},
      {"'a' % 2", kGenArg, kSubModulus},
      {"'a' ** 2", kGenArg, kSubPower},
      {"1 / 0", host::error::kGenZeroDiv, kSubZeroDivide},
      {"5 % 0", host::error::kGenZeroDiv, kSubZeroModulus},
      {"1 = 'a'", kGenArg, kSubEqual},
      {"1 == 'a'", kGenArg, kSubExactEqual},
      {"1 != 'a'", kGenArg, kSubNotEqual},
      {"1 < 'a'", kGenArg, kSubLess},
      {"1 <= 'a'", kGenArg, kSubLessEqual},
      {"1 > 'a'", kGenArg, kSubGreater},
      {"1 >= 'a'", kGenArg, kSubGreaterEqual},
      {"NIL < 1", kGenArg, kSubLess},
      {"1 $ 'a'", kGenArg, kSubContains},
      {"-'a'", kGenArg, kSubNegate},
      {".NOT. 1", kGenArg, kSubNot},
      {"1 .AND. .T.", kGenArg, kSubAnd},
      {".F. .OR. 2", kGenArg, kSubOr},
      {"IIF(1, 2, 3)", kGenArg, kSubConditional},
      {"CTOD('') + 'a'", kGenArg, kSubPlus},
      {"{1,2}[3]", host::error::kGenBound, kSubBound},
      {"(1)[1]", kGenArg, kSubSubscript},
      {"REPLICATE('ab', 30000) + SPACE(6000)", host::error::kGenStrOverflow, kSubStringOverflow},
  };
  for (const ErrCase& c : cases) {
    // errorOf records the first error and BREAKs out, so nothing after the failing operation runs.
    host::error::ErrorSpec e = errorOf(c.text);
    EXPECT_EQ(e.genCode, c.genCode) << c.text;
    EXPECT_EQ(e.subCode, c.subCode) << c.text;
    EXPECT_EQ(e.subSystem, "BASE") << c.text;
  }
}

TEST(Operators, ErrorCarriesOperandsAndTheHandlersAnswerIsTheResult) {
  // The operands are kept in order and read 1-based, and canSubstitute marks that the handler's
  // answer may stand as the result.
  host::error::ErrorSpec e = errorOf("'A' + 1");
  EXPECT_EQ(e.operation, "+");
  ASSERT_EQ(e.args.length(), 2u);
  EXPECT_EQ(e.args.get(1).str(), "A");
  EXPECT_EQ(e.args.get(2).asInt(), 1);
  EXPECT_TRUE(e.canSubstitute);

  host::Item old = host::error::setErrorBlock(
      host::Item::block([](host::Args) { return host::Item::text("substitute"); }));
  EXPECT_EQ(show(ev("('A' + 1) + '!'")), "substitute!");
  // The previous block must be back before the next check, which relies on the host's default
  // answer of 0: 0 + 5 = 5.
  host::error::setErrorBlock(old);
  // The host's default handler answers 0 for a zero divisor.
  EXPECT_EQ(ev("1 / 0 + 5").asDouble(), 5.0);
}

}  // namespace
