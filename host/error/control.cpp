// Control flow of the host: BREAK and protected blocks, the network-error flag, program exit
// with exit procedures and the error level, and the stack of routine names and lines.
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <iostream>
#include <optional>
#include <vector>

#include "host/dos/dos.h"
#include "host/error/error.h"

namespace host::error {
namespace {

struct Activation {
  const char* name;
  int line;
};

bool gNetErr = false;
int gErrorLevel = 0;
int gRunDepth = 0;  // > 0 while run() is on the stack: quit() then unwinds to it
std::deque<std::function<void()>>& exitProcedures() {
  static std::deque<std::function<void()>> procedures;
  return procedures;
}
std::vector<Activation>& routineStack() {
  static std::vector<Activation> stack;
  return stack;
}

const Activation* activationAt(int level) {
  const std::vector<Activation>& stack = routineStack();
  if (level < 0 || level >= static_cast<int>(stack.size())) return nullptr;
  return &stack[stack.size() - 1 - static_cast<size_t>(level)];
}

void flushStandardStreams() {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
}

}  // namespace

// ---- BREAK and protected blocks -------------------------------------------------------------

void breakWith(Item value) { throw Break{std::move(value)}; }

bool protect(const std::function<void()>& body, const std::function<void(const Item&)>& recover) {
  std::optional<Item> broken;
  try {
    body();
    return true;
  } catch (Break& b) {
    broken = std::move(b.value);
  }
  // Outside the handler, so that recover may BREAK or raise like any other code.
  if (recover) recover(*broken);
  return false;
}

// ---- network-error flag ---------------------------------------------------------------------

bool netErr() { return gNetErr; }
void setNetErr(bool value) { gNetErr = value; }

// ---- exit -----------------------------------------------------------------------------------

void addExitProcedure(std::function<void()> procedure) {
  exitProcedures().push_back(std::move(procedure));
}

void runExitProcedures() {
  auto& pending = exitProcedures();
  while (!pending.empty()) {
    std::function<void()> procedure = std::move(pending.front());
    pending.pop_front();  // before it runs: a procedure that quits is not run twice
    protect(procedure);
  }
}

int errorLevel() { return gErrorLevel; }
void setErrorLevel(int code) { gErrorLevel = code; }

void quit(int exitCode) {
  if (exitCode != kKeepErrorLevel) gErrorLevel = exitCode;
  if (gRunDepth > 0) throw ProgramExit{gErrorLevel};
  runExitProcedures();
  flushStandardStreams();
  // No static destructors: the program ends where it stands, as the host's QUIT does.
  std::_Exit(gErrorLevel);
}

namespace {

struct RunScope {
  RunScope() { ++gRunDepth; }
  ~RunScope() { --gRunDepth; }
  RunScope(const RunScope&) = delete;
  RunScope& operator=(const RunScope&) = delete;
};

// Runs main; quit() and an uncaught BREAK end it with the error level.
int runMain(const std::function<int()>& main) {
  RunScope scope;
  try {
    return main();
  } catch (const ProgramExit& e) {
    return e.code;
  } catch (const Break&) {
    return gErrorLevel;  // a BREAK that no protected block caught ends the program
  }
}

}  // namespace

int run(int argc, char** argv, const std::function<int()>& main) {
  dos::setCommandLine(argc, argv);
  int code = runMain(main);
  runExitProcedures();  // a quit() in here takes the direct path and ends the process
  flushStandardStreams();
  return code;
}

// ---- routine stack --------------------------------------------------------------------------

Routine::Routine(const char* name, int line) : index_(routineStack().size()) {
  routineStack().push_back({name, line});
}

// Activations end in reverse order of their start, so this one is the top of the stack.
Routine::~Routine() { routineStack().resize(index_); }

void Routine::setLine(int line) { routineStack()[index_].line = line; }

std::string procName(int level) {
  const Activation* a = activationAt(level);
  return a && a->name ? a->name : "";
}

int procLine(int level) {
  const Activation* a = activationAt(level);
  return a ? a->line : 0;
}

}  // namespace host::error
