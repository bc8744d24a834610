// The error object, the error block, the default handler's answers, BREAK and protected
// blocks, and the routine stack.
#include <gtest/gtest.h>

#include <string>

#include "host/classkit/classkit.h"
#include "host/error/error.h"

namespace err = host::error;
namespace ck = host::classkit;
using host::Args;
using host::Item;

namespace {

// Restores the error block and the network-error flag that a test changes.
class ErrorTest : public ::testing::Test {
 protected:
  // The block in force is saved before each test, so a test can install its own handler without
  // touching later tests.
  void SetUp() override { saved_ = err::errorBlock(); }
  // The net-error flag is cleared as well, because raising an open or append-lock error sets it.
  void TearDown() override {
    err::setErrorBlock(saved_);
    err::setNetErr(false);
  }
  // The error block that was in force when the test began.
  Item saved_;
};

// The error class must have exactly 14 variables, each at the index its errobj constant names;
// code that reads or writes the object by position with put relies on this.
TEST_F(ErrorTest, VariablesSitAtTheirDeclaredPositions) {
  struct Var {
    const char* name;
    int position;
  } vars[] = {
      {"ARGS", err::errobj::args},         {"CANDEFAULT", err::errobj::canDefault},
      {"CANRETRY", err::errobj::canRetry}, {"CANSUBSTITUTE", err::errobj::canSubstitute},
      {"CARGO", err::errobj::cargo},       {"DESCRIPTION", err::errobj::description},
      {"FILENAME", err::errobj::fileName}, {"GENCODE", err::errobj::genCode},
      {"OPERATION", err::errobj::operation}, {"OSCODE", err::errobj::osCode},
      {"SEVERITY", err::errobj::severity}, {"SUBCODE", err::errobj::subCode},
      {"SUBSYSTEM", err::errobj::subSystem}, {"TRIES", err::errobj::tries},
  };
  EXPECT_EQ(ck::varCount(err::errorClass()), 14);
  for (const Var& v : vars) EXPECT_EQ(ck::varIndex(err::errorClass(), v.name), v.position) << v.name;
  // Looking up the lower-case name "error" returns the same class.
  EXPECT_EQ(ck::findClass("error"), err::errorClass());
}

TEST_F(ErrorTest, ErrorBlockGetsAnObjectWhoseVariablesAnswerByName) {
  Item received;
  // The block keeps the error object it gets as its first argument and answers true.
  err::setErrorBlock(Item::block([&](Args a) {
    received = a[0];
    return Item::logical(true);
  }));
  err::ErrorSpec spec;
  spec.genCode = err::kGenOpen;
  spec.subSystem = "DBFNTX";
  spec.subCode = 1001;
  spec.operation = "USE";
  spec.fileName = "PARTS.DBF";
  spec.osCode = 2;
  spec.args = Item::arrayOf({Item::text("x")});
  spec.canRetry = true;
  spec.tries = 3;
  // raise builds an error object from the spec, passes it to the error block and returns whatever
  // the block answered.
  Item answer = err::raise(spec);
  EXPECT_TRUE(answer.asLogical());  // raise hands back the block's answer
  ASSERT_TRUE(received.isObject());

  // Messages are sent in mixed case, and each variable still answers.
  auto get = [&](const char* message) { return ck::send(received, message); };
  EXPECT_EQ(get("GENCODE").asInt(), err::kGenOpen);
  EXPECT_EQ(get("subSystem").str(), "DBFNTX");
  EXPECT_EQ(get("SubCode").asInt(), 1001);
  // The spec sets no description, so it is the general code's text, as genCodeText gives it.
  EXPECT_EQ(get("DESCRIPTION").str(), "Open error");  // the general code's text by default
  EXPECT_EQ(get("OPERATION").str(), "USE");
  EXPECT_EQ(get("FILENAME").str(), "PARTS.DBF");
  EXPECT_EQ(get("OSCODE").asInt(), 2);
  // The spec sets no severity, and the object reports kError.
  EXPECT_EQ(get("SEVERITY").asInt(), err::kError);
  EXPECT_TRUE(get("CANRETRY").asLogical());
  // Only canRetry was set; canDefault and canSubstitute stay false.
  EXPECT_FALSE(get("CANDEFAULT").asLogical());
  EXPECT_FALSE(get("canSubstitute").asLogical());
  EXPECT_EQ(get("TRIES").asInt(), 3);
  // ARGS is the very array the spec held, as sameRef checks.
  EXPECT_TRUE(get("ARGS").sameRef(spec.args));
  // CARGO starts as NIL.
  EXPECT_TRUE(get("CARGO").isNil());

  // A handler may change the object; readError sees what it holds now.
  ck::sendWith(received, "_CARGO", Item::text("note"));
  // An assignment message is the variable's name with an underscore in front.
  ck::sendWith(received, "_DESCRIPTION", Item::text("Custom"));
  EXPECT_EQ(get("CARGO").str(), "note");
  EXPECT_EQ(err::readError(received).description, "Custom");
  // The message has the form "Error SUBSYSTEM/SUBCODE  DESCRIPTION: FILENAME", with two spaces
  // before the description, and it uses the changed description.
  EXPECT_EQ(err::errorMessage(received), "Error DBFNTX/1001  Custom: PARTS.DBF");
}

TEST_F(ErrorTest, StandardDescriptions) {
  struct Case {
    int code;
    const char* text;
  } cases[] = {
      {err::kGenArg, "Argument error"},        {err::kGenZeroDiv, "Zero divisor"},
      {err::kGenComplexity, "Operation too complex"}, {err::kGenNoVarMethod, "No exported variable"},
      {err::kGenOpen, "Open error"},           {err::kGenAppendLock, "Append lock failed"},
      {err::kGenLock, "Lock Failure"},         {err::kGenReadOnly, "Write not allowed"},
      {9, ""},                                 {0, ""},
  };
  // Codes without a standard text, here 9 and 0, give an empty string.
  for (const Case& c : cases) EXPECT_EQ(err::genCodeText(c.code), c.text) << c.code;
}

TEST_F(ErrorTest, MessageTextFallsBackFromFileNameToOperation) {
  err::ErrorSpec s;
  s.genCode = err::kGenArg;
  s.subCode = 1081;
  s.operation = "+";
  // Without a file name the operation follows the colon; the subsystem reads BASE when the spec
  // sets none.
  EXPECT_EQ(err::errorMessage(err::makeError(s)), "Error BASE/1081  Argument error: +");
  s.operation.clear();
  // With neither a file name nor an operation, the colon and everything after it are left out.
  EXPECT_EQ(err::errorMessage(err::makeError(s)), "Error BASE/1081  Argument error");
  Item e = err::makeError(s);
  // Values of the wrong type are written by position: a number as the subsystem, text as the
  // subcode.
  e.put(err::errobj::subSystem, Item::integer(5));
  e.put(err::errobj::subCode, Item::text("x"));
  EXPECT_EQ(err::errorMessage(e), "Error \?\?\?/\?\?\?  Argument error");
}

TEST_F(ErrorTest, DefaultHandlerAnswersTheRecoverableErrors) {
  // An empty item removes the application's block, so only the default handler answers.
  err::setErrorBlock(Item());  // no application block: the default handler alone
  // A zero divisor is answered with the number 0 and leaves netErr unset.
  Item zero = err::raiseZeroDivisor("/");
  EXPECT_TRUE(zero.isNumeric());
  EXPECT_EQ(zero.asInt(), 0);
  EXPECT_FALSE(err::netErr());

  // This open error with canDefault true is answered false and sets netErr, so the caller sees a
  // failed open and the program goes on.
  Item refused = err::raiseOpenError("PARTS.DBF", 32, /*canDefault=*/true);
  EXPECT_TRUE(refused.isLogical());
  EXPECT_FALSE(refused.asLogical());
  EXPECT_TRUE(err::netErr());

  err::setNetErr(false);
  // The block saved at the start gives the same false answer for an append-lock failure and also
  // sets netErr.
  err::setErrorBlock(saved_);  // the block installed at start does the same
  Item append = err::raiseAppendLockFailed("PARTS.DBF");
  EXPECT_FALSE(append.asLogical());
  EXPECT_TRUE(err::netErr());
}

TEST_F(ErrorTest, BreakLeavesTheInnermostProtectedBlockWithItsValue) {
  std::string trace;
  Item got;
  // protect returns true when its body runs to the end, and false when a break leaves it.
  bool outerCompleted = err::protect([&] {
    bool innerCompleted = err::protect(
        [&] {
          trace += "a";
          // breakWith leaves the innermost protect at once and hands 42 to its recover block; the
          // rest of the body never runs.
          err::breakWith(Item::integer(42));
          trace += "never";
        },
        [&](const Item& v) { got = v; });
    // The inner protect returned false, so "b" is added, and the outer body ends normally.
    trace += innerCompleted ? "X" : "b";
  });
  EXPECT_TRUE(outerCompleted);
  EXPECT_EQ(trace, "ab");
  EXPECT_EQ(got.asInt(), 42);

  // A recover block may break again, to the next protected block out.
  Item outer;
  // The inner recover block breaks again with the value it got, which leaves the outer protect
  // too: the outer call returns false and its recover block receives "in".
  EXPECT_FALSE(err::protect([&] { err::protect([] { err::breakWith(Item::text("in")); },
                                               [](const Item& v) { err::breakWith(v); }); },
                            [&](const Item& v) { outer = v; }));
  EXPECT_EQ(outer.str(), "in");
}

TEST_F(ErrorTest, AnErrorBlockThatBreaksHandsTheErrorToTheProtectedBlock) {
  // The block never returns; it breaks with the error object it was handed.
  err::setErrorBlock(Item::block([](Args a) -> Item { err::breakWith(a[0]); }));
  Item caught;
  // raise calls the block inside the protected body, so the block's break carries the error object
  // to the recover block.
  bool completed = err::protect([] { err::raiseCreateError("LOG.TWK", 5); },
                                [&](const Item& v) { caught = v; });
  EXPECT_FALSE(completed);
  // readError turns the object back into a spec.
  err::ErrorSpec e = err::readError(caught);
  EXPECT_EQ(e.genCode, err::kGenCreate);
  EXPECT_EQ(e.fileName, "LOG.TWK");
  EXPECT_EQ(e.osCode, 5);
  // The test does not set canRetry, yet the create error reports it as true.
  EXPECT_TRUE(e.canRetry);
}

TEST_F(ErrorTest, RoutineStackFollowsActivationsAndUnwinding) {
  // With no routine active, level 0 has an empty name.
  EXPECT_EQ(err::procName(0), "");
  // A Routine puts a name and line on the stack for as long as it lives, and takes them off when
  // it is destroyed.
  err::Routine outer("MAIN", 10);
  {
    err::Routine inner("ERRORHANDL", 3);
    outer.setLine(12);  // the caller's line changes while the callee runs
    EXPECT_EQ(err::procName(0), "ERRORHANDL");
    EXPECT_EQ(err::procLine(0), 3);
    EXPECT_EQ(err::procName(1), "MAIN");
    EXPECT_EQ(err::procLine(1), 12);
    EXPECT_EQ(err::procName(2), "");
    EXPECT_EQ(err::procLine(2), 0);
    EXPECT_EQ(err::procName(-1), "");
  }
  // A break out of the protected body destroys the Routine inside it, which takes DEEP off the
  // stack.
  err::protect([] {
    err::Routine deeper("DEEP", 1);
    err::breakWith();
  });
  EXPECT_EQ(err::procName(0), "MAIN");  // BREAK popped DEEP
  EXPECT_EQ(err::procName(1), "");
}

}  // namespace
