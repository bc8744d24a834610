// The configuration file: defaults, every key, clamping, switch values, the empty line that
// ends the file, and unknown or archaic keys reported with the key as operation.
#include "native/keys/index_keys.h"
#include "session/error_table.h"
#include "session/session_util.h"
#include "tests/session/session_test_support.h"

namespace {

using host::Item;
using twtest::dbVar;
using twtest::SessionTest;
namespace dbv = tw::dbv;

using ConfigurationTest = SessionTest;

// With no configuration file written, define keeps the built-in values: a timeout of 30, a lock
// escalation of 16, and the listed switch defaults, each held as a logical rather than as a
// number.
TEST_F(ConfigurationTest, MissingFileLeavesTheDefaults) {
  define();
  EXPECT_EQ(dbVar(dbv::nTimeOut).asInt(), 30);
  EXPECT_EQ(dbVar(dbv::nEscalate).asInt(), 16);
  struct Default {
    int var;
    bool value;
  } defaults[] = {{dbv::alwaysCommit, true}, {dbv::errorBlip, true},  {dbv::lImplicit, false},
                  {dbv::autoAlter, false},   {dbv::onOpen, false},    {dbv::multiUser, true},
                  {dbv::recycle, true},      {dbv::specialNeg, false}};
  for (const Default& d : defaults) {
    // An ASSERT here ends the whole test at the first variable that is not a logical, so asLogical
    // is never called on a number or NIL.
    ASSERT_TRUE(dbVar(d.var).isLogical()) << d.var;
    EXPECT_EQ(dbVar(d.var).asLogical(), d.value) << d.var;
  }
  EXPECT_TRUE(libraryCodes().empty());
}

TEST_F(ConfigurationTest, EveryKeySetsItsVariable) {
  // Keys are matched regardless of case and of blanks inside them, so " lock escalate" sets
  // LOCKESCALATE. Values are compared regardless of case, so "NO" works, and "nope" and "false"
  // both switch an option off.
  writeConfig(
      "TimeOut = 12\r\n"
      " lock escalate = 40\r\n"
      "ALWAYSCOMMIT=no\r\n"
      "errorblip = NO\r\n"
      "ImplicitTransactions = yes\r\n"
      "AUTOALTER=YES\r\n"
      "OPENTABLES=yes\r\n"
      "MULTIUSER=nope\r\n"
      "RECYCLE=false\r\n"
      "NEGATIVEINDEX=Yes\r\n");
  define();
  EXPECT_EQ(dbVar(dbv::nTimeOut).asInt(), 12);
  EXPECT_EQ(dbVar(dbv::nEscalate).asInt(), 40);
  EXPECT_FALSE(dbVar(dbv::alwaysCommit).asLogical());
  EXPECT_FALSE(dbVar(dbv::errorBlip).asLogical());
  EXPECT_TRUE(dbVar(dbv::lImplicit).asLogical());
  EXPECT_TRUE(dbVar(dbv::autoAlter).asLogical());
  EXPECT_TRUE(dbVar(dbv::onOpen).asLogical());
  EXPECT_FALSE(dbVar(dbv::multiUser).asLogical());
  EXPECT_FALSE(dbVar(dbv::recycle).asLogical());
  EXPECT_TRUE(dbVar(dbv::specialNeg).asLogical());
  // NEGATIVEINDEX also sets the key builder's own global switch, which outlives the session, so
  // the test switches it back off at the end to keep later tests unaffected.
  EXPECT_TRUE(tw::keys::negativeKeys());  // handed to the key builder
  EXPECT_TRUE(libraryCodes().empty());
  tw::keys::setNegativeKeys(false);
}

// Only "yes" turns a switch on, in any case and with blanks inside ignored; "Y", "TRUE" and an
// empty value all give false. LOCKESCALATE is clamped to 0..1000: 5000 becomes 1000, -3 becomes 0,
// and the non-numeric "abc" reads as 0.
TEST_F(ConfigurationTest, SwitchValuesAndClamping) {
  struct Case {
    const char* line;
    int var;
    int expected;  // a logical as 0 / 1, or the number
  } cases[] = {
      {"MULTIUSER=yes", dbv::multiUser, 1},      {"MULTIUSER=YeS", dbv::multiUser, 1},
      {"MULTIUSER = y e s", dbv::multiUser, 1},  {"MULTIUSER=Y", dbv::multiUser, 0},
      {"MULTIUSER=TRUE", dbv::multiUser, 0},     {"MULTIUSER=", dbv::multiUser, 0},
      {"lockescalate = 5000", dbv::nEscalate, 1000},
      {"LOCKESCALATE=-3", dbv::nEscalate, 0},   {"LOCKESCALATE=abc", dbv::nEscalate, 0},
      {"LOCKESCALATE=1000", dbv::nEscalate, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    writeConfig(std::string(c.line) + "\r\n");
    define();
    Item v = dbVar(c.var);
    EXPECT_EQ(v.isLogical() ? int(v.asLogical()) : v.asInt(), c.expected);
    // Each case starts from a fresh session: the session state is reset and every work area is
    // closed, so the next define reads its own one-line file.
    tw::session::resetForTesting();
    host::rdd::closeAll();
  }
}

TEST_F(ConfigurationTest, AnEmptyLineEndsTheFileButABlankLineDoesNot) {
  // The line of three blanks is skipped and reading goes on. The bare CR LF after RECYCLE stops
  // the read, so LOCKESCALATE keeps its default and the unknown FOO key is never reported.
  writeConfig("TIMEOUT=5\r\n   \r\nRECYCLE=NO\r\n\r\nLOCKESCALATE=7\r\nFOO=1\r\n");
  define();
  EXPECT_EQ(dbVar(dbv::nTimeOut).asInt(), 5);
  EXPECT_FALSE(dbVar(dbv::recycle).asLogical());
  EXPECT_EQ(dbVar(dbv::nEscalate).asInt(), 16);  // after the empty line: not read
  EXPECT_TRUE(libraryCodes().empty());
}

TEST_F(ConfigurationTest, UnknownAndArchaicKeysAreReportedAndReadingGoesOn) {
  // Keys are reported upper-cased with their blanks removed, so "extra dbvs" becomes EXTRADBVS.
  // The line without an equals sign raises nothing, since only two codes arrive, and the TIMEOUT
  // after it is still applied.
  writeConfig("colour = red\r\nextra dbvs = 3\r\nno equals sign here\r\nTIMEOUT=9\r\n");
  define();
  ASSERT_EQ(libraryCodes(), (std::vector<int>{929, 909}));
  EXPECT_EQ(errors[0].spec.operation, "COLOUR");
  EXPECT_EQ(errors[0].spec.description, "Unknown configuration option");
  EXPECT_EQ(errors[1].spec.operation, "EXTRADBVS");
  EXPECT_EQ(errors[1].spec.description, "Archaic configuration option");
  EXPECT_EQ(dbVar(dbv::nTimeOut).asInt(), 9);
}

// DATABASEPATH is upper-cased and ends in exactly one backslash whether it had one or not; an
// empty value becomes a lone backslash. LOGPATH is upper-cased and gains a backslash too. Each
// reOpen reads the file anew, as each case's TIMEOUT=3 shows.
TEST_F(ConfigurationTest, PathsGainABackslashAndAreReadAgainOnReOpen) {
  define();
  // A user row is added first so that logOn succeeds before any reOpen is tried.
  ASSERT_NO_FATAL_FAILURE(twtest::addUserRow(dosDir(), "ann", "pw", 1));
  ASSERT_TRUE(db.logOn("ann", "pw"));
  std::filesystem::create_directory(file("logs"));
  struct Case {
    const char* line;
    const char* path;
  } cases[] = {{"DATABASEPATH = C:\\DATA", "C:\\DATA\\"},
               {"DATABASEPATH = c:\\data\\", "C:\\DATA\\"},
               {"DATABASEPATH=", "\\"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    writeConfig(std::string(c.line) + "\r\nLOGPATH=" + dir_ + "/logs\r\nTIMEOUT=3\r\n");
    db.reOpen();
    EXPECT_TRUE(db.isOpen());
    EXPECT_EQ(db.path(), c.path);
    EXPECT_EQ(db.logPath(), tw::session::upper(dir_) + "/LOGS\\");
    EXPECT_EQ(dbVar(dbv::nTimeOut).asInt(), 3);
    db.close();
  }
  EXPECT_TRUE(libraryCodes().empty());
}

}  // namespace
