// Error reporting: the error objects of codes 901-957 as the application's handler receives
// them, the interceptor's answers and system rollbacks, and the recovery from running out of
// file handles.
#include "host/dos/dos.h"
#include "session/error_table.h"
#include "tests/session/session_test_support.h"

namespace {

using host::Item;
using twtest::dbVar;
using twtest::setDbVar;
using twtest::SessionTest;
namespace dbv = tw::dbv;
namespace errobj = host::error::errobj;

using ErrorTest = SessionTest;

// One row of the expected error list: the code, its description, and whether the error allows a
// default and a retry.
struct Expected {
  int code;
  const char* text;
  bool canDefault;
  bool canRetry;
};

// Transcribed from the library's documented error list.
constexpr bool D = true, R = true, n = false;
// D and R both stand for true and n for false, so each row reads as a table of the two flag
// columns.
const Expected kErrors[] = {
    {901, "Record has changed since being acquired", D, n},
    {902, "Unable to obtain lock", D, R},
    {903, "Action restricted by integrity rules", D, n},
    {904, "Referential integrity update failure", D, n},
    {905, "Index does not exist", n, n},
    {906, "Attempt to index on illegal type", n, n},
    {907, "Column name does not exist", n, n},
    {908, "Index expression does not match definition", n, R},
    {909, "Archaic configuration option", D, n},
    {910, "Unable to open table", n, R},
    {911, "Null or duplicate primary key", D, n},
    {912, "Cannot unlock while in transaction", D, n},
    {913, "Error on transaction rollback", n, n},
    {914, "Attempt to define second primary key", n, n},
    {915, "Table structure does not match definition", n, n},
    {916, "Foreign key does not match primary key", n, n},
    {917, "No one is logged on", D, n},
    {918, "Table has no primary key", n, n},
    {919, "Record locking control fault", n, n},
    {920, "Cannot update, context is not locked", D, n},
    {921, "Lock control underflow", n, n},
    {922, "Unable to create log file", n, n},
    {923, "Foreign key has no referent in parent table", D, n},
    {924, "Savepoint does not exist", D, n},
    {925, "Column cannot be NULL", D, n},
    {926, "Action would violate unique index", D, n},
    {927, "Out of file handles", n, n},
    {928, "Value is not in domain", D, n},
    {929, "Unknown configuration option", n, n},
    {930, "User is already logged on", n, n},
    {931, "Type mismatch in column", D, n},
    {932, "Invalid column type", n, n},
    {933, "The context is empty", D, n},
    {934, "Unknown referential integrity option", D, n},
    {935, "Cannot assign to a virtual column", D, n},
    {936, "Too many columns to format for this index", D, n},
    {937, "Pre-update trigger procedure failed", D, n},
    {938, "Post-update trigger procedure failed", D, n},
    {939, "Trigger does not evaluate to logical", n, n},
    {940, "Column name already exists", n, n},
    {941, "Index contains both columns and expression", n, n},
    {942, "Expression index cannot be primary key", n, n},
    {943, "Cannot format on an expression index", D, n},
    {944, "Error creating row in singleton table", n, n},
    {945, "Singleton table has too many rows", n, n},
    {946, "Add or delete invalid on singleton table", D, n},
    {947, "Cannot grab a table which is already defined", D, n},
    {948, "Alias is already in use", D, n},
    {949, "Table does not exist", D, n},
    {950, "Autoincrement column has no index", n, n},
    {951, "Cannot assign to an autoincrement column", D, n},
    {952, "Unable to secure update access", D, n},
    {953, "The database is not available", D, n},
    {954, "Circular relationship detected", n, n},
    {955, "Table is target of foreign key reference", D, n},
    {956, "Trigger name already exists", n, n},
    {957, "Trigger does not exist", D, n},
};

// Each of the 57 codes is raised with an operation, a file name and an argument array. The handler
// is set to answer true, and it must receive exactly one error object per code, carrying those
// details unchanged.
TEST_F(ErrorTest, EveryCodeReachesTheHandlerWithItsTextFlagsAndDetails) {
  ASSERT_EQ(std::size(kErrors), 57u);
  define();
  answer = Item::logical(true);
  for (const Expected& e : kErrors) {
    SCOPED_TRACE(e.code);
    // errors collects what the handler received; clearing it for each code keeps every check to
    // the one error just raised.
    errors.clear();
    Item args = Item::arrayOf({Item::integer(e.code)});
    Item reply = db.error(e.code, Item::text("OP"), Item::text("FILE.DBF"), args);
    EXPECT_TRUE(reply.asLogical());  // the handler's answer comes back
    ASSERT_EQ(errors.size(), 1u);
    const host::error::ErrorSpec& s = errors[0].spec;
    EXPECT_EQ(s.subSystem, "Tarnwick");
    EXPECT_EQ(s.subCode, e.code);
    EXPECT_EQ(s.description, e.text);
    EXPECT_EQ(s.canDefault, e.canDefault);
    EXPECT_EQ(s.canRetry, e.canRetry);
    // Severity follows from the default flag: 1 when the error can default, 2 when it cannot. So
    // 902 gives 1 and 905 gives 2.
    EXPECT_EQ(s.severity, e.canDefault ? 1 : 2);
    EXPECT_EQ(s.operation, "OP");
    EXPECT_EQ(s.fileName, "FILE.DBF");
    // The argument array reaches the error object as the same reference that was passed in.
    EXPECT_TRUE(errors[0].object.get(errobj::args).sameRef(args));
  }
}

// With only the code given, the operation, file name and arguments stay NIL. 917 can default, so
// its severity is 1.
TEST_F(ErrorTest, DetailsNotGivenStayNil) {
  define();
  db.error(917);
  ASSERT_EQ(errors.size(), 1u);
  for (int v : {errobj::operation, errobj::fileName, errobj::args})
    EXPECT_TRUE(errors[0].object.get(v).isNil()) << v;
  EXPECT_EQ(errors[0].spec.severity, 1);
}

// The interceptor's decisions: which errors roll the open transaction back, and whether the
// application saw the transaction still open.  The transaction is set up by hand: the
// session's state as `begin` leaves it.
TEST_F(ErrorTest, UnresolvedErrorsRollTheTransactionBack) {
  // Each case sets whether a transaction is open, whether a rollback is already running, and what
  // the handler answers. It then checks whether the system rolled back and what inProcess the
  // handler saw while deciding.
  struct Case {
    int code;
    bool inTx;
    bool inRollback;
    bool answer;
    bool rolledBack;   // the system rolled back
    bool sawOpenTx;    // the handler saw inProcess true
  } cases[] = {
      {902, false, false, true, false, false},  // retried: nothing to roll back
      {902, false, false, false, false, false},
      {902, true, false, true, false, true},    // the caller retries; transaction kept
      {902, true, false, false, true, true},    // declined: rolled back after asking
      {925, true, false, true, true, false},    // not retryable: rolled back before asking
      {925, false, false, true, false, false},
      {925, true, true, false, false, true},    // during a rollback: never another one
  };
  define();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.code << " inTx " << c.inTx << " inRollback "
                                      << c.inRollback << " answer " << c.answer);
    errors.clear();
    // The open transaction is set up through the session variables alone: inProcess marks it.
    // sysRollback is cleared each time so that each case's outcome is its own.
    setDbVar(dbv::inProcess, Item::logical(c.inTx));
    setDbVar(dbv::inRollback, Item::logical(c.inRollback));
    setDbVar(dbv::sysRollback, Item::logical(false));
    answer = Item::logical(c.answer);
    EXPECT_EQ(db.error(c.code).asLogical(), c.answer);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].inProcessSeen, c.sawOpenTx);
    EXPECT_EQ(db.sysRollback(), c.rolledBack);
    // A system rollback clears inProcess but leaves tx true. For example, 902 inside a transaction
    // answered false gives inProcess false and tx true until the application ends the transaction.
    EXPECT_EQ(db.inProcess(), c.inTx && !c.rolledBack);
    // After a system rollback tx stays true until the application ends the transaction.
    EXPECT_EQ(db.tx(), c.inTx || c.rolledBack);
    if (c.rolledBack) {
      // Only the application's own rollback clears tx after a system rollback, as the check that
      // follows confirms.
      db.rollback();
      EXPECT_FALSE(db.tx());
    }
  }
  // inRollback is reset afterwards, since the last case leaves it true.
  setDbVar(dbv::inRollback, Item::logical(false));
}

