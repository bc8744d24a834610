/*
 * Builds each driver error as a host ErrorSpec, raises it through the host error module and
 * returns the error block's answer. spec() fills the fields common to all file errors (subsystem,
 * subcode, file name, can-default), and each raise function then adds the OS code, retry,
 * operation or description that error needs. Table open and create errors go to the host's own
 * raisers instead of being built here. DBCMD errors build their spec directly, with no file name.
 */
#include "host/rdd/rdd_errors.h"

#include <string>

#include "host/error/error.h"

namespace host::rdd {

namespace {

namespace err = host::error;

// Common base: every error built from it can default, and only the open and create paths turn on
// retry.
err::ErrorSpec spec(int genCode, int subCode, std::string_view fileName) {
  err::ErrorSpec s;
  s.genCode = genCode;
  s.subSystem = std::string(kRddSubsystem);
  s.subCode = subCode;
  s.fileName = std::string(fileName);
  s.canDefault = true;
  return s;
}

// The general code's standard text, with what went wrong after it when known.
std::string describe(int genCode, std::string_view why) {
  // For example, describe(kGenRead, "short page") gives the read code's standard text, then ":
  // short page"; an empty why leaves the standard text alone.
  std::string text(err::genCodeText(genCode));
  if (!why.empty()) text.append(": ").append(why);
  return text;
}

}  // namespace

Item raiseOpenError(std::string_view fileName, int osCode, int subCode, int tries) {
  // Table opens go to the host's own open-error raiser with the OS code, true and the tries, so
  // only memo and index opens build their spec here.
  if (subCode == kSubOpenTable) return err::raiseOpenError(fileName, osCode, true, tries);
  err::ErrorSpec s = spec(err::kGenOpen, subCode, fileName);
  s.osCode = osCode;
  s.canRetry = true;
  // The attempt count is passed through so the error block sees how many tries came before this
  // one.
  s.tries = tries;
  return err::raise(s);
}

Item raiseCreateError(std::string_view fileName, int osCode, int subCode) {
  // As with opens, table creates use the host's raiser; memo and index creates take the generic
  // path, which also allows retry.
  if (subCode == kSubCreateTable) return err::raiseCreateError(fileName, osCode);
  err::ErrorSpec s = spec(err::kGenCreate, subCode, fileName);
  s.osCode = osCode;
  s.canRetry = true;
  return err::raise(s);
}

Item raiseReadError(std::string_view fileName, int osCode, std::string_view why) {
  err::ErrorSpec s = spec(err::kGenRead, kSubRead, fileName);
  s.osCode = osCode;
  s.description = describe(err::kGenRead, why);
  return err::raise(s);
}

Item raiseWriteError(std::string_view fileName, int osCode, std::string_view why) {
  err::ErrorSpec s = spec(err::kGenWrite, kSubWrite, fileName);
  s.osCode = osCode;
  s.description = describe(err::kGenWrite, why);
  return err::raise(s);
}

Item raiseCorruption(std::string_view fileName, std::string_view what) {
  err::ErrorSpec s = spec(err::kGenCorruption, kSubCorruption, fileName);
  // The same text goes both into operation and after the standard text in the description.
  s.operation = std::string(what);
  s.description = describe(err::kGenCorruption, what);
  return err::raise(s);
}

Item raiseDataType(std::string_view fileName, std::string_view fieldName) {
  err::ErrorSpec s = spec(err::kGenDataType, kSubDataType, fileName);
  s.operation = std::string(fieldName);
  return err::raise(s);
}

Item raiseDataWidth(std::string_view fileName, std::string_view fieldName) {
  err::ErrorSpec s = spec(err::kGenDataWidth, kSubDataWidth, fileName);
  s.operation = std::string(fieldName);
  return err::raise(s);
}

Item raiseLockRequired(std::string_view fileName) {
  return err::raise(spec(err::kGenUnlocked, kSubLockRequired, fileName));
}

Item raiseReadOnly(std::string_view fileName) {
  return err::raise(spec(err::kGenReadOnly, kSubReadOnly, fileName));
}

Item raiseExclusiveRequired(std::string_view fileName, std::string_view operation) {
  err::ErrorSpec s = spec(err::kGenShared, kSubExclusive, fileName);
  s.operation = std::string(operation);
  return err::raise(s);
}

Item raiseAppendLock(std::string_view fileName) {
  // The flag is set before raising, so it is already set while the error block runs.
  err::setNetErr(true);
  return err::raiseAppendLockFailed(fileName);
}

Item raiseNotIndexed(std::string_view fileName) {
  return err::raise(spec(err::kGenNoOrder, kSubNotIndexed, fileName));
}

Item raiseDupAlias(std::string_view alias) {
  err::ErrorSpec s;
  s.genCode = err::kGenDupAlias;
  s.subSystem = std::string(kCmdSubsystem);
  s.subCode = kSubDupAlias;
  s.operation = std::string(alias);
  s.canDefault = true;
  return err::raise(s);
}

Item raiseArgument(std::string_view operation, std::string_view detail) {
  err::ErrorSpec s;
  s.genCode = err::kGenArg;
  s.subSystem = std::string(kCmdSubsystem);
  s.subCode = kSubBadArgument;
  s.operation = std::string(operation);
  // Unlike describe(), this always appends ": " and the detail, even when the detail is empty.
  s.description = std::string(err::genCodeText(err::kGenArg)) + ": " + std::string(detail);
  s.canDefault = true;
  return err::raise(s);
}

}  // namespace host::rdd
