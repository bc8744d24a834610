// Internal to host/dos: the table from DOS handles to Linux descriptors, shared by the file
// calls and the byte-range locks.  Nothing outside host/dos includes this file.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "host/dos/file_view.h"

namespace host::dos::detail {

// One open DOS handle.
struct OpenFile {
  int fd = -1;      // Linux descriptor, its own open file description
  int access = 0;   // kAccessRead, kAccessWrite or kAccessReadWrite as requested
  dev_t dev = 0;    // identity of the file, so two handles of one file find each other's locks
  ino_t ino = 0;
  std::string path; // the Linux path it was opened under (for the fault hook's requests)
  std::shared_ptr<FileView> view;  // positional reads go through it (file_view.h)
};

// The open file behind a handle, or nullptr (standard handles 0-4 included: they have none).
// The pointer is valid until the next open, create or close.
OpenFile* lookup(int handle);

void setLastError(int code);
// The DOS error code for a Linux errno value.
int dosErrorOf(int err);

// Drops the registry entries of a handle's byte-range locks (the kernel releases the locks
// themselves when the descriptor closes).
void forgetLocks(int handle);

}  // namespace host::dos::detail
