// Logging on and off, and opening and closing the database: messages `logOn`, `logOff`,
// `open`, `close`, `reOpen` and the hidden `openLogFile`.
//
// A logged-on user holds the record lock on its row of the users table until it logs off, so
// that one user name is in use by one process at a time; logging on is serialised between
// processes by the users table's process flag.  Opening makes the user's log and undoes a
// transaction that the user's earlier run left unfinished; closing rolls back, deletes the log
// files and closes the tables.
#include "host/classkit/natives.h"
#include "host/rdd/area_scope.h"
#include "host/rdd/work_areas.h"
#include "session/error_table.h"
#include "session/lock_manager.h"
#include "session/log_module.h"
#include "session/session_util.h"
#include "session/transactions.h"
#include "session/users_table.h"

namespace tw::session {
namespace {

// Natives of the lock layer and the live-record seek, called by their host names.
constexpr std::string_view kSetProcessFlag = "SETPROCFLG";
constexpr std::string_view kClearProcessFlag = "CLRPROCFLG";
constexpr std::string_view kLiveSeek = "DBRSEEK";

constexpr int32_t kNoAccessLevel = -1;

// Raises the users table's process flag (the users table is the current work area).  Another
// process raises it for the moment of its own log-on, or keeps it for as long as it holds the
// database in exclusive use: a log-on waits out the first, polling for up to the configured
// time-out, so that users logging on at the same moment all get in, and gives up on the second.
bool raiseUsersFlag() {
  return locks::pollForTimeOut([] { return host::callNative(kSetProcessFlag).asLogical(); });
}

// The users table's process flag, raised by the caller; lowered when the scope ends, also when
// an error handler leaves with BREAK, so that a failed log-on never leaves the database
// unavailable to every other process.  REQUIRES: the users table is the current work area for
// the whole scope.
class RaisedProcessFlag {
 public:
  RaisedProcessFlag() = default;
  ~RaisedProcessFlag() { host::callNative(kClearProcessFlag); }
  RaisedProcessFlag(const RaisedProcessFlag&) = delete;
  RaisedProcessFlag& operator=(const RaisedProcessFlag&) = delete;
};

// Sets init for the life of `open`; false again on every path out.
class OpeningScope {
 public:
  OpeningScope() { setSv(dbv::init, Item::logical(true)); }
  ~OpeningScope() { setSv(dbv::init, Item::logical(false)); }
  OpeningScope(const OpeningScope&) = delete;
  OpeningScope& operator=(const OpeningScope&) = delete;
};

bool loggedOn() { return !sv(dbv::userID).isNil(); }

uint32_t userRow() { return static_cast<uint32_t>(access::varInt(db(), dbv::id)); }

// Seeks the user's live row; true when it exists and the password matches.
bool findUser(host::rdd::WorkArea& users, const std::string& name, const std::string& password) {
  if (!users::storable(name, password)) return false;  // could only match by a cut text
  Item key = Item::text(users::scrambledName(name));
  if (!host::callNativeWith(kLiveSeek, key, Item::logical(false)).asLogical()) return false;
  std::string stored = padRight(users.getField(users::kFieldPassword).str(), users::kPasswordWidth);
  return stored == padRight(users::scrambledPassword(password), users::kPasswordWidth);
}

void becomeUser(host::rdd::WorkArea& users, const std::string& name, const std::string& password) {
  setSv(dbv::userID, Item::text(name));
  setSv(dbv::password, Item::text(password));
  setSv(dbv::accessLevel,
        Item::integer(users::levelOf(users.getField(users::kFieldLevel).str())));
  setSv(dbv::id, Item::integer(users.recNo()));
}

// logOn (user name, password): true when the user is now logged on.
void logOn(host::Frame& f) {
  f.retLogical(false);
  std::string name = users::normalName(f.text(1));
  std::string password = users::normalPassword(f.text(2));
  if (loggedOn()) return;
  host::rdd::WorkArea* users = users::area();
  if (!users) return;
  host::rdd::AreaScope selectUsers(users->number());
  if (!findUser(*users, name, password)) return;
  if (!raiseUsersFlag()) {
    reportError(err::kDatabaseUnavailable);
    return;
  }
  RaisedProcessFlag flag;
  if (!users->lockRecord(users->recNo(), true)) {
    reportError(err::kAlreadyLoggedOn, Item::text(name));
    return;
  }
  becomeUser(*users, name, password);
  f.retLogical(true);
}

// logOff: when open and logged on, closes the database and releases the user's row.
void logOff(host::Frame& f) {
  f.ret(f.receiver());
  if (!svLogical(dbv::status) || !loggedOn()) return;
  sendDb("CLOSE");
  if (host::rdd::WorkArea* users = users::area()) users->unlockRecord(userRow());
  setSv(dbv::userID, Item());
  setSv(dbv::password, Item());
  setSv(dbv::accessLevel, Item::integer(kNoAccessLevel));
  setSv(dbv::id, Item());
  sendDb("REESTABLISH");
}

// openLogFile (hidden): creates or reopens the user's log; true when it is open.
void openLogFile(host::Frame& f) {
  host::rdd::WorkArea* users = users::area();
  if (users) users->goTo(userRow());
  f.retLogical(txlog::initLog());
}

void openRegisteredTables() {
  Item tables = sv(dbv::aTables);
  for (size_t i = 1; i <= tables.length(); ++i) {
    Item table = tables.get(i);
    if (!host::classkit::send(table, "OPEN").asLogical()) return;
    sendDb("SETMRU", table);
  }
}

void closeRegisteredTables() {
  Item tables = sv(dbv::aTables);
  for (size_t i = 1; i <= tables.length(); ++i) host::classkit::send(tables.get(i), "CLOSE");
}

// open: opens the user's log (and the tables when so configured) and undoes a transaction that
// the user's earlier run left unfinished.  Already open, it changes nothing: the log that is
// open stays open and in use.  When that transaction cannot be undone whole (its log is
// missing, damaged or not the user's: error 913), the database does not open: the log stays on
// disk, F5 stays set, and the next open tries again.
void open(host::Frame& f) {
  f.ret(f.receiver());
  if (!loggedOn()) {
    reportError(err::kNotLoggedOn);
    return;
  }
  if (svLogical(dbv::status)) return;
  sendDb("OPENLOGFILE");
  setSv(dbv::status, Item::logical(true));
  OpeningScope opening;
  if (svLogical(dbv::onOpen)) openRegisteredTables();
  if (users::area() && users::inTransaction(userRow()) && !recoverTransaction()) {
    closeLogFiles(true);
    closeRegisteredTables();
    sendDb("REESTABLISH");
    setSv(dbv::status, Item::logical(false));
  }
}

// close: rolls back, deletes the user's log files and closes every table.
void close(host::Frame& f) {
  f.ret(f.receiver());
  if (!svLogical(dbv::status)) return;
  if (svLogical(dbv::inProcess)) sendDb("ROLLBACK");
  // A rollback that could not finish leaves its log, and F5, for the next open.
  const bool unfinished = svLogical(dbv::inProcess);
  if (unfinished) {
    locks::releaseTxLocks();
    setSv(dbv::inProcess, Item::logical(false));
    setSv(dbv::aSavePoints, Item::array(0));
  }
  closeLogFiles(unfinished);
  closeRegisteredTables();
  sendDb("REESTABLISH");
  setSv(dbv::status, Item::logical(false));
}

// reOpen: when closed and logged on, reads the configuration again and opens.
void reOpen(host::Frame& f) {
  f.ret(f.receiver());
  if (svLogical(dbv::status)) return;
  if (!loggedOn()) {
    reportError(err::kNotLoggedOn);
    return;
  }
  sendDb("CONFIGURE");
  sendDb("OPEN");
  sendDb("REESTABLISH");
}

}  // namespace

TW_DB_MESSAGE("logOn", logOn, Access::Exported);
TW_DB_MESSAGE("logOff", logOff, Access::Exported);
TW_DB_MESSAGE("openLogFile", openLogFile, Access::Hidden);
TW_DB_MESSAGE("open", open, Access::Exported);
TW_DB_MESSAGE("close", close, Access::Exported);
TW_DB_MESSAGE("reOpen", reOpen, Access::Exported);

}  // namespace tw::session
