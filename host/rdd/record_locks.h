// The locks one work area holds on its table file: record locks (one byte at 1,000,000,000 +
// record number), the file lock (1,000,000,001, length 1,000,000,000, covering every record
// byte but not the header byte) and the brief header lock used while a record is appended.
// The host's rules: locking a record or the file first releases the area's other locks unless
// asked to keep them; a record locked while the file lock is held needs no byte of its own; in
// exclusive use every lock call just succeeds (record locks are not tracked there: the held
// list stays empty and every record counts as held).  Writing pending changes before an unlock is the
// work area's.
#pragma once

#include <cstdint>
#include <vector>

namespace host::rdd {

class RecordLocks {
 public:
  // REQUIRES: dbfHandle stays open while this object lives.
  RecordLocks(int dbfHandle, bool exclusive) : handle_(dbfHandle), exclusive_(exclusive) {}
  ~RecordLocks() { releaseAll(); }
  RecordLocks(const RecordLocks&) = delete;
  RecordLocks& operator=(const RecordLocks&) = delete;

  // Locks record r (>= 1); unless keepOthers, releases every other lock of the area first.
  // False when another holder has the record (or the file).
  bool lockRecord(uint32_t r, bool keepOthers);
  // Releases the record locks, then locks the file.  False when anyone else holds a record
  // lock or the file lock.
  bool lockFile();
  bool unlockRecord(uint32_t r);  // true when r was held
  void releaseAll();

  bool fileLocked() const { return fileLocked_; }
  bool holds(uint32_t r) const;  // r is locked by this area, by its own byte or the file lock
  const std::vector<uint32_t>& records() const { return records_; }

  // The header ("record 0") lock, held while a record is appended in shared use.  Retries
  // briefly, since other holders keep it only for one append.
  bool lockHeader();
  void unlockHeader();

 private:
  bool dosLockRecord(uint32_t r);
  void dosUnlockRecord(uint32_t r);

  int handle_;
  bool exclusive_;
  bool fileLocked_ = false;
  std::vector<uint32_t> records_;  // records held, in the order taken
  std::vector<bool> ownByte_;      // parallel: the record's own lock byte is held
};

}  // namespace host::rdd
