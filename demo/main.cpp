// The demonstration program.  Until the demonstration screens exist it starts the host runtime
// and reports the library's name and version.
#include <cstdio>

#include "host/error/error.h"
#include "session/version.h"

int main(int argc, char** argv) {
  return host::error::run(argc, argv, [] {
    std::printf("%s %s\n", tw::kLibraryName, tw::kLibraryVersion);
    return 0;
  });
}
