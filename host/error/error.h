// Run-time errors and control flow of the host: the error object, the slot that holds the
// current error block, protected blocks (BEGIN SEQUENCE) left by BREAK, the network-error flag,
// program exit with exit procedures, and the stack of routine names and lines.
//
// A run-time error is raised by building an error object and evaluating the error block with
// it; the block may BREAK (a C++ exception caught by the nearest protected block), answer a
// value (retry, default or substitute, as the error allows) or quit.  Without an application
// block the default handler applies the host's defaults (below).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "host/item/item.h"

namespace host::error {

// General error codes of the host.
enum GenCode : int {
  kGenArg = 1,
  kGenBound = 2,
  kGenStrOverflow = 3,
  kGenNumOverflow = 4,
  kGenZeroDiv = 5,
  kGenNumErr = 6,
  kGenSyntax = 7,
  kGenComplexity = 8,
  kGenMem = 11,
  kGenNoFunc = 12,
  kGenNoMethod = 13,
  kGenNoVar = 14,
  kGenNoAlias = 15,
  kGenNoVarMethod = 16,
  kGenBadAlias = 17,
  kGenDupAlias = 18,
  kGenCreate = 20,
  kGenOpen = 21,
  kGenClose = 22,
  kGenRead = 23,
  kGenWrite = 24,
  kGenPrint = 25,
  kGenUnsupported = 30,
  kGenLimit = 31,
  kGenCorruption = 32,
  kGenDataType = 33,
  kGenDataWidth = 34,
  kGenNoTable = 35,
  kGenNoOrder = 36,
  kGenShared = 37,
  kGenUnlocked = 38,
  kGenReadOnly = 39,
  kGenAppendLock = 40,
  kGenLock = 41,
};

enum Severity : int { kWhoCares = 0, kWarning = 1, kError = 2, kCatastrophic = 3 };

// The host's out-of-memory subcode.
inline constexpr int kSubCodeOutOfMemory = 5304;

// What a raiser knows about an error; becomes the error object's variables.
struct ErrorSpec {
  int genCode = 0;
  std::string subSystem = "BASE";
  int subCode = 0;
  int severity = kError;
  std::string description;  // empty: the general code's standard text
  std::string operation;
  std::string fileName;
  int osCode = 0;
  Item args;  // array of arguments, or NIL
  bool canDefault = false;
  bool canRetry = false;
  bool canSubstitute = false;
  int tries = 0;
};

// The standard description of a general code ("Zero divisor", "Open error", ...).
std::string_view genCodeText(int genCode);

// A new error object (class ERROR) with the spec's values.  Its exported variables are ARGS,
// CANDEFAULT, CANRETRY, CANSUBSTITUTE, CARGO, DESCRIPTION, FILENAME, GENCODE, OPERATION,
// OSCODE, SEVERITY, SUBCODE, SUBSYSTEM, TRIES.
Item makeError(const ErrorSpec& spec);

// Evaluates the current error block with the error object and returns its answer.  The block
// may leave through BREAK (throws Break) or end the program.
Item raise(const Item& errorObject);
Item raise(const ErrorSpec& spec);

// The error-block slot.  setErrorBlock returns the block it replaces.
Item errorBlock();
Item setErrorBlock(Item block);

// BREAK: leaves the innermost protected block with a value.
struct Break {
  Item value;
};
[[noreturn]] void breakWith(Item value = Item());
// Runs body; when it BREAKs, runs recover with the break value (when given) and returns false.
bool protect(const std::function<void()>& body,
             const std::function<void(const Item&)>& recover = nullptr);

// The network-error flag (NETERR()).
bool netErr();
void setNetErr(bool value);

// Program exit.  Exit procedures run once, in the order registered, on the normal exit path
// (run() returning, or quit()) and after a run-time error that ends the program.
void addExitProcedure(std::function<void()> procedure);
[[noreturn]] void quit(int exitCode = 0);
int errorLevel();
void setErrorLevel(int code);
// Runs a program: sets the command line, runs main, runs the exit procedures and returns the
// exit code (main's answer, or the error level after quit()).
int run(int argc, char** argv, const std::function<int()>& main);

// The stack of routine names and lines.  A Routine object marks one activation.
class Routine {
 public:
  Routine(const char* name, int line = 0);
  ~Routine();
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  void setLine(int line);
};
// Name and line of the routine n levels up (0 = the current one); "" and 0 beyond the stack.
std::string procName(int level = 0);
int procLine(int level = 0);

}  // namespace host::error
