// Index key and filter expressions as the library generates them and users type them,
// evaluated against a record of a fake work area.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/classkit/natives.h"
#include "host/expr/expr.h"
#include "tests/expr/fake_env.h"
#include "tests/expr/helpers.h"

namespace {

using host::Item;
using namespace exprtest;

// DESCEND(DTOS(2024-03-05)): every byte b of "20240305" becomes 256 - b.
const std::string kDescendedDate = "\xCE\xD0\xCE\xCC\xD0\xCD\xD0\xCB";

TEST(KeyExpressions, GeneratedKeysOfALiveAndADeletedRecord) {
  FakeEnvironment env;
  const std::string body = "SMITH     " + kDescendedDate + "     12.50";
  for (const char* prefix : {"IF(DELETED(),'Z','A')+", "IIF(DELETED(),'Z','A')+"}) {
    std::string text = std::string(prefix) + "UPPER(LNAME)+DESCEND(DTOS(DATE))+STR(PRICE,10,2)";
    host::expr::CompiledExpr key = host::expr::compileExpr(text);
    env.area(1).deleted = false;
    EXPECT_EQ(show(key.eval()), "A" + body) << text;
    env.area(1).deleted = true;
    EXPECT_EQ(show(key.eval()), "Z" + body) << text;
    host::expr::KeyShape shape = host::expr::keyShapeOf(key.eval());
    EXPECT_EQ(shape.type, 'C');
    EXPECT_EQ(shape.length, 1 + 10 + 8 + 10);
  }
}

TEST(KeyExpressions, PiecesOfEachColumnKind) {
  FakeEnvironment env;
  struct Case { const char* text; std::string key; };
  const Case cases[] = {
      {"IF(DELETED(),'Z','A')+UPPER(CITY)+DESCEND(DTOS(DATE))", "ABOSTON    " + kDescendedDate},
      {"IF(ACTIVE,'T','F')+STR(QTY,5,0)", "T    3"},
      {"DTOS(DATE)+LNAME", "20240305Smith     "},
      {"DESCEND(UPPER(STATE))", "\xB3\xBF"},  // "MA" negated byte by byte
      {"STR(INV->INVNO,6,0)+UPPER(INV->LNAME)", "  7001JONES     "},
      {"STR(RECNO(),7)", "     42"},
  };
  for (const Case& c : cases) EXPECT_EQ(show(ev(c.text)), c.key) << c.text;
}

TEST(KeyExpressions, NumericKeyCarriesTheFieldShape) {
  FakeEnvironment env;
  struct Case { const char* text; char type; int length, decimals; };
  const Case cases[] = {
      {"PRICE", 'N', 10, 2}, {"QTY", 'N', 5, 0}, {"DATE", 'D', 8, 0}, {"ACTIVE", 'L', 1, 0},
      {"UPPER(LNAME)", 'C', 10, 0}, {"NIL", 'U', 0, 0},
  };
  for (const Case& c : cases) {
    host::expr::KeyShape s = host::expr::keyShapeOf(ev(c.text));
    EXPECT_EQ(s.type, c.type) << c.text;
    EXPECT_EQ(s.length, c.length) << c.text;
    EXPECT_EQ(s.decimals, c.decimals) << c.text;
  }
}

// The library adds its number-key function at run time, through the registration that this
// stand-in, under a name of its own, goes through: the compiler knows nothing of it before.
// The stand-in records what it is called with.
std::vector<Item> gIdxArgs;
void fakeIdxStr(host::Frame& f) {
  gIdxArgs.assign({f.item(1), f.item(2), f.item(3)});
  f.retText("<" + std::to_string(f.i32(2)) + "," + std::to_string(f.i32(3)) + ">");
}

TEST(KeyExpressions, RegisteredNumberKeyFunction) {
  FakeEnvironment env;
  EXPECT_EQ(host::expr::typeOf("TWFAKEKEY(PRICE,10,2)"), "U");
  ASSERT_TRUE(host::expr::registerNativeFunction("TWFAKEKEY", fakeIdxStr));
  EXPECT_TRUE(host::expr::functionExists("twfakekey"));
  Item key = ev("IF(DELETED(),'Z','A')+UPPER(LNAME)+TWFAKEKEY(PRICE,10,2)");
  EXPECT_EQ(show(key), "ASMITH     <10,2>");
  ASSERT_EQ(gIdxArgs.size(), 3u);
  EXPECT_EQ(gIdxArgs[0].asDouble(), 12.5);
  EXPECT_EQ(gIdxArgs[0].decimals(), 2);
  EXPECT_EQ(gIdxArgs[1].asInt(), 10);
  EXPECT_EQ(host::expr::typeOf("TWFAKEKEY(PRICE,10,2)"), "C");
  // Built-ins cannot be replaced.
  EXPECT_FALSE(host::expr::registerFunction("UPPER", [](host::Args) { return Item::text("x"); }));
  EXPECT_EQ(show(ev("UPPER('a')")), "A");
}

TEST(FilterExpressions, WhatAUserTypes) {
  FakeEnvironment env;
  struct Case { const char* text; bool expected; };
  const Case cases[] = {
      {"STATE = 'MA' .AND. PRICE > 10", true},
      {"STATE = 'MA' .AND. PRICE > 20", false},
      {"'mit' $ LNAME", true},
      {"'MIT' $ LNAME", false},
      {".NOT. DELETED()", true},
      {"!ACTIVE .OR. QTY >= 3", true},
      {"DATE >= CTOD('01/01/2024') .AND. DATE < CTOD('04/01/2024')", true},
      {"UPPER(TRIM(LNAME)) == 'SMITH'", true},
      {"LNAME = 'Sm'", true},
      {"LNAME == 'Smith'", false},
      {"LEN(TRIM(CITY)) = 6 .AND. SUBSTR(CITY, 2, 2) = 'os'", true},
      {"YEAR(DATE) = 2024 .AND. MONTH(DATE) = 3", true},
      {"cust->state = 'MA' .and. field->qty # 4", true},
      {"EMPTY(INV->LNAME)", false},
  };
  for (const Case& c : cases) {
    Item v = ev(c.text);
    ASSERT_TRUE(v.isLogical()) << c.text;
    EXPECT_EQ(v.asLogical(), c.expected) << c.text;
  }
}

// Unqualified names follow the selected area unless the expression was compiled for one area;
// DELETED() and RECNO() follow the same rule.
TEST(FieldResolution, CurrentAreaAndBoundArea) {
  FakeEnvironment env;
  Item followsSelection = host::expr::compile("LNAME + STR(RECNO(), 2)");
  host::expr::CompileOptions onCust;
  onCust.area = 1;
  Item boundToCust = host::expr::compile("LNAME + STR(RECNO(), 2)", onCust);
  env.select(2);
  EXPECT_EQ(show(followsSelection.eval()), "Jones      3");
  EXPECT_EQ(show(boundToCust.eval()), "Smith     42");
  env.select(1);
  EXPECT_EQ(show(followsSelection.eval()), "Smith     42");
}

TEST(FieldResolution, LookupsAreCachedUntilTheLayoutChanges) {
  FakeEnvironment env;
  Item key = host::expr::compile("STR(QTY,5)+CITY");
  int afterCompile = env.lookups;
  for (int i = 0; i < 100; ++i) key.eval();
  EXPECT_EQ(env.lookups, afterCompile);
  env.set(1, "QTY", Item::integer(9, 5));
  EXPECT_EQ(show(key.eval()), "    9Boston    ");  // values are read each time
  env.reverseFields(1);                             // same names, other field numbers
  EXPECT_EQ(show(key.eval()), "    9Boston    ");
  EXPECT_GT(env.lookups, afterCompile);
}

TEST(FieldResolution, NameThatIsNoFieldFailsWhenEvaluated) {
  FakeEnvironment env;
  Item probe = host::expr::compile("INVNO");  // compiles: it may be a field when evaluated
  EXPECT_EQ(errorOf("INVNO").genCode, host::error::kGenNoVar);
  env.select(2);
  EXPECT_EQ(show(probe.eval()), "  7001");
}

}  // namespace
