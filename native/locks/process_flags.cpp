#include "native/locks/process_flags.h"

#include "host/classkit/natives.h"
#include "host/dos/dos.h"
#include "host/rdd/work_areas.h"

namespace tw::locks {

namespace {

bool updateHeld = false;  // this process holds an update semaphore (one flag for all tables)

// DOS handle of the current area's table file, -1 when no table is open there.
int currentTableHandle() {
  host::rdd::WorkArea* wa = host::rdd::area(0);
  return wa ? wa->dbfHandle() : -1;
}

bool lockByte(uint32_t offset) {
  int h = currentTableHandle();
  return h >= 0 && hostLock(h, offset, 1);
}

bool unlockByte(uint32_t offset) {
  int h = currentTableHandle();
  return h >= 0 && hostUnlock(h, offset, 1);
}

}  // namespace

bool hostLock(int handle, uint32_t offset, uint32_t length) {
  if (host::dos::lock(handle, offset, length)) return true;
  return host::dos::lastError() != host::dos::kErrLockViolation;
}

bool hostUnlock(int handle, uint32_t offset, uint32_t length) {
  if (host::dos::unlock(handle, offset, length)) return true;
  return host::dos::lastError() != host::dos::kErrLockViolation;
}

bool setProcessFlag() { return lockByte(kProcessFlagOffset); }
bool clearProcessFlag() { return unlockByte(kProcessFlagOffset); }

bool atomize(double seconds) {
  if (updateHeld) return true;
  // A negative wait counts as no wait at all.
  const uint32_t ticks = seconds > 0 ? static_cast<uint32_t>(seconds * 18.2) : 0;
  uint32_t deadline = host::dos::ticks() + ticks;
  bool crossesMidnight = deadline >= host::dos::kTicksPerDay;
  if (crossesMidnight) deadline -= host::dos::kTicksPerDay;
  // Only a wait that crosses midnight starts with the clock above its deadline: try until the
  // clock wraps, then go on below.  A clock that merely moved on since the deadline was taken
  // (a wait of 0 ticks) is past it, not before midnight.
  while (crossesMidnight && host::dos::ticks() > deadline && !updateHeld)
    updateHeld = lockByte(kUpdateSemaphoreOffset);
  while (host::dos::ticks() < deadline && !updateHeld) updateHeld = lockByte(kUpdateSemaphoreOffset);
  return updateHeld;
}

bool vaporize() {
  if (unlockByte(kUpdateSemaphoreOffset)) updateHeld = false;
  return !updateHeld;
}

bool updateSemaphoreHeld() { return updateHeld; }

bool recordLockTest(uint32_t recNo) {
  int h = currentTableHandle();
  if (h < 0) return false;
  const uint32_t offset = kRecordLockBase + recNo;  // 32-bit sum, as the driver computes it
  if (!hostLock(h, offset, 1)) return true;
  hostUnlock(h, offset, 1);
  return false;
}

namespace {

void setprocflg(host::Frame& f) { f.retLogical(setProcessFlag()); }
void clrprocflg(host::Frame& f) { f.retLogical(clearProcessFlag()); }
void atomizeNative(host::Frame& f) { f.retLogical(atomize(f.dbl(1))); }
void vaporizeNative(host::Frame& f) { f.retLogical(vaporize()); }
void reclocktst(host::Frame& f) { f.retLogical(recordLockTest(static_cast<uint32_t>(f.i32(1)))); }

void dbfhandle(host::Frame& f) {
  host::rdd::WorkArea* wa = host::rdd::area(0);
  f.retInt(wa ? wa->dbfHandle() : -1);
}

void dbthandle(host::Frame& f) {
  host::rdd::WorkArea* wa = host::rdd::area(0);
  f.retInt(wa ? wa->dbtHandle() : -1);
}

}  // namespace

TW_NATIVE("SETPROCFLG", setprocflg);
TW_NATIVE("CLRPROCFLG", clrprocflg);
TW_NATIVE("ATOMIZE", atomizeNative);
TW_NATIVE("VAPORIZE", vaporizeNative);
TW_NATIVE("RECLOCKTST", reclocktst);
TW_NATIVE("_DBFHANDLE", dbfhandle);
TW_NATIVE("_DBTHANDLE", dbthandle);

}  // namespace tw::locks
