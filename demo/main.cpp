// twdemo: the Tarnwick demonstration program.  It runs in the terminal, in the current
// directory, which must be a prepared data directory (`twadmin demo DIR` makes one; `bash
// scripts/demo.sh` prepares one and starts the program in it).
//
//   twdemo [/NOAUTOLOG]      /NOAUTOLOG: type the user ID and password yourself
#include <cstdio>
#include <exception>

#include "demo/error_handler.h"
#include "demo/startup.h"
#include "host/dos/dos.h"
#include "host/error/error.h"
#include "host/screen/screen.h"
#include "host/screen/terminal.h"
#include "session/users_table.h"

int main(int argc, char** argv) {
  if (!host::dos::exists(tw::users::kTableFile)) {
    std::fprintf(stderr,
                 "twdemo: there is no users table (%s) in this directory.  Run twdemo in a "
                 "demonstration data directory: `twadmin demo DIR` prepares one, and `bash "
                 "scripts/demo.sh` prepares one and starts the program in it.\n",
                 std::string(tw::users::kTableFile).c_str());
    return 1;
  }
  int code = 0;
  try {
    host::screen::TerminalBackend terminal;
    host::screen::setBackend(&terminal);
    code = host::error::run(argc, argv, [] {
      demo::errorSys();
      demo::demoMain();
      return 0;
    });
    host::screen::setBackend(nullptr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "twdemo: %s\n", e.what());
    return 2;
  }
  if (demo::logOnRefused())
    std::fprintf(stderr,
                 "twdemo: the user ID and password were refused, so the program ended without "
                 "opening the database.  The users table of this directory must hold the "
                 "demonstration user (`twadmin demo DIR` puts it there; TWKDEMOUSER and "
                 "TWKDEMOPASS must be the same for both).\n");
  return code;
}
