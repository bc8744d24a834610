// Internal to the class kit: the run-time description of a built class and its message table.
// Every class (and the metaclass that describes its class side) is one ClassInfo, kept for the
// whole run and addressed by its handle.  The message table is flattened at build(): inherited
// entries are copied in, so a send probes one hash table and never walks the superclass chain.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/classkit/classkit.h"
#include "host/classkit/msgkey.h"

namespace host::classkit::detail {

// What a message does.
enum class EntryKind : uint8_t {
  Empty,      // an unused slot of the hash table
  VarGet,     // answers instance variable `var`
  VarSet,     // assigns instance variable `var` ("_name")
  Method,     // runs a C++ callable
  Native,     // runs a native of the registry with the receiver as parameter 0
  Delegate,   // forwards to the object in variable `var` as message `target`
  New,        // class side: makes an instance of the described class and sends it INIT
  ClassName,  // the class's name
  ClassH,     // the class's handle
};

struct Entry {
  MsgKey key{};
  EntryKind kind = EntryKind::Empty;
  Access access = Access::Exported;
  ClassHandle owner = 0;                // the class that declared the method or variable
  uint16_t var = 0;                     // variable position (VarGet, VarSet, Delegate)
  MsgKey target{};                      // Delegate: the message sent to the delegate
  const Method* method = nullptr;       // Method: owned by the declaring class
  mutable NativeFn native = nullptr;    // Native: resolved at build() or on first send
  const std::string* text = nullptr;    // Native: host name; Delegate: target name
};

// Open addressing with linear probing, at most half full, so a probe ends at an empty slot.
class MessageTable {
 public:
  void build(const std::vector<Entry>& entries);
  const Entry* find(const MsgKey& key) const {
    if (slots_.empty()) return nullptr;
    size_t i = key.hash() & mask_;
    for (;;) {
      const Entry& e = slots_[i];
      if (e.kind == EntryKind::Empty) return nullptr;
      if (e.key == key) return &e;
      i = (i + 1) & mask_;
    }
  }
  // Every entry in use, in slot order (for building subclasses).
  std::vector<Entry> entries() const;

 private:
  std::vector<Entry> slots_;
  size_t mask_ = 0;
};

struct VarDecl {
  std::string name;  // as declared, upper case
  MsgKey key;        // plain key of the name
  Access access;
  ClassHandle owner;  // the class that declared it
};

struct ClassInfo {
  ClassInfo() = default;
  ClassInfo(const ClassInfo&) = delete;
  ClassInfo& operator=(const ClassInfo&) = delete;

  std::string name;            // upper case; a metaclass is "<NAME> CLASS"
  ClassHandle handle = 0;
  ClassHandle super = 0;       // 0 for a root class
  ClassHandle meta = 0;        // instance classes: the metaclass of the class side
  ClassHandle instanceOf = 0;  // metaclasses: the class whose class side this is
  std::vector<VarDecl> vars;   // every variable, the superclass's first; position = index + 1
  std::vector<std::unique_ptr<Method>> methods;  // owned callables (stable addresses)
  std::vector<std::unique_ptr<std::string>> texts;  // owned native and delegate names
  MessageTable table;
  Item classObject;            // instance classes: the class object, an instance of `meta`
};

// Every class by handle; slot 0 is always null.  Never destroyed, so objects that outlive
// static destruction still find their class.
std::vector<ClassInfo*>& classTable();
// A copy of classTable()'s data pointer and size for the send path, refreshed by addClass():
// a send then reads two globals instead of passing a function-local static's guard.
inline ClassInfo* const* g_classData = nullptr;
inline size_t g_classCount = 0;
// The class with that handle, or nullptr.
inline const ClassInfo* classInfo(ClassHandle h) {
  return h < g_classCount ? g_classData[h] : nullptr;
}
// Registers a class and returns its new handle.  REQUIRES: fewer than 65535 classes.
ClassHandle addClass(std::unique_ptr<ClassInfo> info);

}  // namespace host::classkit::detail
