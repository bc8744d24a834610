// The subcommands of twadmin.  Each command registers itself where it is defined:
//
//   static int checkCommand(const std::vector<std::string>& args) { ... }
//   TW_COMMAND("check", "TABLE [INDEX ...]", "validate a table, its memo and indexes",
//              checkCommand);
//
// A command gets the arguments after its name and returns the process exit code.
#pragma once

#include <string>
#include <vector>

namespace twadmin {

using CommandFn = int (*)(const std::vector<std::string>& args);

struct Command {
  const char* name;
  const char* usage;    // the arguments, for the help text
  const char* summary;  // one line
  CommandFn run;
};

void registerCommand(const Command& command);
const std::vector<Command>& commands();

struct CommandRegistrar {
  explicit CommandRegistrar(const Command& command) { registerCommand(command); }
};

}  // namespace twadmin

#define TW_COMMAND_CAT2(a, b) a##b
#define TW_COMMAND_CAT(a, b) TW_COMMAND_CAT2(a, b)
#define TW_COMMAND(name, usage, summary, fn)                                   \
  static const ::twadmin::CommandRegistrar TW_COMMAND_CAT(twCommand_, __LINE__)( \
      ::twadmin::Command{name, usage, summary, fn})
