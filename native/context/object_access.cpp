// The shared object-access layer of the natives.
#include "native/context/object_access.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "host/classkit/natives.h"
#include "host/error/error.h"

namespace tw::access {

using host::classkit::ClassHandle;

// ---- navigation ------------------------------------------------------------------------------

NavigationMode navigationMode(const Item& context) {
  if (varLogical(context, ctx::nat)) return NavigationMode::naturalMode;
  if (varKind(context, ctx::fscope) == host::kKindCharacter) return NavigationMode::scopedMode;
  return NavigationMode::indexedMode;
}

// ---- the session object -----------------------------------------------------------------------

namespace {

// Mask of the class handle that SYSHANDLE keeps.
constexpr int32_t kClassHandleMask = 0xFFFF;

struct SessionState {
  ClassHandle classHandle = 0;  // 0 until SYSHANDLE
  Item object;                  // cached class object; NIL until first looked up
};

SessionState& session() {
  // Never destroyed: exit procedures may still report through the session.
  static SessionState* s = new SessionState();
  return *s;
}

// SYSHANDLE (n): records the low 16 bits of n as the session's class handle; returns NIL.
void syshandle(host::Frame& f) {
  session().classHandle = static_cast<ClassHandle>(f.i32(1) & kClassHandleMask);
}
TW_NATIVE("SYSHANDLE", syshandle);

}  // namespace

ClassHandle sessionClassHandle() { return session().classHandle; }

Item sessionObject() {
  SessionState& s = session();
  if (s.object.isNil() && s.classHandle != 0) s.object = host::classkit::classObject(s.classHandle);
  return s.object;
}

void resetSessionForTesting() {
  SessionState& s = session();
  s.classHandle = 0;
  s.object = Item();
}

// ---- keys -------------------------------------------------------------------------------------

namespace {

KeyBlockAllocator g_allocateKeyBlock = nullptr;  // nullptr: malloc

Item liveKeyInScratch(std::string_view bytes) {
  char scratch[kScratchKeyBytes];
  scratch[0] = kLiveMarker;
  std::memcpy(scratch + 1, bytes.data(), bytes.size());
  return Item::text(std::string_view(scratch, bytes.size() + 1));
}

Item liveKeyInBlock(std::string_view bytes) {
  const size_t blockSize = bytes.size() + kKeyBlockSlack;
  char* block = static_cast<char*>(g_allocateKeyBlock ? g_allocateKeyBlock(blockSize)
                                                      : std::malloc(blockSize));
  if (!block) return Item();
  block[0] = kLiveMarker;
  std::memcpy(block + 1, bytes.data(), bytes.size());
  Item key = Item::text(std::string_view(block, bytes.size() + 1));
  std::free(block);
  return key;
}

}  // namespace

Item liveKey(const Item& key) {
  std::string_view bytes = key.str();
  if (bytes.size() < kScratchKeyLimit) return liveKeyInScratch(bytes);
  return liveKeyInBlock(bytes);
}

void setKeyBlockAllocatorForTesting(KeyBlockAllocator allocate) { g_allocateKeyBlock = allocate; }

// ---- messages ---------------------------------------------------------------------------------

void sendVoid(const Item& obj, std::string_view message) { host::classkit::send(obj, message); }

bool sendIsEmpty(const Item& context) {
  return host::classkit::send(context, kMsgIsEmpty).asLogical();
}

int32_t sendDskip(const Item& context, int32_t n) {
  Item argv[1] = {Item::integer(n)};
  return host::classkit::send(context, kMsgDskip, host::Args(argv, 1)).asInt();
}

void sendSetMru(const Item& table, const Item& context) {
  Item db = sessionObject();
  if (db.isNil()) return;
  Item argv[2] = {table, context};
  host::classkit::send(db, kMsgSetMru, host::Args(argv, 2));
}

Item sendInDomain(const Item& column, const Item& value, const Item& context) {
  Item argv[2] = {value, context};
  return host::classkit::send(column, kMsgInDomain, host::Args(argv, 2));
}

namespace {

// The subsystem of library errors.
constexpr const char* kLibrarySubsystem = "Tarnwick";

void raiseWithoutSession(int code, const Item& operation, const Item& fileName,
                         const Item& args) {
  host::error::ErrorSpec spec;
  spec.subSystem = kLibrarySubsystem;
  spec.subCode = code;
  spec.operation = operation.textCopy();
  spec.fileName = fileName.textCopy();
  spec.args = args;
  host::error::raise(spec);
}

}  // namespace

void sendError(int code, const Item& operation, const Item& fileName, const Item& args) {
  Item db = sessionObject();
  if (db.isNil()) {
    raiseWithoutSession(code, operation, fileName, args);
    return;
  }
  Item argv[4] = {Item::integer(code), operation, fileName, args};
  host::classkit::send(db, kMsgError, host::Args(argv, 4));
}

Item argArray(const Item& x) { return Item::arrayOf({x}); }

Item argArray(const Item& x, const Item& y) { return Item::arrayOf({x, y}); }

// ---- dependent contexts ---------------------------------------------------------------------

void invalidateChildren(const Item& contexts) {
  forEachContextChildrenFirst(contexts, [](const Item& context) {
    setLogical(context, ctx::lInvalid, true);
  });
}

// ---- internal faults ---------------------------------------------------------------------------

namespace {

constexpr std::string_view kAssertPrefix = "Assertion failed: ";

}  // namespace

// The exit procedures run (the host's normal exit: the log clean-up keeps the logs of an open
// transaction), but the stack is not unwound and no destructor runs: after an internal fault
// nothing but the exit sequence should touch the library's state.
void fatalAssert(std::string_view module, std::string_view condition) {
  std::fwrite(kAssertPrefix.data(), 1, kAssertPrefix.size(), stdout);
  std::fwrite(module.data(), 1, module.size(), stdout);
  std::fputc(' ', stdout);
  std::fwrite(condition.data(), 1, condition.size(), stdout);
  std::fflush(stdout);
  host::error::runExitProcedures();
  std::fflush(nullptr);
  _exit(kFatalExitCode);
}

}  // namespace tw::access
