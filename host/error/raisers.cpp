// The host's own run-time errors, raised through the error block.
#include "host/error/error.h"

namespace host::error {
namespace {

// Subsystem of the two BASE errors here (zero divisor and out of memory); the open, create and
// append-lock raisers use kDriverSubsystem instead, so their objects read DBFNTX.
constexpr const char* kBaseSubsystem = "BASE";

}  // namespace

// Only canSubstitute is set, so the error block's answer is the value the caller uses in place of
// the quotient; the default handler answers 0.
Item raiseZeroDivisor(std::string_view operation, Item args) {
  ErrorSpec spec;
  spec.genCode = kGenZeroDiv;
  spec.subSystem = kBaseSubsystem;
  spec.subCode = kSubCodeZeroDivide;
  spec.operation = operation;
  spec.args = std::move(args);
  spec.canSubstitute = true;
  return raise(spec);
}

// canRetry is always set, and the caller compares the answer and raises again with tries + 1 for a
// retry; canDefault is set only when the caller passes it.
Item raiseOpenError(std::string_view file, int osCode, bool canDefault, int tries) {
  ErrorSpec spec;
  spec.genCode = kGenOpen;
  spec.subSystem = kDriverSubsystem;
  spec.subCode = kSubCodeOpen;
  spec.fileName = file;
  spec.osCode = osCode;
  spec.canDefault = canDefault;
  spec.canRetry = true;
  spec.tries = tries;
  return raise(spec);
}

// A create error can be retried but not defaulted, so the default handler reports it and ends the
// program.
Item raiseCreateError(std::string_view file, int osCode, int tries) {
  ErrorSpec spec;
  spec.genCode = kGenCreate;
  spec.subSystem = kDriverSubsystem;
  spec.subCode = kSubCodeCreate;
  spec.fileName = file;
  spec.osCode = osCode;
  spec.canRetry = true;
  spec.tries = tries;
  return raise(spec);
}

// Only canDefault is set and tries stays 0, so the default handler sets the network-error flag and
// answers false.
Item raiseAppendLockFailed(std::string_view file) {
  ErrorSpec spec;
  spec.genCode = kGenAppendLock;
  spec.subSystem = kDriverSubsystem;
  spec.subCode = kSubCodeAppendLock;
  spec.fileName = file;
  spec.canDefault = true;
  return raise(spec);
}

// No recovery flags are set and severity is catastrophic, so the default handler always reports it
// and ends the program.
Item raiseOutOfMemory(std::string_view operation) {
  ErrorSpec spec;
  spec.genCode = kGenMem;
  spec.subSystem = kBaseSubsystem;
  spec.subCode = kSubCodeOutOfMemory;
  spec.severity = kCatastrophic;
  spec.operation = operation;
  return raise(spec);
}

}  // namespace host::error
