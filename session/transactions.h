// The transaction engine's entry points for the session's other modules: the recovery of a
// transaction left behind, which `open` runs for the user's own log, and the closing of the log
// files.  The transaction messages themselves (`begin`, `commit`, `rollback`, ...) are sent by
// name (transactions.cpp).
#pragma once

namespace tw::session {

// Undoes the transaction whose log is open (the user's own, left by an earlier run), or
// finishes it when its commit mark is in the log.  True when it ended; false when the log
// could not be replayed whole (error 913 reported, nothing undone that could be left half
// done): the log's files and the user's F5 flag are then left as they were for a later try.
// REQUIRES: the log of the transaction is open (or failed to open) and the user's row is locked.
bool recoverTransaction();

// Closes the log files that are open; deletes them (the log table and its image file) unless
// `keep`, and tells the native layer's exit clean-up to leave them alone from now on.
void closeLogFiles(bool keep);

}  // namespace tw::session
