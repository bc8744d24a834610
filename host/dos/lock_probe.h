// Looking at byte-range locks without taking them.  A reader that copied bytes without holding
// a lock can learn afterwards, with one system call and no change to anyone's locks, whether a
// writer held the range at that moment.
#pragma once

#include <cstdint>

namespace host::dos {

// Whether any handle other than `handle` (of this process or another) holds a lock on the
// range that would keep a shared lock out, that is an exclusive one.  Unknown when the system
// cannot answer (a file system without locks, a bad handle).
enum class LockProbe { Free, Held, Unknown };
LockProbe probeExclusiveLock(int handle, uint32_t offset, uint32_t length);

}  // namespace host::dos
