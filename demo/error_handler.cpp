// ERRORSYS, ERRORHANDL, ERRORMESSA and ERROPTIONS: the demonstration's error handler.
#include "demo/error_handler.h"

#include <string>

#include "demo/routine.h"
#include "demo/screen_helpers.h"
#include "host/classkit/classkit.h"
#include "host/dos/dos.h"
#include "host/error/error.h"
#include "host/expr/expr.h"
#include "host/item/ascii.h"
#include "host/item/dates.h"
#include "host/screen/alert.h"
#include "host/screen/backend.h"
#include "host/screen/screen.h"

namespace demo {
namespace {

namespace err = host::error;
namespace hs = host::screen;
using host::Item;

// Errors whose subsystem equals this text are the library's own: only they get the friendly texts,
// the title prefix, the index rebuild and the trigger box.
constexpr std::string_view kLibrarySubsystem = "Tarnwick";
constexpr std::string_view kLibraryTitlePrefix = "Tarnwick ";
constexpr std::string_view kReentryMessage = "Error in error handler ...";
constexpr int kQuitExitCode = 1;

// Library subcodes the handler treats itself.
constexpr int kIndexMismatch = 908;   // the index file's key differs: rebuild it and retry
// A failed pre-trigger is answered silently only when its first argument is the trigger object
// named NOWAY; any other failed trigger reaches the message box.
constexpr int kPreTriggerFailed = 937;
constexpr std::string_view kProtectedTrigger = "NOWAY";  // the customer's delete trigger

// The library's descriptions that the demonstration words its own way.
struct FriendlyText {
  int subCode;
  const char* text;
};
// errorMessa searches the whole table, so a subcode not listed keeps the library's own
// description.
constexpr FriendlyText kFriendlyTexts[] = {
    {901, "Someone else has already changed the record"},
    {903, "This record is in use in another table"},
    {911, "This operation would create a duplicate or empty key"},
    {923, "One or more fields do not match their parent records"},
    {926, "This operation would create a duplicate key"},
    {930, "You are already logged on at another workstation"},
    {933, "There is nothing to update"},
};

// A function-local static, set while errorHandl runs, so that an error raised inside the handler
// ends the program instead of nesting a second handler.
bool& handlerBusy() {
  static bool busy = false;
  return busy;
}

// Clears the busy flag however the handler is left.
struct BusyFlag {
  BusyFlag() { handlerBusy() = true; }
  ~BusyFlag() { handlerBusy() = false; }
  BusyFlag(const BusyFlag&) = delete;
  BusyFlag& operator=(const BusyFlag&) = delete;
};

std::string numberText(int n) { return std::to_string(n); }

// What the handler answers without asking anyone; NIL when the user must be asked.
Item silentAnswer(const Item& error, const err::ErrorSpec& e) {
  // Settled before any box is shown or anything is logged: a zero division answers 0, and a
  // sharing violation on open or a refused append lock answers false (take the default) only when
  // the error allows a default, after raising the network-error flag.
  if (e.genCode == err::kGenZeroDiv) return Item::integer(0);
  if (e.genCode == err::kGenOpen && e.osCode == err::kOsSharingViolation && e.canDefault) {
    err::setNetErr(true);
    return Item::logical(false);
  }
  if (e.genCode == err::kGenAppendLock && e.canDefault) {
    err::setNetErr(true);
    return Item::logical(false);
  }
  if (e.subSystem != kLibrarySubsystem) return Item();
  const Item first = e.args.get(1);
  // For an index mismatch the first argument of the error is sent BUILD, and true asks the host to
  // retry the failed operation.
  if (e.subCode == kIndexMismatch) {
    host::classkit::send(first, "BUILD");
    return Item::logical(true);
  }
  // isObject is tested first so that NAME is sent only to an object.
  if (e.subCode == kPreTriggerFailed && first.isObject() &&
      host::classkit::send(first, "NAME").str() == kProtectedTrigger) {
    msgBox("No Way", "No one may delete Dana Quillan", {" OK "});
    return Item::logical(false);
  }
  return Item();
}

// Appends the report of an error to the error log: a blank line, date and time, the text, the
// DOS error, and the routines that were running, from the one the error arose in outwards.
void logError(const std::string& text, int osCode) {
  // Appends when the log exists, else creates it; if either call fails the error goes unlogged and
  // the handler carries on.
  int handle = host::dos::exists(kErrorLogFile)
                   ? host::dos::open(kErrorLogFile, host::dos::kAccessWrite)
                   : host::dos::create(kErrorLogFile, host::dos::kAttrNormal);
  if (handle < 0) return;
  std::string report = "\r\n";
  report += host::expr::dateToText(host::today()) + " " + host::timeOfDay() + "\r\n";
  report += text + "\r\n";
  if (osCode != 0) report += "DOS Error " + numberText(osCode) + "\r\n";
  // Level 0 is this handler, level 1 the error block that called it.
  for (int level = 2; !err::procName(level).empty(); ++level)
    report += "Called from " + host::trim(err::procName(level)) + "(" +
              numberText(err::procLine(level)) + ") \r\n";
  // Seeking to the end makes reports accumulate instead of overwriting the start of an existing
  // log.
  host::dos::seek(handle, 0, host::dos::kSeekEnd);
  host::dos::write(handle, report.data(), static_cast<uint32_t>(report.size()));
  host::dos::close(handle);
}

[[noreturn]] void endProgram() {
  hs::setBlink(true);
  hs::setCursor(hs::kCursorNormal);
  err::quit(kQuitExitCode);
}

}  // namespace

void errorSys() {
  DEMO_ROUTINE("ERRORSYS");
  err::setErrorBlock(routineBlock("(b)ERRORSYS", __LINE__, [](host::Args a) {
    return errorHandl(a.empty() ? Item() : a[0]);
  }));
}

Item errorHandl(const Item& error) {
  DEMO_ROUTINE("ERRORHANDL");
  // A second error while the flag is set, such as one raised by the handler's own box or logging,
  // shows an alert and quits with exit code 1.
  if (handlerBusy()) {
    hs::alert(kReentryMessage);
    endProgram();
  }
  BusyFlag busy;
  const err::ErrorSpec e = err::readError(error);
  if (Item answer = silentAnswer(error, e); !answer.isNil()) return answer;

  std::string text = errorMessa(error);
  const std::vector<std::string> buttons = errOptions(error);
  const std::string prefix = e.subSystem == kLibrarySubsystem ? std::string(kLibraryTitlePrefix) : "";
  const std::string title = prefix + (e.severity > err::kWarning ? "Error" : "Warning");
  if (e.osCode != 0) text += " (DOS Error " + numberText(e.osCode) + ")";
  DEMO_LINE();
  const int choice = msgBox(title, text, buttons);
  // choice counts buttons from 1 and is 0 when the box is left with Esc; logging comes before the
  // Quit check, so an error that ends the program is still logged.
  const bool retry = choice > 0 && buttons[static_cast<size_t>(choice - 1)] == kRetryButton;
  logError(text, e.osCode);
  if (choice == 0 || buttons[static_cast<size_t>(choice - 1)] == kQuitButton) endProgram();
  return Item::logical(retry);
}

std::string errorMessa(const Item& error) {
  DEMO_ROUTINE("ERRORMESSA");
  const err::ErrorSpec e = err::readError(error);
  const Item subSystem = host::classkit::send(error, "SUBSYSTEM");
  const Item subCode = host::classkit::send(error, "SUBCODE");
  const Item description = host::classkit::send(error, "DESCRIPTION");
  std::string text;
  // Library errors show two spaces and the text, e.g. subcode 926 gives "  This operation would
  // create a duplicate key".
  if (e.subSystem == kLibrarySubsystem) {
    std::string shown = description.isText() ? description.textCopy() : "";
    for (const FriendlyText& f : kFriendlyTexts)
      if (f.subCode == e.subCode) shown = f.text;
    text = "  " + shown;
  } else {
    text = subSystem.isText() ? subSystem.textCopy() : "???";
    text += "/" + (subCode.isNumeric() ? numberText(subCode.asInt()) : std::string("???"));
    if (description.isText()) text += "  " + description.textCopy();
  }
  // A file name takes precedence over the operation; at most one of them is appended.
  if (!e.fileName.empty()) text += ": " + e.fileName;
  else if (!e.operation.empty()) text += ": " + e.operation;
  return text;
}

std::vector<std::string> errOptions(const Item& error) {
  DEMO_ROUTINE("ERROPTIONS");
  const err::ErrorSpec e = err::readError(error);
  std::vector<std::string> options;
  // Quit is offered exactly when Default is not, so the box always has at least one button.
  if (!e.canDefault) options.emplace_back(kQuitButton);
  if (e.canRetry) options.emplace_back(kRetryButton);
  if (e.canDefault) options.emplace_back(kDefaultButton);
  return options;
}

void resetErrorHandler() { handlerBusy() = false; }

}  // namespace demo