// A host error from the BASE subsystem passes through the same interceptor as the library's own
// codes. With inProcess set, the system rolls the transaction back.
TEST_F(ErrorTest, HostErrorsGoThroughTheInterceptorToo) {
  define();
  setDbVar(dbv::inProcess, Item::logical(true));
  host::error::raiseZeroDivisor("/");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].spec.subSystem, "BASE");
  EXPECT_FALSE(errors[0].inProcessSeen);  // not retryable: rolled back first
  EXPECT_TRUE(db.sysRollback());
}

// These tests raise the driver's out-of-handles error against three fake tables registered with
// the session.
class FileHandleTest : public ErrorTest {
 protected:
  // An error as the driver raises it when an open finds no free handle.
  Item raiseOutOfHandles() {
    // The spec carries the driver's open error with the DOS too-many-open-files code. It allows
    // both retry and default, so the answer returned decides between retrying the open (true) and
    // giving up (false).
    host::error::ErrorSpec spec;
    spec.genCode = host::error::kGenOpen;
    spec.subSystem = "DBFNTX";
    spec.subCode = 1001;
    spec.osCode = host::dos::kErrTooManyOpenFiles;
    spec.canRetry = true;
    spec.canDefault = true;
    return host::error::raise(spec);
  }

  Item announced;  // the table being opened
  Item old, recent;
  // define must run before the tables are added, because ADDTABLE, SETMRU and POSTTABLE are sent
  // to the session object.
  void SetUp() override {
    ErrorTest::SetUp();
    define();
    announced = twtest::fakeTable("NEWTAB", "NEWTAB", 2, false);
    old = twtest::fakeTable("OLD", "OLD", 2);
    recent = twtest::fakeTable("RECENT", "RECENT", 1);
    for (const Item& t : {announced, old, recent})
      host::classkit::sendWith(db.object(), "ADDTABLE", t);
    // SETMRU on OLD and then on RECENT leaves OLD as the less recently used of the two, so OLD is
    // the one expected to close first.
    host::classkit::sendWith(db.object(), "SETMRU", old);
    host::classkit::sendWith(db.object(), "SETMRU", recent);
    // POSTTABLE names NEWTAB as the table whose open is under way.
    host::classkit::sendWith(db.object(), "POSTTABLE", announced);
  }
};

