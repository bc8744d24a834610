// The class `db`: its 39 class variables with their access levels, the registry of its
// messages, and the class function DB.
#include "session/db_class.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "host/classkit/msgkey.h"
#include "host/classkit/natives.h"
#include "session/db_layout.h"

namespace tw::session {
namespace {

using host::classkit::ClassBuilder;
using host::classkit::ClassHandle;
using host::classkit::MsgKey;

// The class is built under this name as a subclass of the host's object class (see buildClass).
constexpr std::string_view kClassName = "DB";

// One class-variable declaration of `db`; buildClass declares them in the order of kVars.
struct VarSpec {
  // The 1-based index from db_layout.h; positionsInOrder requires row i to hold i + 1.
  int position;  // db_layout.h
  const char* name;
  Access access;
};

// The session's variables in declaration order.  Hidden ones are for the session's own
// messages; read-only ones are read anywhere and assigned by the session only.
constexpr VarSpec kVars[] = {
    {dbv::aLocks, "aLocks", Access::Hidden},
    {dbv::lRecovering, "lRecovering", Access::Hidden},
    {dbv::aToDestroy, "aToDestroy", Access::Hidden},
    {dbv::aSavePoints, "aSavePoints", Access::Hidden},
    {dbv::aContexts, "aContexts", Access::Hidden},
    {dbv::bOnUpdate, "bOnUpdate", Access::Hidden},
    {dbv::inRollback, "inRollback", Access::Hidden},
    {dbv::password, "password", Access::Hidden},
    {dbv::usrErrHandler, "usrErrHandler", Access::Hidden},
    {dbv::currTab, "currTab", Access::Hidden},
    {dbv::init, "init", Access::Hidden},
    {dbv::nextContext, "nextContext", Access::Hidden},
    {dbv::autoAlter, "autoAlter", Access::Exported},
    {dbv::alwaysCommit, "alwaysCommit", Access::Exported},
    {dbv::errorBlip, "errorBlip", Access::Exported},
    {dbv::nEscalate, "nEscalate", Access::Exported},
    {dbv::onOpen, "onOpen", Access::Exported},
    {dbv::multiUser, "multiUser", Access::Exported},
    {dbv::recycle, "recycle", Access::Exported},
    {dbv::lImplicit, "lImplicit", Access::Exported},
    {dbv::specialNeg, "specialNeg", Access::Exported},
    {dbv::status, "status", Access::ReadOnly},
    {dbv::userID, "userID", Access::ReadOnly},
    {dbv::accessLevel, "accessLevel", Access::ReadOnly},
    {dbv::teststruct, "teststruct", Access::ReadOnly},
    {dbv::name, "name", Access::ReadOnly},
    {dbv::aLRU, "aLRU", Access::ReadOnly},
    {dbv::inProcess, "inProcess", Access::ReadOnly},
    {dbv::path, "path", Access::ReadOnly},
    {dbv::logpath, "logpath", Access::ReadOnly},
    {dbv::oImplicit, "oImplicit", Access::ReadOnly},
    {dbv::aTables, "aTables", Access::ReadOnly},
    {dbv::bWait, "bWait", Access::ReadOnly},
    {dbv::nTimeOut, "nTimeOut", Access::ReadOnly},
    {dbv::sysRollback, "sysRollback", Access::ReadOnly},
    {dbv::current, "current", Access::ReadOnly},
    {dbv::id, "id", Access::ReadOnly},
    {dbv::indexClass, "indexClass", Access::ReadOnly},
    {dbv::cargo, "cargo", Access::Exported},
};
// Adding a variable to db_layout.h without a row here, or a row without a variable, fails to
// compile; kVarCount is 39.
static_assert(sizeof(kVars) / sizeof(kVars[0]) == dbv::kVarCount);

// Row 0 must be aLocks (1) and row 38 cargo (39). classVar declares in array order, so this keeps
// the host's variable k and dbv's k the same.
constexpr bool positionsInOrder() {
  for (int i = 0; i < dbv::kVarCount; ++i)
    if (kVars[i].position != i + 1) return false;
  return true;
}
static_assert(positionsInOrder(), "kVars must list the variables in db_layout.h order");

// One call of registerMessage, kept until the class is built.
struct Registration {
  std::string name;
  host::NativeFn fn;
  Access access;
  Standing standing;
};

// Registrations in the order the static initialisers ran. Once `built` is set, registerMessage
// throws.
struct Registry {
  std::vector<Registration> messages;
  bool built = false;
};

Registry& registry() {
  // Never destroyed: registrations run at static initialisation, in any order.
  static Registry* r = new Registry();
  return *r;
}

// The registrations that take part in the class: for each message the Final one, else the
// Provisional one.
std::vector<const Registration*> effectiveMessages() {
  // The result is at most one entry per message, in the order of that message's first
  // registration.
  std::vector<const Registration*> out;
  for (const Registration& r : registry().messages) {
    MsgKey key = MsgKey::message(r.name);
    // Points at the slot in `out` rather than the element, so a Final registration replaces a
    // Provisional one in place and keeps its position.
    const Registration** same = nullptr;
    for (const Registration*& o : out)
      if (MsgKey::message(o->name) == key) same = &o;
    if (!same) {
      out.push_back(&r);
    } else if ((*same)->standing == Standing::Final && r.standing == Standing::Final) {
      // Thrown while the class is being built, that is, from the first call of dbClass or db.
      throw std::logic_error("db: message registered twice: " + r.name);
    } else if (r.standing == Standing::Final) {
      *same = &r;
    }
  }
  // A Provisional registration after a Final one is dropped; of two Provisional ones the first
  // stays. For example, Provisional "error" then Final "error" gives one entry, the Final one.
  return out;
}

// The instance side's only message; no instance is ever made.
void instanceInit(host::Frame& f) { f.ret(f.receiver()); }

// Variables first, then every effective class method, then the instance-side `init`.
ClassHandle buildClass() {
  ClassBuilder builder(kClassName, host::classkit::objectClass());
  for (const VarSpec& v : kVars) builder.classVar(v.name, v.access);
  for (const Registration* r : effectiveMessages()) {
    host::NativeFn fn = r->fn;
    builder.classMethod(r->name, [fn](host::Frame& f) { fn(f); }, r->access);
  }
  builder.method("init", instanceInit);
  ClassHandle h = builder.build();
  // Set only after build succeeds. From here on registerMessage throws, because a later
  // registration could not reach the class.
  registry().built = true;
  return h;
}

// DB(): the session object.
void dbNative(host::Frame& f) { f.ret(db()); }
// The host's DB goes through db(), so calling it also builds the class on first use.
TW_NATIVE("DB", dbNative);

}  // namespace

ClassHandle dbClass() {
  // Built once. If buildClass throws, the static stays uninitialised and the next call tries
  // again.
  static const ClassHandle handle = buildClass();
  return handle;
}

host::Item db() { return host::classkit::classObject(dbClass()); }

void registerMessage(std::string_view name, host::NativeFn fn, Access access,
                     Standing standing) {
  // Duplicates are not checked here; effectiveMessages finds them at build time.
  if (registry().built)
    throw std::logic_error("db: message registered after the class was built: " +
                           std::string(name));
  registry().messages.push_back({std::string(name), fn, access, standing});
}

}  // namespace tw::session
