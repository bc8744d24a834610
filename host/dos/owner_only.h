// Files that hold secrets (the users table with its scrambled names and passwords, a user's
// transaction log with the rows it changed) are readable and writable by their owner only.
// DOS has no such right; on this host it is the Linux permission bits 0600, set right after
// the file is created and before anything is written to it.
#pragma once

#include <string_view>

namespace host::dos {

// Gives the file at dosPath the rights of its owner only (read and write).  False, with
// lastError() set, when the file does not exist or its rights cannot be changed.
bool restrictToOwner(std::string_view dosPath);

}  // namespace host::dos
