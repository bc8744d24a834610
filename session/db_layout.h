// Positions of the session's variables: the class `db` keeps all of its state in class
// variables of its metaclass, so the session object (the class object) is an array whose
// element k is variable k.  The class declares them in exactly this order (db_class.cpp) and
// every session module addresses them through these names.  This file owns positions only;
// access levels and meanings live with the declaration.
#pragma once

namespace tw::dbv {

enum : int {
  aLocks = 1,    // lock registry: one entry per table with locks
  lRecovering,   // an abandoned transaction is being rolled back
  aToDestroy,    // contexts destroyed at the end of the transaction
  aSavePoints,   // {name, log row} per savepoint of the current transaction
  aContexts,     // open contexts
  bOnUpdate,     // evaluated after every successful write
  inRollback,    // a rollback is undoing log rows
  password,      // the logged-on user's password, upper case, padded to 10
  usrErrHandler, // the application's error handler
  currTab,       // the table last announced by postTable
  init,          // open is running
  nextContext,   // next context handle to hand out
  autoAlter,
  alwaysCommit,
  errorBlip,
  nEscalate,
  onOpen,
  multiUser,
  recycle,
  lImplicit,
  specialNeg,
  status,        // the database is open
  userID,        // logged-on user name, upper case, padded to 15; NIL when none
  accessLevel,   // -1 when no one is logged on
  teststruct,
  name,
  aLRU,          // tables, most recently used first
  inProcess,     // a transaction is in progress
  path,          // data directory, empty or ending in "\"
  logpath,       // log directory, empty or ending in "\"
  oImplicit,
  aTables,       // registered tables in registration order
  bWait,
  nTimeOut,
  sysRollback,
  current,       // handle of the context last made current, 0 for none
  id,            // the user's row number in the users table
  indexClass,
  cargo,
};
inline constexpr int kVarCount = cargo;
static_assert(kVarCount == 39, "the session has 39 variables");

}  // namespace tw::dbv
