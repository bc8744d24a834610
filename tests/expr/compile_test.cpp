// Compile errors, TYPE(), blocks inside expressions, the limits that keep hostile text from
// exhausting the stack, and the absence of functions with side effects.
#include <gtest/gtest.h>

#include <string>

#include "host/classkit/natives.h"
#include "host/expr/expr.h"
#include "host/item/gc.h"
#include "tests/expr/fake_env.h"
#include "tests/expr/helpers.h"

namespace {

using host::Item;
using host::expr::CompileError;
using namespace exprtest;

TEST(CompileErrors, KindAndOffset) {
  using Kind = CompileError::Kind;
  struct Case { const char* text; Kind kind; size_t offset; };
  const Case cases[] = {
      {"1 +", Kind::Syntax, 3},
      {"(1", Kind::Syntax, 2},
      {"1 2", Kind::Syntax, 2},
      {"'abc", Kind::Syntax, 0},
      {"", Kind::Syntax, 0},
      {"LNAME := 'x'", Kind::Syntax, 6},
      {"&cMacro", Kind::Syntax, 0},
      {"a.b", Kind::Syntax, 1},
      {"SUBSTR('a')", Kind::Syntax, 0},
      {"IIF(.T., 1)", Kind::Syntax, 0},
      {"RECNO(1)", Kind::Syntax, 0},
      {"{|x, x| x}", Kind::Syntax, 5},
      {"CUST->(LNAME)", Kind::Syntax, 6},
      {"1 + FOPEN('x')", Kind::Undefined, 4},
      {"UPPER(NOSUCHFUNC(1))", Kind::Undefined, 6},
  };
  for (const Case& c : cases) {
    try {
      host::expr::compile(c.text);
      ADD_FAILURE() << "compiled: " << c.text;
    } catch (const CompileError& e) {
      EXPECT_EQ(e.kind(), c.kind) << c.text << ": " << e.what();
      EXPECT_EQ(e.offset(), c.offset) << c.text << ": " << e.what();
      EXPECT_STRNE(e.what(), "") << c.text;
    }
  }
}

TEST(TypeOf, ValidUndefinedAndBrokenText) {
  FakeEnvironment env;
  struct Case { const char* text; const char* type; };
  const Case cases[] = {
      {"LNAME", "C"}, {"PRICE * 2", "N"}, {"DATE + 1", "D"}, {"ACTIVE", "L"},
      {"UPPER(LNAME) = 'S'", "L"}, {"{|| 1}", "B"}, {"{1, 2}", "A"}, {"NIL", "U"},
      {"TYPE('LNAME')", "C"}, {"INV->INVNO", "N"},
      {"NOSUCH", "U"}, {"XX->LNAME", "U"}, {"CUST->NOSUCH", "U"}, {"M->LNAME", "U"},
      {"NOSUCHFUNC()", "U"}, {"UPPER(NOSUCH)", "U"},
      {"1 +", "UE"}, {"", "UE"}, {"'A' + 1", "UE"}, {"1 / 0", "UE"}, {"SUBSTR('a')", "UE"},
  };
  for (const Case& c : cases) EXPECT_EQ(host::expr::typeOf(c.text), c.type) << c.text;
  EXPECT_EQ(show(ev("TYPE('NOSUCH') + TYPE('1 +')")), "UUE");
}

TEST(TypeOf, NeverCallsTheApplicationsErrorBlock) {
  int calls = 0;
  Item mine = Item::block([&calls](host::Args) {
    ++calls;
    return Item();
  });
  Item old = host::error::setErrorBlock(mine);
  // A registered function that raises through the host, as a native would.
  host::expr::registerFunction("TESTRAISE", [](host::Args) {
    host::error::ErrorSpec spec;
    spec.genCode = host::error::kGenArg;
    spec.subCode = 9999;
    return host::error::raise(spec);
  });
  EXPECT_EQ(host::expr::typeOf("'A' + 1"), "UE");
  EXPECT_EQ(host::expr::typeOf("TESTRAISE()"), "UE");
  EXPECT_EQ(host::expr::typeOf("NOSUCH"), "U");
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(host::error::errorBlock().sameRef(mine));
  ev("'A' + 1");  // outside TYPE() the application's block is called
  EXPECT_EQ(calls, 1);
  host::error::setErrorBlock(old);
}

// Expressions reach nothing outside their values: no file, process or environment functions
// exist, and the natives of the host are not callable from expression text.
TEST(Safety, NoFunctionWithSideEffects) {
  host::registerNative("TWSIDEFX", [](host::Frame& f) { f.retText("side effect"); });
  for (const char* name : {"FOPEN", "FCREATE", "FWRITE", "FERASE", "FRENAME", "ERASE", "RUN",
                           "__RUN", "QUIT", "GETENV", "MEMOWRIT", "DBAPPEND", "DBDELETE",
                           "DBCOMMIT", "__QUIT", "TWSIDEFX", "ERRORBLOCK", "SETKEY"}) {
    std::string call = std::string(name) + "('x')";
    EXPECT_FALSE(host::expr::functionExists(name)) << name;
    EXPECT_EQ(host::expr::typeOf(call), "U") << name;
    EXPECT_THROW(host::expr::compile(call), CompileError) << name;
  }
}

TEST(Blocks, LiteralsParametersAndCapture) {
  Item add = host::expr::macro("{|x, y| x + y}");
  ASSERT_TRUE(add.isBlock());
  EXPECT_EQ(add.evalWith(Item::integer(1), Item::integer(2)).asInt(), 3);
  EXPECT_EQ(add.blockData()->source, "{|x, y| x + y}");
  // An inner block keeps the outer block's parameter.
  Item adder = host::expr::macro("{|x| {|y| x + y}}");
  Item add10 = adder.evalWith(Item::integer(10));
  EXPECT_EQ(add10.evalWith(Item::integer(5)).asInt(), 15);
  EXPECT_EQ(show(ev("EVAL({|x| x * 2}, 21)")), "        42");
  EXPECT_EQ(show(ev("EVAL({|| 'a', 'b'})")), "b");
  EXPECT_EQ(show(ev("EVAL({||})")), "U");
  EXPECT_EQ(host::expr::macro("{|a| a}").eval().isNil(), true);  // missing arguments are NIL
  // A parameter hides a field of the same name.
  FakeEnvironment env;
  EXPECT_EQ(show(ev("EVAL({|LNAME| LNAME}, 'param')")), "param");
  // The filter a user types, wrapped as a block.
  Item filter = host::expr::macro("{|| STATE = 'MA'}");
  EXPECT_TRUE(filter.eval().asLogical());
}

TEST(Limits, HostileTextFailsCleanly) {
  std::string deep = std::string(1000, '(') + "1" + std::string(1000, ')');
  EXPECT_THROW(host::expr::compile(deep), CompileError);
  std::string chain = "1";
  for (int i = 0; i < 1000; ++i) chain += "+1";
  EXPECT_THROW(host::expr::compile(chain), CompileError);
  EXPECT_THROW(host::expr::compile(std::string(1000, '-') + "1"), CompileError);
  std::string nestedBlocks;
  for (int i = 0; i < 1000; ++i) nestedBlocks += "{||";
  EXPECT_THROW(host::expr::compile(nestedBlocks), CompileError);
  EXPECT_EQ(host::expr::typeOf(deep), "UE");
  // Moderate text still compiles.
  std::string ok = "1";
  for (int i = 0; i < 100; ++i) ok += "+1";
  EXPECT_EQ(ev(ok).asInt(), 101);
  // A block that evaluates itself forever is stopped.
  EXPECT_EQ(errorOf("EVAL({|b| EVAL(b, b)}, {|b| EVAL(b, b)})").genCode,
            host::error::kGenComplexity);
}

TEST(Limits, CompiledBlocksAreFreed) {
  host::Collector::collect();
  size_t before = host::Collector::liveBlocks();
  for (int i = 0; i < 1000; ++i) {
    Item b = host::expr::compile("EVAL({|x| {|y| x + y}}, 1)");
    b.eval();
  }
  host::Collector::collect();
  EXPECT_EQ(host::Collector::liveBlocks(), before);
}

}  // namespace
