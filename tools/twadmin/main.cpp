// twadmin: administration of Tarnwick data files from the command line.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/error/error.h"
#include "tools/twadmin/command.h"

namespace twadmin {

namespace {
// A function-local static, so commands registering from static initializers in other files find
// the list already built, whatever order those files initialize in.
std::vector<Command>& registry() {
  static std::vector<Command> list;
  return list;
}
}  // namespace

void registerCommand(const Command& command) { registry().push_back(command); }
const std::vector<Command>& commands() { return registry(); }

}  // namespace twadmin

namespace {

int usage(FILE* out) {
  std::fprintf(out, "usage: twadmin COMMAND [ARGUMENTS]\n\ncommands:\n");
  for (const twadmin::Command& c : twadmin::commands())
    std::fprintf(out, "  %s %s\n      %s\n", c.name, c.usage, c.summary);
  // Help that was asked for goes to stdout and exits 0; help printed because the command line was
  // wrong goes to stderr and exits 2.
  return out == stdout ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  return host::error::run(argc, argv, [argc, argv]() -> int {
    if (argc < 2) return usage(stderr);
    std::string name = argv[1];
    if (name == "help" || name == "--help" || name == "-h") return usage(stdout);
    for (const twadmin::Command& c : twadmin::commands())
      if (name == c.name) return c.run(std::vector<std::string>(argv + 2, argv + argc));
    std::fprintf(stderr, "twadmin: unknown command '%s'\n", name.c_str());
    return usage(stderr);
  });
}
