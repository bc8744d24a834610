// Exclusive database mode: a process that holds the database to itself, so that maintenance
// that replaces a table's files (restructuring, packing) cannot meet another user.  The mode
// rests on the users table: while it lasts this process holds the users table's process flag
// (no one can log on or change lock states) and a lock on the whole users table (which it can
// take only when no other user holds the row lock of a logged-on user).
//
// The natives _TWGOEXCL and _TWGONORM are the host-callable forms.  What the maintenance does
// while exclusive is schema/'s; logging on and the row locks are logon.cpp's.
#pragma once

namespace tw::session {

// _TWGOEXCL: true when this process is now exclusive.  Refused (false, nothing held) when no
// one is logged on, when the process is exclusive already, when another process holds the
// users table's process flag, when a user's row says a transaction is in progress, or when
// another user is logged on.  On success the user's own row lock is replaced by the file lock.
bool goExclusive();
// _TWGONORM: leaves exclusive mode: the file lock is released, the user's row is locked again
// and the process flag released.  True when the process was exclusive and is no longer.
bool goNormal();
// The process holds the database exclusively.
bool exclusiveMode();
// Forgets the mode without touching locks (the users table is being closed with them).
void forgetExclusiveMode();

}  // namespace tw::session
