// The program from its start in a prepared data directory: the banner, the log-on dialog typing
// itself or read from the keyboard, the main menu with its messages, the schema viewer, leaving
// by the menu and by Alt-X, log-on failures, and a walk through every choice of the menu.
#include <gtest/gtest.h>

#include <cstdlib>

#include "demo/error_handler.h"
#include "demo/main_menu.h"
#include "demo/sample_data.h"
#include "demo/screen_helpers.h"
#include "demo/startup.h"
#include "demo_fixture.h"
#include "host/item/ascii.h"
#include "host/screen/keyboard.h"
#include "host/screen/keys.h"
#include "host/screen/settings.h"

namespace demo_test {
namespace {

namespace hs = host::screen;
namespace key = hs::key;
using host::Item;

// One prepared directory for the whole suite; each test works on a copy of it.
class StartupTest : public DataDirTest {
 protected:
  static void SetUpTestSuite() {
    prepared_ = twtest::makeTempDir("twdemo-prepared");
    std::string error;
    ASSERT_TRUE(demo::prepareDataDirectory(prepared_, nullptr, &error)) << error;
    tw::session::resetForTesting();
    host::rdd::closeAll();
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    std::filesystem::remove_all(prepared_, ignored);
  }
  void SetUp() override {
    DataDirTest::SetUp();
    std::filesystem::copy(prepared_, dir_, std::filesystem::copy_options::recursive |
                                               std::filesystem::copy_options::overwrite_existing);
    demo::restartAutoTyping();
  }
  void TearDown() override {
    ::unsetenv("TWKDEMOPASS");
    demo::resetErrorHandler();
    DataDirTest::TearDown();
  }