// The interceptor deals with the error without calling the application's handler. It closes one
// table, OLD, and answers true so that the open is tried again.
TEST_F(FileHandleTest, LeastRecentlyUsedTablesAreClosedAndTheOpenRetries) {
  int closes = twtest::closeCount();
  EXPECT_TRUE(raiseOutOfHandles().asLogical());
  EXPECT_TRUE(errors.empty());  // handled silently
  EXPECT_EQ(twtest::closeCount(), closes + 1);
  EXPECT_FALSE(tw::access::varLogical(old, tw::tbl::status));  // the least recent one
  EXPECT_TRUE(tw::access::varLogical(recent, tw::tbl::status));
}

TEST_F(FileHandleTest, NoClosableTableMeansGiveUpInsteadOfRetryingForEver) {
  // Tables holding locks are not closed: both hold one.
  Item locks = dbVar(dbv::aLocks);
  for (const char* name : {"OLD", "RECENT"})
    locks.append(Item::arrayOf({Item::text(name), Item::integer(1), Item::integer(0),
                                Item::logical(false), Item::array(0)}));
  // The answer is false, not a retry that would free no handle. 927 is reported once, and OLD
  // stays open.
  EXPECT_FALSE(raiseOutOfHandles().asLogical());
  EXPECT_EQ(libraryCodes(), std::vector<int>{927});  // freeHandles reports it
  EXPECT_TRUE(tw::access::varLogical(old, tw::tbl::status));
}

// With init set, the interceptor answers false at once: the handler is not called, nothing is
// reported, and no table is closed.
TEST_F(FileHandleTest, DuringOpenTheOpenGivesUp) {
  setDbVar(dbv::init, Item::logical(true));
  EXPECT_FALSE(raiseOutOfHandles().asLogical());
  EXPECT_TRUE(errors.empty());
  EXPECT_TRUE(tw::access::varLogical(old, tw::tbl::status));
  // init is reset so the flag does not stay set after the test.
  setDbVar(dbv::init, Item::logical(false));
}

}  // namespace
