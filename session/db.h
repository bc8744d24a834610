// A thin typed facade over the session object `db`, so that application code and tests read
// `tw::Db().logOn("ANN", "SECRET")` instead of message sends.  Each call sends the message of
// the same name to the session object (the class object of `db`) and converts the reply; the
// session's behaviour is in the modules of session/.  A Db holds no state of its own: any
// number of them stand for the one session.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/item/item.h"

namespace tw {

class Db {
 public:
  Db();
  // The session object itself (for sends the facade does not cover).
  const host::Item& object() const { return session_; }

  // ---- definition ------------------------------------------------------------------------
  // define: log path defaults to the data path, the update block to one that does nothing.
  Db& define(std::string_view name, std::string_view dataPath = "",
             std::optional<std::string_view> logPath = std::nullopt, bool testStruct = false,
             const host::Item& updateBlock = host::Item(),
             const host::Item& indexClass = host::Item());
  std::string version();

  // ---- log on and opening ------------------------------------------------------------------
  bool logOn(std::string_view user, std::string_view password);
  Db& logOff();
  Db& open();
  Db& close();
  Db& reOpen();

  // ---- transactions ----------------------------------------------------------------------------
  // begin: a transaction starts (the session's `begin`); writes are logged from now on.
  Db& begin();
  // save: sets or moves the savepoint of that name (nothing outside a transaction).
  Db& save(std::string_view savepoint);
  // commit: the transaction ends keeping its writes; false when none was in progress or the
  // system had rolled it back.
  bool commit();
  // rollback: undoes the whole transaction, or the writes made after the savepoint.
  Db& rollback(std::string_view savepoint = "");
  // tx: a transaction is in progress or a system rollback waits to be acknowledged.
  bool tx();

  // ---- registries ---------------------------------------------------------------------------
  host::Item table(std::string_view name);
  bool exists(std::string_view fileName);

  // ---- errors and blocks --------------------------------------------------------------------
  // The answer of the error handler (true: retry).
  host::Item error(int code, const host::Item& operation = host::Item(),
                   const host::Item& fileName = host::Item(),
                   const host::Item& args = host::Item());
  host::Item errorBlock(const host::Item& block = host::Item());
  host::Item updateBlock(const host::Item& block = host::Item());
  host::Item waitBlock(const host::Item& block = host::Item());

  // ---- state (read-only and exported variables) ---------------------------------------------
  bool isOpen();        // status
  host::Item userID();  // NIL when no one is logged on
  int accessLevel();    // -1 when no one is logged on
  int id();             // the user's row number; 0 when no one is logged on
  bool inProcess();
  // alwaysCommit: every write flushed to disk (its log first, inside a transaction).
  Db& setAlwaysCommit(bool on);
  bool sysRollback();
  std::string path();
  std::string logPath();
  // Any variable by name, as a read message (exported and read-only ones).
  host::Item get(std::string_view variable);

 private:
  host::Item send(std::string_view message);
  template <class... A>
  host::Item sendWith(std::string_view message, A&&... args);

  host::Item session_;  // the class object of db
};

namespace session {
// Ends the session without ending the program: closes the log and the users table, puts the
// application's error block back and clears every session variable, so that `define` can run
// again.  The log files stay on disk.  For tests that define several databases in one process.
void resetForTesting();
}  // namespace session

}  // namespace tw
