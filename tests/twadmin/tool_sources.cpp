// The table commands of twadmin compiled into the test program, so that the tests call them in
// process.  The command registry is the program's (main.cpp, which also holds main()); the
// tests keep a registry of their own.
#include "tools/twadmin/check.cpp"
#include "tools/twadmin/dump.cpp"
#include "tools/twadmin/guard.cpp"
#include "tools/twadmin/index.cpp"
#include "tools/twadmin/repair.cpp"

namespace twadmin {

namespace {
std::vector<Command>& testRegistry() {
  static std::vector<Command> list;
  return list;
}
}  // namespace

void registerCommand(const Command& command) { testRegistry().push_back(command); }
const std::vector<Command>& commands() { return testRegistry(); }

}  // namespace twadmin