  // Runs the program as main.cpp does (with the demonstration's error handler) with the
  // arguments after the program name; answers the exit code.
  int runProgram(std::vector<std::string> arguments = {}) {
    std::vector<std::string> words = {"twdemo"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    return host::error::run(static_cast<int>(argv.size()), argv.data(), [this] {
      demo::errorSys();
      loggedOn_ = demo::demoMain();
      return 0;
    });
  }

  // Feeds one key at each wait of the program for a key, after `check` has looked at the
  // screen of that wait (the index of the wait is its argument).
  void onEachWait(std::vector<int> keys, std::function<void(size_t)> check = {}) {
    backend.setIdleHook([this, keys = std::move(keys), check, n = size_t{0}](
                            hs::HeadlessBackend& b) mutable {
      if (check) check(n);
      if (n < keys.size()) b.pushKey(keys[n]);
      ++n;
    });
  }

  static std::string prepared_;
  bool loggedOn_ = false;
};
std::string StartupTest::prepared_;

TEST_F(StartupTest, TheDialogTypesItselfLogsOnAndTheMenuLeavesAfterConfirmation) {
  std::vector<std::string> messages;
  std::string banner, notice, dialogAfter;
  // Wait 0: the main menu.  Up wraps to Exit, Enter asks; wait 2: the box; Enter says Yes.
  onEachWait({key::kDown, key::kUp, key::kUp, key::kEnter, key::kEnter}, [&](size_t n) {
    if (n == 0) {
      banner = text(2, 2, 76);
      notice = text(24, 0, 80);
      dialogAfter = text(13, 27, 10);
    }
    if (n < 4) messages.emplace_back(host::trimRight(text(23, 0, 80)));
    if (n == 4) EXPECT_EQ(host::trim(text(8, 22, 35)), "Exit Tarnwick Demo Application?");
  });
  EXPECT_EQ(runProgram(), 0);
  EXPECT_TRUE(loggedOn_);
  EXPECT_EQ(host::trim(banner), "Tarnwick Demonstration Program");
  EXPECT_EQ(host::trim(notice), host::trim(demo::kNoticeLine));
  EXPECT_EQ(dialogAfter, std::string(10, ' '));  // "Password :" is gone with the dialog
  EXPECT_EQ(messages,
            (std::vector<std::string>{
                "Demonstrates tarnwick enforcement of referential and entity integrity.",
                "Begin, commit, roll back, and do data entry.",
                "Demonstrates tarnwick enforcement of referential and entity integrity.",
                "Exit Tarnwick demo."}));
  // DEMOUSER, Enter, LUMBRASK: 17 characters typed 0.2 seconds apart.
  EXPECT_NEAR(backend.virtualSeconds(), 17 * 0.2, 1e-6);
  EXPECT_TRUE(demo::autoTypingScript().empty());
  EXPECT_TRUE(backend.tones().empty());
  // At the end the screen is cleared with the cursor on and blink on.
  EXPECT_EQ(host::trim(text(2, 0, 80)), "");
  EXPECT_EQ(backend.cursor().shape, hs::kCursorNormal);
}

TEST_F(StartupTest, WithNoAutoLogTheFieldsAreTypedInUpperCaseAndThePasswordIsNotShown) {
  std::string userField, passwordField;
  std::vector<int> keys;
  for (char c : std::string("demouser\r")) keys.push_back(c);
  for (char c : std::string("lumbras")) keys.push_back(c);
  keys.push_back('k');
  keys.push_back(key::kEnter);
  keys.push_back(key::kAltX);  // in the main menu
  onEachWait(keys, [&](size_t n) {
    if (n == 16) {  // the password typed but for its last letter
      userField = text(12, 38, 15);
      passwordField = text(13, 38, 10);
    }
  });
  EXPECT_EQ(runProgram({"/NOAUTOLOG"}), 0);
  EXPECT_TRUE(loggedOn_ == false);  // Alt-X ended the program inside the menu
  EXPECT_EQ(userField, "DEMOUSER       ");
  EXPECT_EQ(passwordField, "*******   ");
  EXPECT_EQ(backend.virtualSeconds(), 0);  // nothing typed by itself
  EXPECT_EQ(demo::autoTypingScript().size(), 17u);
}

TEST_F(StartupTest, AWrongPasswordFailsTwiceWithATonesAndTheDatabaseIsNotOpened) {
  ::setenv("TWKDEMOPASS", "WRONG", 1);
  demo::restartAutoTyping();
  onEachWait({});
  EXPECT_EQ(runProgram(), 0);
  EXPECT_FALSE(loggedOn_);
  EXPECT_TRUE(demo::logOnRefused());
  ASSERT_EQ(backend.tones().size(), 2u);
  EXPECT_EQ(backend.tones()[0].frequency, 400);
  EXPECT_FALSE(tw::Db().isOpen());
}

TEST_F(StartupTest, EscInTheDialogEndsWithoutLoggingOn) {
  onEachWait({key::kEsc});
  EXPECT_EQ(runProgram({"/NOAUTOLOG"}), 0);
  EXPECT_FALSE(loggedOn_);
  EXPECT_FALSE(demo::logOnRefused());
  EXPECT_TRUE(backend.tones().empty());
}

TEST_F(StartupTest, TheSchemaViewerShowsDatadictWithItsStatusAndIsSkippedWithoutTheFile) {
  std::string label, status, firstLine;
  // Main menu: Down x3 to "View Data Dictionary", Enter; in the viewer Down, then Esc; then
  // Alt-X in the menu.
  onEachWait({key::kDown, key::kDown, key::kDown, key::kEnter, key::kDown, key::kEsc, key::kAltX},
             [&](size_t n) {
               if (n == 5) {
                 label = text(24, 0, 18);
                 status = text(24, 50, 22);
                 firstLine = text(0, 0, 40);
               }
             });
  EXPECT_EQ(runProgram(), 0);
  EXPECT_EQ(label, "File: demodict.prg");
  // " Line: " and 3 columns from 50, " Col: " and 2 columns from 61.
  EXPECT_EQ(status, " Line: 2    Col: 0    ");
  EXPECT_EQ(firstLine.substr(0, 2), "//");

  std::filesystem::remove(file("datadict.prg"));
  tw::session::resetForTesting();
  host::rdd::closeAll();
  hs::resetScreen();
  hs::setBackend(&backend);
  demo::restartAutoTyping();
  size_t waits = 0;
  onEachWait({key::kDown, key::kDown, key::kDown, key::kEnter, key::kAltX},
             [&](size_t) { ++waits; });
  EXPECT_EQ(runProgram(), 0);
  EXPECT_EQ(waits, 5u);  // Enter on choice 4 went straight back to the menu
}

// The whole program headless: every choice of the main menu opens its screen (called by host
// name) and is left, the transaction screen rolls back a real delete, and the menu's Exit ends
// the program.  Each step names a text the screen shows at that key wait, then types its key.
TEST_F(StartupTest, EveryMenuChoiceOpensItsScreenAndTheProgramLeaves) {
  struct Step {
    const char* shows;  // "" when this wait is not checked
    int key;
  };
  constexpr const char* kPanel = "PgUp/PgDn to scroll";  // a screen's help panel
  const std::vector<Step> steps = {
      {"Referential Integrity", key::kEnter},
      {kPanel, key::kEsc},
      {"R e f e r e n t i a l", key::kTab},
      {"", key::kEsc},
      {"Transaction Tracking", key::kDown},
      {"", key::kEnter},
      {kPanel, key::kEsc},
      {"T r a n s a c t i o n", key::kAltB},
      {" TRANSACTION ", key::kDel},
      {"", key::kAltR},
      {"The transaction has been rolled back.", key::kEnter},
      {"", key::kCtrlPgUp},
      {"", key::kEsc},
      {"Multiple Contexts", key::kDown},
      {"", key::kEnter},
      {kPanel, key::kEsc},
      {"M u l t i p l e", key::kAltF},
      {"Filter Expression:", 'x'},
      {"", key::kEnter},
      {"The specified filter condition is invalid.", key::kEnter},
      {"", key::kEsc},
      {"View Data Dictionary", key::kDown},
      {"", key::kDown},
      {"", key::kEnter},
      {"Salesmen Table", key::kEnter},
      {"Enter : Modify", key::kEsc},
      {"Table Maintenance", key::kEnter},
      {"Part Table", key::kDown},
      {"", key::kEnter},
      {"PARTS", key::kEsc},
      {"Exit", key::kDown},
      {"", key::kEnter},
      {"Exit Tarnwick Demo Application?", key::kEnter},
  };
  // TRANSACT's first customer row: another customer after the delete, the same after the
  // rollback (and the move to the top).
  constexpr int kTransactBegun = 8, kDeleted = 9, kBackAtTop = 12;
  std::string firstCustomer;
  size_t waits = 0;
  onEachWait({}, [&](size_t n) {
    waits = n + 1;
    if (n >= steps.size()) return;
    if (*steps[n].shows) {
      EXPECT_TRUE(screenHas(steps[n].shows))
          << "wait " << n << " should show \"" << steps[n].shows << "\":\n" << screenDump();
    }
    if (n == kTransactBegun) firstCustomer = text(5, 1, 39);
    if (n == kDeleted) EXPECT_NE(text(5, 1, 39), firstCustomer);
    if (n == kBackAtTop) EXPECT_EQ(text(5, 1, 39), firstCustomer);
    backend.pushKey(steps[n].key);
  });
  EXPECT_EQ(runProgram(), 0);
  EXPECT_TRUE(loggedOn_);
  EXPECT_EQ(waits, steps.size());  // every step ran, and the program waited for no more
  EXPECT_NE(firstCustomer.find_first_not_of(' '), std::string::npos);
}

}  // namespace
}  // namespace demo_test
