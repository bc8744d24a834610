/*
 * Maps a work area's record, file and header locks onto DOS byte-range locks on the table handle.
 * records_ and ownByte_ are parallel lists: a record taken while the file lock is held is listed
 * without its own byte, so a release unlocks only the bytes actually taken. Exclusive use skips
 * every DOS call. Each of lockRecord, lockFile, unlockRecord and releaseAll changes the two lists
 * together, so they always stay the same length.
 */
#include "host/rdd/record_locks.h"

#include <unistd.h>

#include <algorithm>

#include "host/dos/dos.h"
#include "host/rdd/dbf_file.h"

namespace host::rdd {

namespace {
// An append waits this many times this long for another process's append to finish.
constexpr int kHeaderLockTries = 500;
// 500 tries with a 2 ms pause each gives roughly one second before lockHeader gives up.
constexpr useconds_t kHeaderLockPauseUs = 2000;
}  // namespace

bool RecordLocks::dosLockRecord(uint32_t r) {
  if (exclusive_) return true;
  return dos::lock(handle_, kLockBase + r, 1);
}

void RecordLocks::dosUnlockRecord(uint32_t r) {
  if (!exclusive_) dos::unlock(handle_, kLockBase + r, 1);
}

bool RecordLocks::holds(uint32_t r) const {
  return exclusive_ || fileLocked_ || std::find(records_.begin(), records_.end(), r) != records_.end();
}

bool RecordLocks::lockRecord(uint32_t r, bool keepOthers) {
  if (exclusive_) return true;  // nobody else can have the file: nothing to hold or track
  auto it = std::find(records_.begin(), records_.end(), r);
  if (it != records_.end()) {
    if (!keepOthers) {  // keep this one, drop the others
      // Read before records_ is reassigned, because the iterator becomes invalid after that.
      bool own = ownByte_[it - records_.begin()];
      for (size_t i = 0; i < records_.size(); ++i)
        if (records_[i] != r && ownByte_[i]) dosUnlockRecord(records_[i]);
      if (fileLocked_ && !exclusive_) dos::unlock(handle_, kFileLockOffset, kFileLockLength);
      bool hadFile = fileLocked_;
      fileLocked_ = false;
      records_.assign(1, r);
      ownByte_.assign(1, own);
      // Dropping the file lock left r with no lock of its own, so it needs its own byte now.
      if (!own && hadFile) {  // it was covered by the file lock: it needs its own byte now
        if (!dosLockRecord(r)) {
          // If that byte cannot be had, r is dropped as well, leaving the area holding nothing
          // rather than listing a lock it does not hold.
          records_.clear();
          ownByte_.clear();
          return false;
        }
        ownByte_[0] = true;
      }
    }
    return true;
  }
  // Without keepOthers, everything (the file lock included) is released first, so the file-lock
  // branch below runs only when keepOthers is set.
  if (!keepOthers) releaseAll();
  if (fileLocked_) {  // covered by our own file lock
    records_.push_back(r);
    ownByte_.push_back(false);
    return true;
  }
  if (!dosLockRecord(r)) return false;
  records_.push_back(r);
  ownByte_.push_back(true);
  return true;
}

bool RecordLocks::lockFile() {
  if (fileLocked_) return true;
  // The record bytes are released before the file range is tried, so if the file lock fails the
  // area holds no locks at all.
  for (size_t i = 0; i < records_.size(); ++i)
    if (ownByte_[i]) dosUnlockRecord(records_[i]);
  records_.clear();
  ownByte_.clear();
  if (!exclusive_ && !dos::lock(handle_, kFileLockOffset, kFileLockLength)) return false;
  fileLocked_ = true;
  return true;
}

bool RecordLocks::unlockRecord(uint32_t r) {
  auto it = std::find(records_.begin(), records_.end(), r);
  if (it == records_.end()) return false;
  size_t i = static_cast<size_t>(it - records_.begin());
  // A record covered only by the file lock just leaves the list; the file lock itself stays.
  if (ownByte_[i]) dosUnlockRecord(r);
  records_.erase(it);
  ownByte_.erase(ownByte_.begin() + static_cast<std::ptrdiff_t>(i));
  return true;
}

void RecordLocks::releaseAll() {
  for (size_t i = 0; i < records_.size(); ++i)
    if (ownByte_[i]) dosUnlockRecord(records_[i]);
  records_.clear();
  ownByte_.clear();
  if (fileLocked_ && !exclusive_) dos::unlock(handle_, kFileLockOffset, kFileLockLength);
  fileLocked_ = false;
}

bool RecordLocks::lockHeader() {
  if (exclusive_) return true;
  for (int i = 0; i < kHeaderLockTries; ++i) {
    // The lock is polled rather than waited on, pausing between failed attempts.
    if (dos::lock(handle_, kHeaderLockOffset, 1)) return true;
    ::usleep(kHeaderLockPauseUs);
  }
  return false;
}

void RecordLocks::unlockHeader() {
  if (!exclusive_) dos::unlock(handle_, kHeaderLockOffset, 1);
}

}  // namespace host::rdd
