// The demonstration's error handler: what it answers without asking, the texts and choices of
// its box, the error log, ending the program, and an error inside the handler.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "demo/datadict.h"
#include "demo/error_handler.h"
#include "demo_fixture.h"
#include "host/classkit/classkit.h"
#include "host/item/ascii.h"
#include "host/screen/keys.h"
#include "schema/schema.h"

namespace demo_test {
namespace {

namespace err = host::error;
namespace hs = host::screen;
namespace key = hs::key;
using host::Item;

// A DataDirTest with the demonstration's error handler installed. SetUp calls demo::errorSys()
// only after the base SetUp has entered the temporary folder, so errorlog.txt is written there and
// removed with it. TearDown undoes the handler and the error block before the folder goes.
class ErrorHandlerTest : public DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    demo::errorSys();
  }
  void TearDown() override {
    // The handler's own state is reset first, and then the error block is cleared, so the next
    // test starts with no handler installed.
    demo::resetErrorHandler();
    err::setErrorBlock(Item());
    DataDirTest::TearDown();
  }
  // Reads errorlog.txt whole and in binary, so its "\r\n" line ends are kept as written. A file
  // that is not there gives an empty string.
  std::string errorLog() const {
    std::ifstream in(file("errorlog.txt"), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // A spec from the library's subsystem with general code 0. The handler picks its message by
  // subCode, as the cases below show for 911, 930 and 950.
  static err::ErrorSpec library(int subCode, std::string description) {
    err::ErrorSpec e;
    e.genCode = 0;
    e.subSystem = "Tarnwick";
    e.subCode = subCode;
    e.description = std::move(description);
    return e;
  }
  // Runs fn as a program (quit() ends it there) and answers the exit code.
  static int asProgram(const std::function<void()>& fn) {
    // err::run needs an argv; one entry for the program name is enough. fn's normal return gives
    // 0, so any other code means the handler ended the program.
    char name[] = "twdemo";
    char* argv[] = {name};
    return err::run(1, argv, [&] {
      fn();
      return 0;
    });
  }
};

TEST_F(ErrorHandlerTest, MessagesAndChoicesFollowTheErrorsSubsystemCodeAndFlags) {
  struct Case {
    err::ErrorSpec spec;
    std::string message;
    std::vector<std::string> options;
  };
  // 911 allows retry and default, so the box offers those two buttons and no Quit.
  err::ErrorSpec dup = library(911, "Duplicate or null key");
  dup.fileName = "CUSTOMER.DBF";
  dup.canRetry = true;
  dup.canDefault = true;
  err::ErrorSpec other = library(950, "Some library text");
  other.operation = "putrec";
  // A subsystem that is not the library's gets a "SUBSYSTEM/code" prefix and the general
  // description. canRetry adds Retry after Quit.
  err::ErrorSpec open;
  open.genCode = err::kGenOpen;
  open.subSystem = "DBFNTX";
  open.subCode = 1001;
  open.fileName = "PARTS.DBF";
  open.canRetry = true;
  err::ErrorSpec bare;
  bare.genCode = err::kGenArg;
  bare.subCode = 1081;
  bare.description = "Argument error";
  bare.operation = "+";
  const Case cases[] = {
      {dup, "  This operation would create a duplicate or empty key: CUSTOMER.DBF",
       {" Retry ", " Default "}},
      {library(930, "x"), "  You are already logged on at another workstation", {"  Quit  "}},
      {other, "  Some library text: putrec", {"  Quit  "}},
      {open, "DBFNTX/1001  Open error: PARTS.DBF", {"  Quit  ", " Retry "}},
      {bare, "BASE/1081  Argument error: +", {"  Quit  "}},
  };
  // Each spec is turned into an error object, and both its text and its buttons are checked.
  for (const Case& c : cases) {
    const Item error = err::makeError(c.spec);
    EXPECT_EQ(demo::errorMessa(error), c.message);
    EXPECT_EQ(demo::errOptions(error), c.options) << c.message;
  }
  // A subsystem that is not text and a subcode that is not a number.
  const Item odd = err::makeError(bare);
  host::classkit::sendWith(odd, "_SUBSYSTEM", Item::integer(7));
  host::classkit::sendWith(odd, "_SUBCODE", Item::text("x"));
  EXPECT_EQ(demo::errorMessa(odd), "???" "/???  Argument error: +");  // split: no trigraph
}

TEST_F(ErrorHandlerTest, ADivisionByZeroIsAnsweredZeroWithoutABoxOrALogLine) {
  // The idle hook runs only while the handler waits for a key, so reaching it means a box was
  // shown.
  backend.setIdleHook([](hs::HeadlessBackend&) { FAIL() << "the handler waited for a key"; });
  EXPECT_EQ(err::raiseZeroDivisor("/").asInt(), 0);
  EXPECT_FALSE(host::dos::exists("errorlog.txt"));
}

TEST_F(ErrorHandlerTest, AShownErrorIsLoggedWithItsRoutinesAndAnsweredByTheChosenButton) {
  err::ErrorSpec e = library(911, "Duplicate or null key");
  e.fileName = "CUSTOMER.DBF";
  e.canRetry = true;
  e.canDefault = true;
  e.osCode = 5;
  std::string title, body, buttons;
  int waits = 0;
  // The hook runs at every wait. Only the first wait reads the box, but every wait presses Right
  // and Enter to choose the second button, Default.
  backend.setIdleHook([&](hs::HeadlessBackend& b) {
    if (waits++ == 0) {
      // The text with " (DOS Error 5)" makes two lines, the longer 48: the box is 52 wide
      // from column 14 and 7 high from row 6.
      title = host::trim(text(6, 14, 52));
      body = host::trim(text(7, 14, 52)) + "|" + host::trim(text(8, 14, 52));
      buttons = host::trim(text(11, 14, 52));
    }
    b.pushKeys({key::kRight, key::kEnter});  // " Default "
  });
  Item answer;
  {
    // Routines are stacked, so the log lists the inner one first: SAVEROW(34), then CUSTOMERS(12).
    // The block ends before the checks, so both are popped by then.
    err::Routine outer("CUSTOMERS", 12);
    err::Routine inner("SAVEROW", 34);
    answer = err::raise(e);
  }
  // Default answers logical false.
  EXPECT_TRUE(answer.isLogical() && !answer.asLogical());
  EXPECT_EQ(title, "Tarnwick Error");
  EXPECT_EQ(body,
            "This operation would create a duplicate or empty|key: CUSTOMER.DBF (DOS Error 5)");
  EXPECT_EQ(buttons, "Retry   Default");
  const std::string log = errorLog();
  const std::string expectedTail =
      "  This operation would create a duplicate or empty key: CUSTOMER.DBF (DOS Error 5)\r\n"
      "DOS Error 5\r\n";
  // Each entry begins with a blank line.
  ASSERT_EQ(log.substr(0, 2), "\r\n");
  EXPECT_NE(log.find(expectedTail), std::string::npos) << log;
  EXPECT_NE(log.find("Called from SAVEROW(34) \r\nCalled from CUSTOMERS(12) \r\n"),
            std::string::npos)
      << log;
  // A second error is appended.
  backend.setIdleHook([](hs::HeadlessBackend& b) { b.pushKey(key::kEnter); });  // " Retry "
  // Retry answers true. The first log must be a prefix of the second, which proves the entry was
  // appended.
  EXPECT_TRUE(err::raise(e).asLogical());
  const std::string twice = errorLog();
  EXPECT_EQ(twice.substr(0, log.size()), log);
  EXPECT_NE(twice.find(expectedTail, log.size()), std::string::npos);
}

TEST_F(ErrorHandlerTest, QuitAndEscEndTheProgramWithCodeOne) {
  // 933 offers Quit alone, so Enter on it and Esc must both end the program with code 1. `after`
  // staying false shows that raise never returned.
  for (int k : {key::kEnter, key::kEsc}) {
    backend.setIdleHook([k](hs::HeadlessBackend& b) { b.pushKey(k); });
    bool after = false;
    EXPECT_EQ(asProgram([&] {
                err::raise(library(933, "Nothing to update"));
                after = true;
              }),
              1);
    EXPECT_FALSE(after);
    // The handler is reset between the two rounds, so no state from the first quit carries over.
    demo::resetErrorHandler();
  }
  EXPECT_NE(errorLog().find("  There is nothing to update\r\n"), std::string::npos);
}

TEST_F(ErrorHandlerTest, AnErrorWhileTheBoxIsOpenEndsTheProgramWithTheAlert) {
  std::string alertText;
  int waits = 0;
  backend.setIdleHook([&](hs::HeadlessBackend& b) {
    // The first wait raises a second error inside the open box and pushes no key. Later waits scan
    // all 25 rows for the alert text and press Enter.
    if (waits++ == 0) {
      // The box of the first error is open: a second error arrives (a message block, say).
      err::raise(library(926, "Duplicate key"));
      return;
    }
    for (int row = 0; row < 25; ++row) {
      const std::string line = text(row, 0, 80);
      const size_t at = line.find("Error in error handler");
      if (at != std::string::npos) alertText = line.substr(at, 26);
    }
    b.pushKey(key::kEnter);
  });
  EXPECT_EQ(asProgram([] { err::raise(library(933, "Nothing to update")); }), 1);
  EXPECT_EQ(alertText, "Error in error handler ...");
}

TEST_F(ErrorHandlerTest, TheProtectedCustomersTriggerGetsItsOwnBoxAndNoLogLine) {
  demo::tarnwick();
  const tw::Table customer(tw::Db().table("CUS"));
  // The CUS table's first pre-trigger object, passed in the error's args, is what makes the
  // handler show the "No Way" box instead of its usual one. The answer is false and no log line is
  // written.
  const Item trigger = customer.get("APRETRIGS").get(1);
  ASSERT_TRUE(trigger.isObject());
  err::ErrorSpec e = library(937, "Pre-trigger failed");
  e.args = Item::arrayOf({trigger});
  e.canDefault = true;
  std::string title, line;
  backend.setIdleHook([&](hs::HeadlessBackend& b) {
    for (int row = 0; row < 25; ++row) {
      const std::string t = host::trim(text(row, 0, 80));
      if (t == "No Way") title = t;
      if (t.find("Dana Quillan") != std::string::npos) line = t;
    }
    b.pushKey(key::kEnter);
  });
  const Item answer = demo::errorHandl(err::makeError(e));
  EXPECT_TRUE(answer.isLogical() && !answer.asLogical());
  EXPECT_EQ(title, "No Way");
  EXPECT_EQ(line, "No one may delete Dana Quillan");
  EXPECT_FALSE(host::dos::exists("errorlog.txt"));
}

}  // namespace
}  // namespace demo_test
