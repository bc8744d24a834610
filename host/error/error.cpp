// The error object (class ERROR), the error-block slot, raise() and the host's default
// handler.
#include <cstdio>
#include <string>

#include "host/error/error.h"

namespace host::error {
namespace {

// Raises nested deeper than this mean a handler that keeps failing.
constexpr int kMaxNestedRaises = 16;

// Pairs a generic error code with the description an error object gets when its spec gives none.
struct GenText {
  int code;
  const char* text;
};

// Scanned front to back by genCodeText, so order carries no meaning and a code missing here gives
// an empty description.
constexpr GenText kGenTexts[] = {
    {kGenArg, "Argument error"},
    {kGenBound, "Bound error"},
    {kGenStrOverflow, "String overflow"},
    {kGenNumOverflow, "Numeric overflow"},
    {kGenZeroDiv, "Zero divisor"},
    {kGenNumErr, "Numeric error"},
    {kGenSyntax, "Syntax error"},
    {kGenComplexity, "Operation too complex"},
    {kGenMem, "Memory low"},
    {kGenNoFunc, "Undefined function"},
    {kGenNoMethod, "No exported method"},
    {kGenNoVar, "Variable does not exist"},
    {kGenNoAlias, "Alias does not exist"},
    {kGenNoVarMethod, "No exported variable"},
    {kGenBadAlias, "Illegal characters in alias"},
    {kGenDupAlias, "Alias already in use"},
    {kGenCreate, "Create error"},
    {kGenOpen, "Open error"},
    {kGenClose, "Close error"},
    {kGenRead, "Read error"},
    {kGenWrite, "Write error"},
    {kGenPrint, "Print error"},
    {kGenUnsupported, "Operation not supported"},
    {kGenLimit, "Limit exceeded"},
    {kGenCorruption, "Corruption detected"},
    {kGenDataType, "Data type error"},
    {kGenDataWidth, "Data width error"},
    {kGenNoTable, "Workarea not in use"},
    {kGenNoOrder, "Workarea not indexed"},
    {kGenShared, "Exclusive required"},
    {kGenUnlocked, "Lock required"},
    {kGenReadOnly, "Write not allowed"},
    {kGenAppendLock, "Append lock failed"},
    {kGenLock, "Lock Failure"},
};

// Calls the default handler with the block's first argument, or with an empty Item when the block
// is evaluated with no arguments.
Item defaultBlock() {
  return Item::block([](Args args) {
    return defaultErrorHandler(args.empty() ? Item() : args[0]);
  });
}

// Built on first use, so errorBlock() returns the default block until setErrorBlock replaces it.
Item& errorBlockSlot() {
  static Item slot = defaultBlock();
  return slot;
}

// Counts the raise() calls now active; RaiseDepth undoes its increment whether the handler returns
// or unwinds with an exception such as a BREAK.
int gRaiseDepth = 0;

struct RaiseDepth {
  RaiseDepth() { ++gRaiseDepth; }
  ~RaiseDepth() { --gRaiseDepth; }
  RaiseDepth(const RaiseDepth&) = delete;
  RaiseDepth& operator=(const RaiseDepth&) = delete;
};

// Level 0 is the innermost activation; the loop stops at the first empty name, which is past the
// outermost routine or at an activation with a null or empty name.
void printRoutineStack() {
  for (int level = 0; !procName(level).empty(); ++level) {
    std::fprintf(stderr, "Called from %s(%d)\n", procName(level).c_str(), procLine(level));
  }
}

// Ends the program with error level 1: inside run() quit() throws ProgramExit, otherwise it ends
// the process, so control never comes back here.
[[noreturn]] void reportAndQuit(const Item& errorObject) {
  std::fprintf(stderr, "%s\n", errorMessage(errorObject).c_str());
  printRoutineStack();
  std::fflush(stderr);
  quit(1);
}

}  // namespace

std::string_view genCodeText(int genCode) {
  for (const GenText& g : kGenTexts) {
    if (g.code == genCode) return g.text;
  }
  return {};
}

// Built once on first call; readError and errorMessage compare this handle to tell error objects
// from any other item.
classkit::ClassHandle errorClass() {
  static const classkit::ClassHandle handle = [] {
    classkit::ClassBuilder b("ERROR");
    // Declaration order is the errobj order.
    for (const char* name : {"ARGS", "CANDEFAULT", "CANRETRY", "CANSUBSTITUTE", "CARGO",
                             "DESCRIPTION", "FILENAME", "GENCODE", "OPERATION", "OSCODE",
                             "SEVERITY", "SUBCODE", "SUBSYSTEM", "TRIES"}) {
      b.var(name);
    }
    return b.build();
  }();
  return handle;
}

// An empty description falls back to the generic text, e.g. genCode kGenZeroDiv with no
// description gives "Zero divisor"; CARGO is not set here.
Item makeError(const ErrorSpec& spec) {
  Item e = classkit::instantiate(errorClass());
  std::string_view description =
      spec.description.empty() ? genCodeText(spec.genCode) : std::string_view(spec.description);
  e.put(errobj::args, spec.args);
  e.put(errobj::canDefault, Item::logical(spec.canDefault));
  e.put(errobj::canRetry, Item::logical(spec.canRetry));
  e.put(errobj::canSubstitute, Item::logical(spec.canSubstitute));
  e.put(errobj::description, Item::text(description));
  e.put(errobj::fileName, Item::text(spec.fileName));
  e.put(errobj::genCode, Item::integer(spec.genCode));
  e.put(errobj::operation, Item::text(spec.operation));
  e.put(errobj::osCode, Item::integer(spec.osCode));
  e.put(errobj::severity, Item::integer(spec.severity));
  e.put(errobj::subCode, Item::integer(spec.subCode));
  e.put(errobj::subSystem, Item::text(spec.subSystem));
  e.put(errobj::tries, Item::integer(spec.tries));
  return e;
}

ErrorSpec readError(const Item& e) {
  ErrorSpec spec;
  // A non-error item yields the spec's defaults with an empty subsystem, so callers such as the
  // default handler match none of their cases.
  if (e.classHandle() != errorClass()) {
    spec.subSystem.clear();
    return spec;
  }
  spec.genCode = e.get(errobj::genCode).asInt();
  spec.subSystem = e.get(errobj::subSystem).textCopy();
  spec.subCode = e.get(errobj::subCode).asInt();
  spec.severity = e.get(errobj::severity).asInt();
  spec.description = e.get(errobj::description).textCopy();
  spec.operation = e.get(errobj::operation).textCopy();
  spec.fileName = e.get(errobj::fileName).textCopy();
  spec.osCode = e.get(errobj::osCode).asInt();
  spec.args = e.get(errobj::args);
  spec.canDefault = e.get(errobj::canDefault).asLogical();
  spec.canRetry = e.get(errobj::canRetry).asLogical();
  spec.canSubstitute = e.get(errobj::canSubstitute).asLogical();
  spec.tries = e.get(errobj::tries).asInt();
  return spec;
}

Item errorBlock() { return errorBlockSlot(); }

Item setErrorBlock(Item block) {
  // Moves the old block out before storing the new one, so the caller gets back exactly what was
  // installed.
  Item previous = std::move(errorBlockSlot());
  errorBlockSlot() = std::move(block);
  return previous;
}

Item raise(const Item& errorObject) {
  // Checked before this call counts itself: sixteen raises may be active at once, and a
  // seventeenth reports the error and quits.
  if (gRaiseDepth >= kMaxNestedRaises) {
    std::fputs("Error in error handler: errors nested too deeply\n", stderr);
    reportAndQuit(errorObject);
  }
  RaiseDepth depth;
  Item block = errorBlockSlot();  // a handler may replace the slot while it runs
  // A slot holding anything but a block, e.g. an empty Item, sends the error to the default
  // handler.
  if (!block.isBlock()) return defaultErrorHandler(errorObject);
  return block.evalWith(errorObject);
}

Item raise(const ErrorSpec& spec) { return raise(makeError(spec)); }

std::string errorMessage(const Item& e) {
  bool isError = e.classHandle() == errorClass();
  Item subSystem = isError ? e.get(errobj::subSystem) : Item();
  Item subCode = isError ? e.get(errobj::subCode) : Item();
  Item description = isError ? e.get(errobj::description) : Item();
  std::string fileName = isError ? e.get(errobj::fileName).textCopy() : "";
  std::string operation = isError ? e.get(errobj::operation).textCopy() : "";

  std::string text = "Error ";
  text += subSystem.isText() ? subSystem.textCopy() : "???";
  text += '/';
  text += subCode.isNumeric() ? std::to_string(subCode.asInt64()) : "???";
  if (description.isText()) text += "  " + description.textCopy();
  // The file name wins; the operation shows only when no file name is set.
  if (!fileName.empty()) {
    text += ": " + fileName;
  } else if (!operation.empty()) {
    text += ": " + operation;
  }
  return text;
}

Item defaultErrorHandler(const Item& errorObject) {
  ErrorSpec e = readError(errorObject);
  // Only a zero divide that allows substitution yields 0; the two refusals below set the
  // network-error flag and return false so the caller sees a failed open or append; all else
  // reports and quits.
  if (e.genCode == kGenZeroDiv && e.canSubstitute) return Item::integer(0);
  bool sharedOpenRefused =
      e.genCode == kGenOpen && e.osCode == kOsSharingViolation && e.canDefault;
  bool appendLockFailed = e.genCode == kGenAppendLock && e.canDefault;
  if (sharedOpenRefused || appendLockFailed) {
    setNetErr(true);
    return Item::logical(false);
  }
  reportAndQuit(errorObject);
}

}  // namespace host::error
