/*
 * Maps the DOS path to its Linux name and sets owner-only permissions, recording success or the
 * translated errno as the DOS last error.
 */
#include "host/dos/owner_only.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "host/dos/dos.h"
#include "host/dos/handles.h"

namespace host::dos {

namespace {
constexpr mode_t kOwnerReadWrite = S_IRUSR | S_IWUSR;  // 0600
}  // namespace

bool restrictToOwner(std::string_view dosPath) {
  std::string path = mapPath(dosPath);
  if (::chmod(path.c_str(), kOwnerReadWrite) != 0) {
    detail::setLastError(detail::dosErrorOf(errno));
    return false;
  }
  detail::setLastError(kErrNone);
  return true;
}

}  // namespace host::dos
