// The built-in functions: text, numbers (STR() widths among them), dates, DESCEND() and
// TRANSFORM().
#include <gtest/gtest.h>

#include <string>

#include "host/expr/expr.h"
#include "tests/expr/fake_env.h"
#include "tests/expr/helpers.h"

namespace {

using namespace exprtest;

// The expected value is a std::string rather than a const char* so that a case can expect an
// embedded NUL byte, as the DESCEND(CHR(0) + 'A') case does.
struct Case {
  const char* text;
  std::string expected;  // as show() renders the result
};

// Each case is evaluated and rendered through show(). EXPECT_EQ lets every case run after a
// failure, and streaming the expression text names the case that failed.
void checkAll(std::initializer_list<Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(show(ev(c.text)), c.expected) << c.text;
}

TEST(Functions, Text) {
  // SUBSTR counts from 1. A negative start counts from the end, so -2 gives "ef". A start past the
  // end or a negative count gives empty text. PADC puts the odd pad byte on the right. CHR(321)
  // equals CHR(65), as 321 - 256 = 65. STRTRAN with start 2 and count 1 replaces only the second
  // "-".
  checkAll({
      {"SUBSTR('abcdef', 2, 3)", "bcd"},
      {"SUBSTR('abcdef', -2)", "ef"},
      {"SUBSTR('abcdef', 0, 2)", "ab"},
      {"SUBSTR('abc', 5)", ""},
      {"SUBSTR('abc', 2, -1)", ""},
      {"LEFT('abc', 5)", "abc"},
      {"RIGHT('abc', 2)", "bc"},
      {"RIGHT('abc', -1)", ""},
      {"TRIM('ab  ') + RTRIM(' c ') + '|'", "ab c|"},
      {"LTRIM('  ab ') + ALLTRIM('  cd  ') + '|'", "ab cd|"},
      {"PADR('ab', 4) + '|'", "ab  |"},
      {"PADL('ab', 4, '*')", "**ab"},
      {"PADC('ab', 7, '.')", "..ab..."},
      {"PADR('abcdef', 3)", "abc"},
      {"PADR(12.5, 6, '_')", "12.5__"},
      {"AT('b', 'abcb')", "         2"},
      {"RAT('b', 'abcb')", "         4"},
      {"AT('', 'abc')", "         0"},
      {"UPPER('ab' + CHR(130) + 'z')", "AB\x82Z"},  // bytes above 127 stay
      {"LOWER('ABC1')", "abc1"},
      {"REPLICATE('ab', 3)", "ababab"},
      {"SPACE(3) + '|'", "   |"},
      {"CHR(65) + CHR(321)", "AA"},
      {"ASC('A')", "        65"},
      {"ASC('')", "         0"},
      {"LEN('abc')", "         3"},
      {"LEN({1, 2})", "         2"},
      {"STRTRAN('a-b-c', '-', '+')", "a+b+c"},
      {"STRTRAN('a-b-c-d', '-', '', 2, 1)", "a-bc-d"},
      {"STUFF('abcdef', 2, 3, 'XY')", "aXYef"},
  });
}

TEST(Functions, Predicates) {
  // ISALPHA and ISDIGIT look only at the first byte. EMPTY is true for blanks including a tab, for
  // zero, the empty date, .F., NIL and an empty array.
  checkAll({
      {"ISALPHA('a1')", "T"}, {"ISALPHA('1a')", "F"}, {"ISDIGIT('1a')", "T"},
      {"ISUPPER('a')", "F"}, {"ISLOWER('a')", "T"}, {"ISALPHA('')", "F"},
      {"EMPTY(' ' + CHR(9))", "T"}, {"EMPTY('a')", "F"}, {"EMPTY(0)", "T"},
      {"EMPTY(0.5)", "F"}, {"EMPTY(CTOD(''))", "T"}, {"EMPTY(.F.)", "T"},
      {"EMPTY(NIL)", "T"}, {"EMPTY({})", "T"}, {"VALTYPE(CTOD(''))", "D"},
      {"VALTYPE({|| 1})", "B"}, {"VALTYPE(NIL)", "U"},
  });
}

// STR() without a width shows the width the number carries: 10 for integers, 10 + 1 + d with
// decimals, a field its own, RECNO() 7, YEAR() 5, MONTH()/DAY() 3, VAL() at least 3.
TEST(Functions, StrWidthsAndRounding) {
  // PRICE, QTY, DATE and RECNO() are read from this fake environment, so it must stay alive while
  // the cases below run.
  FakeEnvironment env;
  // STR(10.50) is 10 + 1 + 2 = 13 wide. STR(10.5, 5) rounds half away from zero to 11. A value
  // wider than the given width becomes asterisks. A width of 0 acts as no width. An integer of 11
  // digits widens the text instead of starring it. QTY * PRICE = 3 * 12.50 keeps 2 decimals in 13
  // columns.
  checkAll({
      {"STR(10)", "        10"},
      {"STR(10.50)", "        10.50"},
      {"STR(PRICE)", "     12.50"},
      {"STR(QTY)", "    3"},
      {"STR(10.5, 5)", "   11"},
      {"STR(-10.5, 5)", "  -11"},
      {"STR(100000, 5)", "*****"},
      {"STR(-100000, 8, 1)", "********"},
      {"STR(3.14159, 6, 2)", "  3.14"},
      {"STR(5, 0)", "         5"},
      {"STR(RECNO())", "     42"},
      {"STR(YEAR(DATE))", " 2024"},
      {"STR(MONTH(DATE)) + STR(DAY(DATE))", "  3  5"},
      {"STR(VAL('7'))", "  7"},
      {"STR(VAL('12.50'))", "12.50"},
      {"STR(VAL('  -12.5xyz'))", "     -12.5"},
      {"STR(12345678901)", "12345678901"},
      {"STR(QTY * PRICE)", "        37.50"},
      {"STRZERO(42, 5)", "00042"},
      {"STRZERO(-5, 4)", "-005"},
      {"STRZERO(1.5, 6, 2)", "001.50"},
  });
}

TEST(Functions, Numbers) {
  // INT truncates toward zero. ROUND(-2.5, 0) goes away from zero, and negative decimals round to
  // tens or hundreds. MOD takes the sign of the divisor: MOD(-5, 3) = 1 and MOD(5, -3) = -1. SQRT
  // of a negative number gives 0.
  checkAll({
      {"INT(-2.7)", "        -2"},
      {"INT(7 / 2)", "         3"},
      {"ROUND(2.345, 2)", "         2.35"},
      {"ROUND(-2.5, 0)", "        -3"},
      {"ROUND(1234, -2)", "      1200"},
      {"ABS(-3)", "         3"},
      {"ABS(-1.25)", "         1.25"},
      {"MIN(3, 2)", "         2"},
      {"MAX(1.5, 1)", "         1.5"},
      {"DTOS(MAX(CTOD('01/02/2024'), CTOD('01/01/2024')))", "20240102"},
      {"MOD(-5, 3)", "         1"},
      {"MOD(5, -3)", "        -1"},
      {"SQRT(16)", "         4.00"},
      {"SQRT(-1)", "         0.00"},
      {"ROUND(EXP(1), 4)", "         2.7183"},
      {"LOG(1)", "         0.00"},
      {"VAL('abc')", "  0"},
  });
}

TEST(Functions, Dates) {
  FakeEnvironment env;
  // DTOC writes MM/DD/YY. A day that does not exist in its month gives the empty date. A two-digit
  // year 99 reads as 1999. DOW counts Saturday as 7. CDOW and CMONTH of the empty date are empty
  // text.
  checkAll({
      {"DTOC(DATE)", "03/05/24"},
      {"DTOC(CTOD(''))", "  /  /  "},
      {"DTOS(CTOD('12/31/1999'))", "19991231"},
      {"DTOS(CTOD('02/30/24'))", "        "},  // not a date: the empty date
      {"DTOS(CTOD('1/2/99'))", "19990102"},
      {"DTOS(STOD('20000101'))", "20000101"},
      {"CDOW(STOD('20000101'))", "Saturday"},
      {"DOW(STOD('20000101'))", "  7"},
      {"CMONTH(DATE)", "March"},
      {"CDOW(CTOD('')) + CMONTH(CTOD('')) + '|'", "|"},
      {"YEAR(CTOD(''))", "    0"},
      {"DATE() - DATE()", "         0"},
      {"VALTYPE(DATE())", "D"},
  });
}

// DESCEND() reverses order: text bytes b != 0 become 256 - b, numbers and logicals are negated,
// a date becomes the number 5,231,808 minus its day number.
TEST(Functions, Descend) {
  // Traced through the rule: 'A' (65) becomes 191 (0xBF) and a blank (32) becomes 224 (0xE0). 1
  // Jan 2000 is day 2451545, and 5231808 - 2451545 = 2780263. The empty date, day 0, gives
  // 5231808. Applying DESCEND twice restores the text, since 256 - (256 - b) = b.
  checkAll({
      {"DESCEND('A  ')", "\xBF\xE0\xE0"},
      {"DESCEND(CHR(0) + 'A')", std::string("\0\xBF", 2)},
      {"DESCEND(5)", "        -5"},
      {"DESCEND(1.25)", "        -1.25"},
      {"DESCEND(.T.)", "F"},
      {"DESCEND(STOD('20000101'))", "   2780263"},
      {"DESCEND(CTOD(''))", "   5231808"},
      {"DESCEND(DESCEND('xyz'))", "xyz"},
  });
  // Keys of equal length sort the other way round once descended.
  const char* ordered[] = {"'AAA'", "'AAB'", "'ABA'", "'B  '", "CHR(200)+'  '"};
  // Adjacent pairs are compared, so the bound is i + 1. All keys are three bytes long, so none is
  // a prefix of another, where the shorter key would stay first after descending.
  for (size_t i = 0; i + 1 < std::size(ordered); ++i) {
    std::string a = ordered[i], b = ordered[i + 1];
    // The plain order is checked first, so the next check shows a reversal and not an order that
    // happened to hold.
    EXPECT_EQ(show(ev(a + " < " + b)), "T");
    EXPECT_EQ(show(ev("DESCEND(" + a + ") > DESCEND(" + b + ")")), "T") << a << " " << b;
  }
}

TEST(Functions, Transform) {
  // A comma in the picture inserts a separator, and unused leading digit positions become blanks.
  // @R places the literal "-" without consuming a source byte. In '!XX' the "!" uppercases its
  // byte, and source bytes beyond the picture are dropped. An empty picture shows a logical as T/F
  // and a date as DTOC text.
  checkAll({
      {"TRANSFORM(1234.5, '9,999.99')", "1,234.50"},
      {"TRANSFORM(34.5, '9,999.99')", "   34.50"},
      {"TRANSFORM(5, '999')", "  5"},
      {"TRANSFORM(-12.5, '999.99')", "-12.50"},
      {"TRANSFORM(12345, '999')", "***"},
      // The digits are STR()'s: the exact value rounded half away from zero.
      {"TRANSFORM(2.5, '9')", "3"},
      {"TRANSFORM(0.125, '9.99')", "0.13"},
      {"TRANSFORM(-0.5, '99')", "-1"},
      {"TRANSFORM(2.675, '9.99')", "2.67"},  // held as 2.67499999...
      {"TRANSFORM(0, '@Z 999')", "   "},
      {"TRANSFORM(42, '@B 9999') + '|'", "42  |"},
      {"TRANSFORM('abc', '@!')", "ABC"},
      {"TRANSFORM('1234567', '@R 999-9999')", "123-4567"},
      {"TRANSFORM('abcd', '!XX')", "Abc"},
      {"TRANSFORM(.T., 'Y')", "Y"},
      {"TRANSFORM(.F., '')", "F"},
      {"TRANSFORM(STOD('20240305'), '')", "03/05/24"},
  });
}

TEST(Functions, ArgumentErrorsAndArity) {
  // Every call passes an argument of the wrong kind. Each must raise a BASE argument error with
  // its own nonzero subcode, not a crash or a silent result.
  for (const char* text : {"SUBSTR(1, 1)", "UPPER(1)", "LEN(1)", "STR('a')", "DTOS('a')",
                           "VAL(1)", "CHR('a')", "SPACE('a')", "TYPE(1)", "MIN(1, 'a')",
                           "TRANSFORM(1, 2)", "YEAR(1)", "AT(1, 'a')"}) {
    host::error::ErrorSpec e = errorOf(text);
    EXPECT_EQ(e.genCode, host::error::kGenArg) << text;
    EXPECT_EQ(e.subSystem, "BASE") << text;
    EXPECT_NE(e.subCode, 0) << text;
  }
  // These very long results raise a string overflow rather than an argument error.
  EXPECT_EQ(errorOf("SPACE(100000)").genCode, host::error::kGenStrOverflow);
  EXPECT_EQ(errorOf("REPLICATE('ab', 40000)").genCode, host::error::kGenStrOverflow);
  EXPECT_EQ(errorOf("PADL('a', 100000)").genCode, host::error::kGenStrOverflow);
}

}  // namespace
