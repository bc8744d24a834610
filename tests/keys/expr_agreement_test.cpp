// Keys built natively must equal what the generated key expressions compute from the same
// values; the pieces below are those the index classes generate, over literal values.
#include <gtest/gtest.h>

#include <string>

#include "host/expr/expr.h"
#include "host/item/dates.h"
#include "native/keys/index_keys.h"

namespace {

using host::Item;
using tw::keys::KeyColumn;

// Each test saves the process-wide negative-keys setting and restores it afterwards. It also
// registers the key functions with the expression evaluator, so that expressions using TWIDXSTR
// resolve; the test fails at once if registration does.
class ExprAgreement : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = tw::keys::negativeKeys();
    ASSERT_TRUE(tw::keys::registerKeyFunctionsWithExpr());
  }
  void TearDown() override { tw::keys::setNegativeKeys(saved_); }
  bool saved_ = false;
};

TEST_F(ExprAgreement, KeyExpressionPiecesMatchBuiltKeys) {
  int32_t day = host::julianFromYmd(1995, 3, 7);
  struct Case {
    bool negativeKeys;
    const char* expression;
    Item value;
    KeyColumn col;
    bool caseSensitive;
  };
  // Each case pairs a literal expression with the value and column (width, decimals, descending)
  // that should build the same key. Descending columns are wrapped in DESCEND, and
  // case-insensitive text in UPPER.
  const Case cases[] = {
      {false, "UPPER('ab')+SPACE(2)", Item::text("ab"), {4, 0, false}, false},
      {false, "DESCEND(UPPER('Ab  '))", Item::text("Ab"), {4, 0, true}, false},
      {false, "DESCEND('Ab  ')", Item::text("Ab"), {4, 0, true}, true},
      {false, "STR(-3.25, 6, 1)", Item::number(-3.25), {6, 1, false}, false},
      {false, "DESCEND(STR(42, 5, 0))", Item::integer(42), {5, 0, true}, false},
      {true, "TWIDXSTR(-12.5, 8, 2)", Item::number(-12.5), {8, 2, false}, false},
      {true, "TWIDXSTR(7, 4, 0)", Item::integer(7), {4, 0, false}, false},
      {true, "DESCEND(TWIDXSTR(-0.5, 6, 2))", Item::number(-0.5), {6, 2, true}, false},
      {false, "DTOS(STOD('19950307'))", Item::date(day), {8, 0, false}, false},
      {false, "DESCEND(DTOS(STOD('19950307')))", Item::date(day), {8, 0, true}, false},
      {false, "IF(.T.,'T','F')", Item::logical(true), {1, 0, false}, false},
      {false, "DESCEND(IF(.F.,'T','F'))", Item::logical(false), {1, 0, true}, false},
  };
  for (const Case& c : cases) {
    // TWIDXSTR cases need negative keys on; the others expect the STR rendering.
    tw::keys::setNegativeKeys(c.negativeKeys);
    Item values[] = {c.value};
    KeyColumn cols[] = {c.col};
    // macro evaluates the expression text at run time, giving the reference key.
    Item fromExpr = host::expr::macro(c.expression);
    EXPECT_EQ(tw::keys::buildKey(values, cols, c.caseSensitive), fromExpr.str()) << c.expression;
  }
}

}  // namespace
