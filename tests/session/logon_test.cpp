// Logging on and off, opening and closing: credentials, one session per user name across
// processes, log-ons of several processes at once, the user's log files made by open and
// deleted by close or at program exit, and the recovery of a transaction that a crashed run
// left behind.
#include <unistd.h>

#include <filesystem>

#include "host/classkit/natives.h"
#include "host/rdd/area_scope.h"
#include "native/keys/scramble.h"
#include "native/log/log_file_set.h"
#include "session/error_table.h"
#include "session/log_module.h"
#include "session/session_util.h"
#include "tests/session/session_test_support.h"
#include "tests/support/child_process.h"

namespace {

using host::Item;
using twtest::BackgroundChild;
using twtest::dbVar;
using twtest::SessionTest;
namespace dbv = tw::dbv;

class LogOnTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    define();
    ASSERT_NO_FATAL_FAILURE(twtest::addUserRow(dosDir(), "ann", "secret", 5));
    ASSERT_NO_FATAL_FAILURE(twtest::addUserRow(dosDir(), "Bob", "pw", 1));
  }

  bool exists(const std::string& name) const { return std::filesystem::exists(file(name)); }
  bool usersRowInTransaction() { return tw::users::inTransaction(db.id()); }
};

TEST_F(LogOnTest, CredentialsAreCheckedCaseBlind) {
  struct Case {
    const char* user;
    const char* password;
    bool ok;
  } cases[] = {{"nobody", "secret", false}, {"ann", "wrong", false}, {"ann", "", false},
               {"ANN ", "SeCrEt", true},   {"bob", "PW", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.user) + "/" + c.password);
    EXPECT_EQ(db.logOn(c.user, c.password), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(db.userID().str().size(), 15u);
    EXPECT_EQ(tw::session::trim(db.userID().str()), tw::session::upper(tw::session::trim(c.user)));
    // A second log-on in the same session is refused, even for the same user.
    EXPECT_FALSE(db.logOn(c.user, c.password));
    EXPECT_FALSE(db.logOn("bob", "pw"));
    db.open().logOff();
    EXPECT_TRUE(db.userID().isNil());
    EXPECT_EQ(db.accessLevel(), -1);
  }
  EXPECT_TRUE(libraryCodes().empty());
}

TEST_F(LogOnTest, TheUsersRowGivesLevelAndNumber) {
  ASSERT_TRUE(db.logOn("bob", "pw"));
  EXPECT_EQ(db.accessLevel(), 1);
  EXPECT_EQ(db.id(), 2);  // Bob's row
  EXPECT_EQ(dbVar(dbv::password).str(), "PW        ");
}

TEST_F(LogOnTest, OpenAndReOpenNeedSomeoneLoggedOn) {
  db.open();
  db.reOpen();
  EXPECT_EQ(libraryCodes(), (std::vector<int>{917, 917}));
  EXPECT_FALSE(db.isOpen());
}

TEST_F(LogOnTest, OpenMakesTheLogAndCloseDeletesIt) {
  ASSERT_TRUE(db.logOn("ann", "secret"));
  db.open();
  ASSERT_TRUE(db.isOpen());
  EXPECT_FALSE(dbVar(dbv::init).asLogical());
  EXPECT_TRUE(exists("TW000000.log"));
  EXPECT_TRUE(exists("TW000000.twk"));
  host::rdd::WorkArea* log = tw::txlog::logArea();
  ASSERT_NE(log, nullptr);
  EXPECT_FALSE(log->shared());
  EXPECT_EQ(log->alias(), "SYSLOG");
  ASSERT_EQ(log->fieldCount(), 4);
  EXPECT_EQ(log->field(2).name, "RECORD");
  EXPECT_EQ(log->field(2).type, 'N');
  EXPECT_EQ(log->field(4).name, "POSTIMAGE");
  host::rdd::WorkArea* users = tw::users::area();
  users->goTo(db.id());
  EXPECT_EQ(users->getField("F4").str(), "TW000000");
  // Images round trip through the image file.
  log->append();
  tw::txlog::setPreImage(Item::arrayOf({Item::text("old"), Item::integer(7)}));
  tw::txlog::setPostImage(Item::array(0));
  EXPECT_EQ(tw::txlog::preImage().get(1).str(), "old");
  EXPECT_EQ(tw::txlog::postImage().length(), 0u);
  db.close();
  EXPECT_FALSE(db.isOpen());
  EXPECT_FALSE(exists("TW000000.log"));
  EXPECT_FALSE(exists("TW000000.twk"));
  EXPECT_EQ(tw::txlog::logArea(), nullptr);
  // Opening again makes a fresh log; logOff closes first.
  db.reOpen();
  EXPECT_TRUE(exists("TW000000.log"));
  db.logOff();
  EXPECT_FALSE(exists("TW000000.log"));
  EXPECT_TRUE(libraryCodes().empty());
}

