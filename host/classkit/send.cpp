// Message sends: lookup by fixed-size key, access checks against the stack of running methods,
// dispatch, and the host's errors for messages that are not understood or not allowed.
#include <string>

#include "host/classkit/classinfo.h"
#include "host/classkit/classkit.h"
#include "host/classkit/natives.h"
#include "host/error/error.h"
#include "host/item/ascii.h"

namespace host::classkit {

using detail::ClassInfo;
using detail::Entry;
using detail::EntryKind;

namespace {

// One running method: its declaring class and its receiver.  Linked through the C++ stack, so
// pushing costs nothing on the heap and any depth of recursion works.
struct ActiveMethod {
  ClassHandle owner;
  const ArrayData* self;
  ActiveMethod* prev;
};

ActiveMethod* g_active = nullptr;  // the innermost running method

class MethodScope {
 public:
  MethodScope(ClassHandle owner, const ArrayData* self) : frame_{owner, self, g_active} {
    g_active = &frame_;
  }
  ~MethodScope() { g_active = frame_.prev; }
  MethodScope(const MethodScope&) = delete;
  MethodScope& operator=(const MethodScope&) = delete;

 private:
  ActiveMethod frame_;
};

// True when the innermost running method is inside the member's class for this receiver:
// hidden needs a method of the declaring class itself, protected (and the assignment of a
// read-only variable) also accepts a subclass's method.
bool insideFor(const Entry& e, const Item& receiver) {
  const ActiveMethod* top = g_active;
  if (!top || top->self != receiver.arrayData()) return false;
  if (e.access == Access::Hidden) return top->owner == e.owner;
  return isKindOf(top->owner, e.owner);
}

// The error's arguments: the receiver, then the message's arguments.
Item errorArgs(const Item& receiver, Args args) {
  Item a = Item::array(args.size() + 1);
  a.put(1, receiver);
  for (size_t i = 0; i < args.size(); ++i) a.put(i + 2, args[i]);
  return a;
}

// Reading a variable or calling a method: only hidden and protected members are restricted.
bool mayUse(const Entry& e, const Item& receiver) {
  return e.access == Access::Exported || e.access == Access::ReadOnly || insideFor(e, receiver);
}

// Assigning a variable: everything but exported is restricted.
bool mayAssign(const Entry& e, const Item& receiver) {
  return e.access == Access::Exported || insideFor(e, receiver);
}

Item raiseSendError(int genCode, int subCode, const Item& receiver, std::string_view message,
                    Args args) {
  error::ErrorSpec spec;
  spec.genCode = genCode;
  spec.subSystem = "BASE";
  spec.subCode = subCode;
  spec.operation = host::upper(message);
  spec.args = errorArgs(receiver, args);
  spec.canDefault = true;  // the handler's answer becomes the reply
  return error::raise(spec);
}

Item raiseNoMethod(const Item& receiver, std::string_view message, Args args) {
  return raiseSendError(error::kGenNoMethod, kSubCodeNoMethod, receiver, message, args);
}

Item sendKey(const Item& receiver, const MsgKey& key, std::string_view message, Args args,
             uint32_t byRefMask);

Item runMethod(const Entry& e, const Item& receiver, Args args, uint32_t byRefMask) {
  Item self = receiver;  // keeps the receiver alive while its method runs
  MethodScope scope(e.owner, self.arrayData());
  Frame frame(&self, args, byRefMask);
  (*e.method)(frame);
  return frame.takeResult();
}

Item runNative(const Entry& e, const Item& receiver, Args args, uint32_t byRefMask) {
  if (!e.native) e.native = findNative(*e.text);
  if (!e.native) {
    error::ErrorSpec spec;
    spec.genCode = error::kGenNoFunc;
    spec.subSystem = "BASE";
    spec.subCode = kSubCodeNoFunction;
    spec.operation = host::upper(*e.text);
    spec.canDefault = true;
    return error::raise(spec);
  }
  Item self = receiver;
  MethodScope scope(e.owner, self.arrayData());
  Frame frame(&self, args, byRefMask);
  e.native(frame);
  return frame.takeResult();
}

Item assignVar(const Entry& e, const Item& receiver, std::string_view message, Args args) {
  if (!mayAssign(e, receiver))
    return raiseSendError(error::kGenNoVarMethod, kSubCodeNoVarAssign, receiver, message, args);
  Item value = args.empty() ? Item() : args[0];
  receiver.put(e.var, value);
  return value;
}

Item makeInstance(const ClassInfo& meta, Args args, uint32_t byRefMask) {
  Item obj = instantiate(meta.instanceOf);
  const ClassInfo* ci = detail::classInfo(meta.instanceOf);
  static const MsgKey kInit = MsgKey::message("INIT");
  if (ci && ci->table.find(kInit)) sendKey(obj, kInit, "INIT", args, byRefMask);
  return obj;
}

Item dispatch(const ClassInfo& ci, const Entry& e, const Item& receiver,
              std::string_view message, Args args, uint32_t byRefMask) {
  switch (e.kind) {
    case EntryKind::VarGet:
      if (!mayUse(e, receiver)) return raiseNoMethod(receiver, message, args);
      return receiver.get(e.var);
    case EntryKind::VarSet:
      return assignVar(e, receiver, message, args);
    case EntryKind::Method:
      if (!mayUse(e, receiver)) return raiseNoMethod(receiver, message, args);
      return runMethod(e, receiver, args, byRefMask);
    case EntryKind::Native:
      if (!mayUse(e, receiver)) return raiseNoMethod(receiver, message, args);
      return runNative(e, receiver, args, byRefMask);
    case EntryKind::Delegate:
      return sendKey(receiver.get(e.var), e.target, *e.text, args, byRefMask);
    case EntryKind::New:
      return makeInstance(ci, args, byRefMask);
    case EntryKind::ClassName:
      return Item::text(ci.name);
    case EntryKind::ClassH:
      return Item::integer(ci.handle);
    case EntryKind::Empty:
      break;
  }
  return raiseNoMethod(receiver, message, args);
}

Item sendKey(const Item& receiver, const MsgKey& key, std::string_view message, Args args,
             uint32_t byRefMask) {
  const ClassInfo* ci = detail::classInfo(receiver.classHandle());
  const Entry* e = ci ? ci->table.find(key) : nullptr;
  if (!e) {
    if (key.isAssignment())
      return raiseSendError(error::kGenNoVarMethod, kSubCodeNoVarAssign, receiver, message, args);
    return raiseNoMethod(receiver, message, args);
  }
  return dispatch(*ci, *e, receiver, message, args, byRefMask);
}

}  // namespace

Item send(const Item& receiver, std::string_view message, Args args) {
  return sendKey(receiver, MsgKey::message(message), message, args, 0);
}

Item send(const Item& receiver, std::string_view message, Args args, uint32_t byRefMask) {
  return sendKey(receiver, MsgKey::message(message), message, args, byRefMask);
}

}  // namespace host::classkit
