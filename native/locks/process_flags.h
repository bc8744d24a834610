// Byte-range locks far beyond the data of a table file, used as cross-process flags: the
// process flag (a short mutual exclusion around changes of a table's lock state), the update
// semaphore (held while a record is appended or rewritten, taken with a tick deadline), and a
// test of another process's record lock.  These natives act on the table of the current work
// area.  The host's own record and file locks are the database driver's (host/rdd).
#pragma once

#include <cstdint>

namespace tw::locks {

// Offsets of the one-byte lock regions in the table (.dbf) file.
inline constexpr uint32_t kProcessFlagOffset = 2000000100u;
inline constexpr uint32_t kUpdateSemaphoreOffset = 2000000200u;
inline constexpr uint32_t kRecordLockBase = 1000000000u;  // + record number: the driver's lock

// The host lock rule: false only when another holder has the region (DOS error 33); any other
// outcome, a system without file-sharing support included, counts as success.
bool hostLock(int handle, uint32_t offset, uint32_t length);
bool hostUnlock(int handle, uint32_t offset, uint32_t length);

// SETPROCFLG / CLRPROCFLG on the current area's table; false when no table is open there.
bool setProcessFlag();
bool clearProcessFlag();
// ATOMIZE(seconds): takes the update semaphore, retrying without pause until it is held or the
// tick deadline passes (the wait may cross midnight).  Returns whether this process holds an
// update semaphore (of any table: the flag is process-wide).
bool atomize(double seconds);
// VAPORIZE: releases the semaphore of the current area's table; true when this process holds
// no update semaphore afterwards.
bool vaporize();
bool updateSemaphoreHeld();
// RECLOCKTST(n): true when the lock byte of record n is held by another holder.
bool recordLockTest(uint32_t recNo);

}  // namespace tw::locks