// A second open while open changes nothing: the first open's log table and image file stay
// open and in use, and close deletes them, leaving no log file behind.
TEST_F(LogOnTest, ASecondOpenLeavesTheFirstWhole) {
  ASSERT_TRUE(db.logOn("ann", "secret"));
  db.open();
  ASSERT_TRUE(db.isOpen());
  host::rdd::WorkArea* log = tw::txlog::logArea();
  ASSERT_NE(log, nullptr);
  db.open();
  EXPECT_TRUE(libraryCodes().empty());
  EXPECT_TRUE(db.isOpen());
  ASSERT_EQ(tw::txlog::logArea(), log);
  log->append();
  tw::txlog::setPreImage(Item::arrayOf({Item::text("kept")}));
  EXPECT_EQ(tw::txlog::preImage().get(1).str(), "kept");
  db.close();
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir_)) {
    std::string name = e.path().filename().string();
    if (name.rfind("TW", 0) == 0) left.push_back(name);
  }
  EXPECT_TRUE(left.empty()) << left.front();
}

// The users table and the user's log files are the owner's only: the scrambling of names and
// passwords can be undone by anyone who can read them.
TEST_F(LogOnTest, UsersTableAndLogFilesAreTheOwnersOnly) {
  ASSERT_TRUE(db.logOn("ann", "secret"));
  db.open();
  for (const char* name : {"sysusers.dbf", "sysusers.twk", "TW000000.log", "TW000000.twk"}) {
    ASSERT_TRUE(exists(name)) << name;
    auto perms = std::filesystem::status(file(name)).permissions();
    EXPECT_EQ(perms & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
        << name;
  }
}

// A password that scrambles to a text cut short (a byte turned into 0) never logs on, whatever
// a row written before this rule holds; names are compared trimmed.
TEST_F(LogOnTest, OnlyWholeScrambledTextsCompare) {
  std::string key = tw::keys::scrambleKey();
  std::string cut(1, char(uint8_t(key[0]) ^ 0x80));  // scrambles to byte 0 at the first place
  ASSERT_FALSE(tw::users::storable("eve", cut));
  ASSERT_NO_FATAL_FAILURE(twtest::addUserRow(dosDir(), "eve", cut, 1));  // stored cut: empty
  EXPECT_FALSE(db.logOn("eve", cut));
  EXPECT_FALSE(db.logOn("eve", cut + "WRONG"));
  ASSERT_TRUE(db.logOn("  bob ", "pw"));
  EXPECT_EQ(db.userID().str(), "BOB            ");
}

TEST_F(LogOnTest, LogOffWhileNotOpenKeepsTheUser) {
  ASSERT_TRUE(db.logOn("ann", "secret"));
  db.logOff();
  EXPECT_FALSE(db.userID().isNil());
}

TEST_F(LogOnTest, ASecondLogCountsOnFromTheFirstFreeName) {
  std::ofstream(file("TW000000.log")) << "someone else's";
  ASSERT_TRUE(db.logOn("ann", "secret"));
  db.open();
  EXPECT_TRUE(exists("TW000001.log"));
  EXPECT_EQ(tw::txlog::logBasePath(), tw::session::upper(dir_) + "\\TW000001");
}

TEST_F(LogOnTest, AUserLogsOnInOneProcessAtATime) {
  host::rdd::closeAll();  // the children open their own files
  tw::session::resetForTesting();
  BackgroundChild holder([&] { return define().logOn("ann", "secret") ? 'y' : 'n'; });
  ASSERT_EQ(holder.ready(), 'y');
  define();
  EXPECT_FALSE(db.logOn("ann", "secret"));
  ASSERT_EQ(libraryCodes(), std::vector<int>{930});
  EXPECT_EQ(errors.back().spec.operation, "ANN            ");
  EXPECT_TRUE(db.userID().isNil());
  // Another user is not blocked, and the flag that serialises log-ons was lowered.
  EXPECT_TRUE(db.logOn("bob", "pw"));
}

// Log-ons are serialised by the users table's process flag.  Another process's log-on raises it
// for a moment, which a log-on waits out; a flag that stays raised (the database in another
// process's exclusive use) gives 953 once the time-out has passed.
TEST_F(LogOnTest, ALogOnWaitsForTheUsersFlagUpToTheTimeOut) {
  writeConfig("TIMEOUT=1\r\n");
  host::rdd::closeAll();
  tw::session::resetForTesting();
  auto raiseUsersFlag = [&] {
    define();
    host::rdd::AreaScope users(tw::users::area()->number());
    return host::callNative("SETPROCFLG").asLogical() ? 'y' : 'n';
  };
  {
    BackgroundChild lasting(raiseUsersFlag);
    ASSERT_EQ(lasting.ready(), 'y');
    define();
    EXPECT_FALSE(db.logOn("ann", "secret"));
    EXPECT_EQ(libraryCodes(), std::vector<int>{953});
  }
  host::rdd::closeAll();
  tw::session::resetForTesting();
  errors.clear();
  // Lowered a moment after the child says it holds the flag: the log-on below starts while
  // the flag is still raised (unless this process is slower than that moment, when it finds
  // the flag free) and gets in either way.
  BackgroundChild momentary(raiseUsersFlag, [] {
    ::usleep(300000);
    host::rdd::AreaScope users(tw::users::area()->number());
    host::callNative("CLRPROCFLG");
  });
  ASSERT_EQ(momentary.ready(), 'y');
  define();
  EXPECT_TRUE(db.logOn("ann", "secret"));
  EXPECT_TRUE(libraryCodes().empty());
}

TEST_F(LogOnTest, AUserWhoseProcessDiedCanLogOnAgain) {
  host::rdd::closeAll();
  tw::session::resetForTesting();
  BackgroundChild crashed([&] {
    if (!define().logOn("ann", "secret")) return 'n';
    db.open();
    return 'y';
  });
  ASSERT_EQ(crashed.ready(), 'y');
  crashed.kill();
  define();
  EXPECT_TRUE(db.logOn("ann", "secret"));
  EXPECT_TRUE(libraryCodes().empty());
}

TEST_F(LogOnTest, ExitOutsideATransactionDeletesTheLogFiles) {
  host::rdd::closeAll();
  tw::session::resetForTesting();
  twtest::ChildResult r = twtest::runInChild([&] {
    if (!define().logOn("ann", "secret")) return 2;
    db.open();
    if (!exists("TW000000.log") || !exists("TW000000.twk")) return 3;
    host::error::quit(0);  // the program's normal end: exit procedures run
  });
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.code, 0);
  EXPECT_FALSE(exists("TW000000.log"));
  EXPECT_FALSE(exists("TW000000.twk"));
}

