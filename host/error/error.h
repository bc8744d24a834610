// Run-time errors and control flow of the host: the error object, the slot that holds the
// current error block, protected blocks (BEGIN SEQUENCE) left by BREAK, the network-error flag,
// program exit with exit procedures, and the stack of routine names and lines.  The error
// object's class is built on the class kit; what an error means to the database driver or the
// library (retrying an open, rolling back) is the raiser's business, not this module's.
//
// A run-time error is raised by building an error object and evaluating the error block with
// it; the block may BREAK (a C++ exception caught by the nearest protected block), answer a
// value (retry, default or substitute, as the error allows) or quit.  Without an application
// block the default handler applies the host's defaults (below).
//
// Break and ProgramExit are C++ exceptions that carry control to protect() and run(); code
// between them must let them pass (no catch (...) that swallows, no noexcept on the way).
#pragma once

#include <cstdint>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "host/classkit/classkit.h"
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

// Subcodes of the host's own errors.  The driver's open, create and append-lock errors are
// raised here too (the host runs them through its error block as its own); their subcodes are
// the driver's, named with the driver's other subcodes in host/rdd/rdd_errors.h.
inline constexpr int kSubCodeOutOfMemory = 5304;  // BASE: memory exhausted
inline constexpr int kSubCodeZeroDivide = 1340;   // BASE: division by zero
inline constexpr int kSubCodeOpen = 1001;         // driver: a table, memo or index does not open
inline constexpr int kSubCodeCreate = 1004;       // driver: a file cannot be created
inline constexpr int kSubCodeAppendLock = 1024;   // driver: the header lock for an append failed
// The subsystem of the driver's errors: the default table driver's name.
inline constexpr std::string_view kDriverSubsystem = "DBFNTX";

// The DOS error that marks an open refused by another process's sharing mode.
inline constexpr int kOsSharingViolation = 32;

// Positions of the ERROR class's instance variables (exported, in declaration order).
namespace errobj {
enum : int {
  args = 1,
  canDefault,
  canRetry,
  canSubstitute,
  cargo,
  description,
  fileName,
  genCode,
  operation,
  osCode,
  severity,
  subCode,
  subSystem,
  tries,
};
}  // namespace errobj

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

// The class ERROR, built on first use.
classkit::ClassHandle errorClass();

// A new error object (class ERROR) with the values of `spec`.  Its exported variables are ARGS,
// CANDEFAULT, CANRETRY, CANSUBSTITUTE, CARGO, DESCRIPTION, FILENAME, GENCODE, OPERATION,
// OSCODE, SEVERITY, SUBCODE, SUBSYSTEM, TRIES (positions in errobj).  An empty description
// becomes the general code's standard text.
Item makeError(const ErrorSpec& spec);
// The values of an error object as they stand now (a handler may have changed them); numbers
// and logicals of another kind read as 0 and false, texts as "".  Anything but an ERROR
// object gives a default ErrorSpec with an empty subsystem.
ErrorSpec readError(const Item& errorObject);

// Evaluates the current error block with the error object and returns its answer.  The block
// may leave through BREAK (throws Break) or end the program.  An error raised while sixteen
// raises are already in progress (a handler that keeps failing) ends the program with exit
// code 1 instead of exhausting the stack.
Item raise(const Item& errorObject);
Item raise(const ErrorSpec& spec);

// The error-block slot.  At start it holds a block that calls defaultErrorHandler.
// setErrorBlock returns the block it replaces; with NIL in the slot raise() goes straight to
// the default handler.
Item errorBlock();
Item setErrorBlock(Item block);

// The host's default handler:
//  - zero divisor that can substitute: answers 0;
//  - open error with OS code 32 that can default (a shared open refused), and append lock
//    failed that can default: sets the network-error flag and answers false;
//  - anything else: writes errorMessage() and the routine stack ("Called from NAME(LINE)",
//    innermost first) to standard error and ends the program with exit code 1 (quit(1), so
//    the exit procedures run).
Item defaultErrorHandler(const Item& errorObject);
// "Error SUBSYSTEM/SUBCODE  DESCRIPTION: FILENAME" (": OPERATION" when there is no file name,
// nothing when neither is set); "???" for a subsystem that is not text or a subcode that is
// not a number.
std::string errorMessage(const Item& errorObject);

// ---- the host's own run-time errors ------------------------------------------------------
// Each builds the error object, raises it and returns the error block's answer.  The caller
// decides what the answer means: true from a retryable error asks for a retry (the caller
// raises again with tries + 1), false from a defaultable one asks to give up quietly, and a
// substitutable error's answer is the value to use.

// BASE/1340 zero divisor of `operation` ("/", "%"); can substitute (the default answers 0).
Item raiseZeroDivisor(std::string_view operation, Item args = Item());
// DBFNTX/1001 open error of `file`: the DOS error of the failed open as OS code; can retry;
// canDefault when giving up is acceptable (a shared open refused with OS code 32 is the case
// the default handler answers false for, after setting the network-error flag).
Item raiseOpenError(std::string_view file, int osCode, bool canDefault, int tries = 1);
// DBFNTX/1004 create error of `file` with the DOS error as OS code; can retry.
Item raiseCreateError(std::string_view file, int osCode, int tries = 1);
// DBFNTX/1024 append lock failed on `file`; can default (the default handler sets the
// network-error flag and answers false).
Item raiseAppendLockFailed(std::string_view file);
// BASE/5304 memory exhausted while doing `operation`; severity catastrophic, no recovery.
Item raiseOutOfMemory(std::string_view operation);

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
// (run() returning, or quit()) and after a run-time error that ends the program.  Each is
// removed before it runs, so one that quits does not run again; a BREAK out of one is ignored.
void addExitProcedure(std::function<void()> procedure);
// Runs the exit procedures not run yet (run() and quit() call this; tools without run() may).
void runExitProcedures();

// quit() without an argument keeps the error level (ERRORLEVEL(1); QUIT ends with 1).
inline constexpr int kKeepErrorLevel = -1;
// Ends the program with exitCode (sets the error level).  Inside run() it throws ProgramExit,
// which run() catches; the stack unwinds and run() returns the code.  Outside run() it runs
// the exit procedures, flushes the standard streams and ends the process at once.
[[noreturn]] void quit(int exitCode = kKeepErrorLevel);
struct ProgramExit {
  int code;
};
int errorLevel();
void setErrorLevel(int code);
// Runs a program: sets the command line, runs main, runs the exit procedures and returns the
// exit code (main's answer, or the error level after quit(), or the error level when a BREAK
// left main with no protected block to catch it).
int run(int argc, char** argv, const std::function<int()>& main);

// The stack of routine names and lines.  A Routine object marks one activation.
// REQUIRES: name outlives the Routine (a string literal); Routines nest like the C++ scopes
// that hold them.
class Routine {
 public:
  explicit Routine(const char* name, int line = 0);
  ~Routine();
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  // Sets this activation's line, also while deeper routines run.
  void setLine(int line);

 private:
  size_t index_;  // position of this activation on the routine stack
};
// Name and line of the routine n levels up (0 = the current one); "" and 0 beyond the stack.
std::string procName(int level = 0);
int procLine(int level = 0);

}  // namespace host::error