TEST_F(LogOnTest, OpenUndoesTheTransactionACrashedRunLeft) {
  host::rdd::closeAll();
  tw::session::resetForTesting();
  // The crashed run: open, a transaction begun as `begin` marks it, then killed.
  BackgroundChild crashed([&] {
    if (!define().logOn("bob", "pw")) return 'n';
    db.open();
    tw::users::writeInTransaction(db.id(), true);
    tw::logio::setInTransaction(true);
    twtest::setDbVar(dbv::inProcess, Item::logical(true));
    return 'y';
  });
  ASSERT_EQ(crashed.ready(), 'y');
  crashed.kill();
  EXPECT_TRUE(exists("TW000000.log"));
  define();
  ASSERT_TRUE(db.logOn("bob", "pw"));
  EXPECT_TRUE(usersRowInTransaction());
  db.open();
  // The log of the unfinished transaction was reopened and the transaction ended.
  EXPECT_EQ(tw::txlog::logBasePath(), tw::session::upper(dir_) + "\\TW000000");
  EXPECT_FALSE(usersRowInTransaction());
  EXPECT_FALSE(db.inProcess());
  EXPECT_FALSE(dbVar(dbv::lRecovering).asLogical());
  EXPECT_TRUE(libraryCodes().empty());
}

TEST_F(LogOnTest, ASystemRollbackEndsTheTransactionOfTheUsersRow) {
  ASSERT_TRUE(db.logOn("ann", "secret"));
  db.open();
  tw::users::writeInTransaction(db.id(), true);
  twtest::setDbVar(dbv::inProcess, Item::logical(true));
  answer = Item::logical(false);
  EXPECT_FALSE(db.error(tw::err::kLockFailed).asLogical());
  EXPECT_TRUE(db.tx());
  EXPECT_FALSE(db.inProcess());
  EXPECT_FALSE(usersRowInTransaction());
  db.close();
  EXPECT_FALSE(exists("TW000000.log"));
}

}  // namespace
