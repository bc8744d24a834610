// ClassBuilder: collects a class's declarations and turns them into two ClassInfos, the class
// and its metaclass (the class side), each with a flattened message table.
#include <stdexcept>

#include "host/classkit/classinfo.h"
#include "host/classkit/classkit.h"
#include "host/classkit/natives.h"
#include "host/item/gc.h"
#include "host/item/ascii.h"

namespace host::classkit {

using detail::ClassInfo;
using detail::Entry;
using detail::EntryKind;
using detail::VarDecl;

namespace {

// Suffix of a metaclass's name: the class side of "DB" is "DB CLASS".
constexpr std::string_view kMetaSuffix = " CLASS";

using host::upper;

struct VarSpec {
  std::string name;
  Access access;
};

struct MessageSpec {
  std::string message;
  EntryKind kind;  // Method, Native or Delegate
  Access access;
  Method method;
  std::string nativeName;  // Native
  std::string var;         // Delegate: the variable holding the delegate
  std::string target;      // Delegate: the message sent to it
};

// One side (instance or class) of the class under construction.
struct SideSpec {
  std::vector<VarSpec> vars;
  std::vector<MessageSpec> messages;
};

Entry builtin(std::string_view message, EntryKind kind, ClassHandle owner) {
  Entry e;
  e.key = MsgKey::message(message);
  e.kind = kind;
  e.owner = owner;
  return e;
}

}  // namespace

struct ClassBuilder::Impl {
  std::string name;
  ClassHandle super = 0;
  SideSpec instance;
  SideSpec classSide;
  bool built = false;
};

ClassBuilder::ClassBuilder(std::string_view name, ClassHandle super) : impl_(new Impl) {
  impl_->name = upper(name);
  impl_->super = super;
}

ClassBuilder::~ClassBuilder() { delete impl_; }

ClassBuilder& ClassBuilder::var(std::string_view name, Access access) {
  impl_->instance.vars.push_back({upper(name), access});
  return *this;
}

ClassBuilder& ClassBuilder::method(std::string_view message, Method m, Access access) {
  impl_->instance.messages.push_back(
      {std::string(message), EntryKind::Method, access, std::move(m), {}, {}, {}});
  return *this;
}

ClassBuilder& ClassBuilder::native(std::string_view message, std::string_view nativeName,
                                   Access access) {
  impl_->instance.messages.push_back(
      {std::string(message), EntryKind::Native, access, {}, std::string(nativeName), {}, {}});
  return *this;
}

ClassBuilder& ClassBuilder::delegate(std::string_view message, std::string_view var,
                                     std::string_view target) {
  impl_->instance.messages.push_back({std::string(message), EntryKind::Delegate,
                                      Access::Exported, {}, {}, std::string(var),
                                      std::string(target.empty() ? message : target)});
  return *this;
}

ClassBuilder& ClassBuilder::classVar(std::string_view name, Access access) {
  impl_->classSide.vars.push_back({upper(name), access});
  return *this;
}

ClassBuilder& ClassBuilder::classMethod(std::string_view message, Method m, Access access) {
  impl_->classSide.messages.push_back(
      {std::string(message), EntryKind::Method, access, std::move(m), {}, {}, {}});
  return *this;
}

namespace {

// Lays out the variables: the superclass's first, then this class's in declaration order.
void layOutVars(ClassInfo& ci, const ClassInfo* super, const std::vector<VarSpec>& own) {
  if (super) ci.vars = super->vars;
  size_t firstOwn = ci.vars.size();
  for (const VarSpec& v : own) {
    MsgKey key = MsgKey::plain(v.name);
    for (size_t i = firstOwn; i < ci.vars.size(); ++i)
      if (ci.vars[i].key == key)
        throw std::invalid_argument("class kit: variable declared twice in " + ci.name + ": " +
                                    v.name);
    ci.vars.push_back({v.name, key, v.access, ci.handle});
  }
}

uint16_t varPosition(const ClassInfo& ci, std::string_view name) {
  MsgKey key = MsgKey::plain(name);
  for (size_t i = ci.vars.size(); i-- > 0;)
    if (ci.vars[i].key == key) return static_cast<uint16_t>(i + 1);
  throw std::invalid_argument("class kit: " + ci.name + " has no variable " + std::string(name));
}

Entry messageEntry(ClassInfo& ci, MessageSpec& m) {
  Entry e;
  e.key = MsgKey::message(m.message);
  e.kind = m.kind;
  e.access = m.access;
  e.owner = ci.handle;
  switch (m.kind) {
    case EntryKind::Method:
      ci.methods.push_back(std::make_unique<Method>(std::move(m.method)));
      e.method = ci.methods.back().get();
      break;
    case EntryKind::Native:
      ci.texts.push_back(std::make_unique<std::string>(m.nativeName));
      e.text = ci.texts.back().get();
      // Natives register at static initialisation, so this normally resolves now; a name
      // registered later is resolved on the first send.
      e.native = findNative(m.nativeName);
      break;
    case EntryKind::Delegate:
      e.var = varPosition(ci, m.var);
      e.target = MsgKey::message(m.target);
      ci.texts.push_back(std::make_unique<std::string>(upper(m.target)));
      e.text = ci.texts.back().get();
      break;
    default: break;
  }
  return e;
}

// The message table: inherited entries, the built-ins of a root class, the variables' read and
// assign messages, then the declared messages; a later entry replaces an earlier one.
void buildTable(ClassInfo& ci, const ClassInfo* super, SideSpec& side, bool isMeta) {
  std::vector<Entry> entries;
  if (super) {
    entries = super->table.entries();
  } else {
    entries.push_back(builtin("CLASSNAME", EntryKind::ClassName, ci.handle));
    entries.push_back(builtin("CLASSH", EntryKind::ClassH, ci.handle));
    if (isMeta) entries.push_back(builtin("NEW", EntryKind::New, ci.handle));
  }
  size_t firstOwn = super ? super->vars.size() : 0;
  for (size_t i = firstOwn; i < ci.vars.size(); ++i) {
    const VarDecl& v = ci.vars[i];
    Entry get;
    get.key = v.key;
    get.kind = EntryKind::VarGet;
    get.access = v.access;
    get.owner = ci.handle;
    get.var = static_cast<uint16_t>(i + 1);
    Entry set = get;
    set.key = v.key.asAssignment();
    set.kind = EntryKind::VarSet;
    entries.push_back(get);
    entries.push_back(set);
  }
  for (MessageSpec& m : side.messages) entries.push_back(messageEntry(ci, m));
  ci.table.build(entries);
}

}  // namespace

ClassHandle ClassBuilder::build() {
  if (impl_->built) throw std::logic_error("class kit: " + impl_->name + " built twice");
  const ClassInfo* super = nullptr;
  if (impl_->super != 0) {
    super = detail::classInfo(impl_->super);
    if (!super || super->instanceOf != 0)
      throw std::invalid_argument("class kit: unknown superclass for " + impl_->name);
  }
  const ClassInfo* superMeta = super ? detail::classInfo(super->meta) : nullptr;

  // Both handles are known before registration, so that a declaration error leaves no
  // half-built class behind.
  if (detail::classTable().size() + 2 > 0x10000)
    throw std::length_error("class kit: too many classes");
  ClassHandle metaHandle = static_cast<ClassHandle>(detail::classTable().size());
  auto meta = std::make_unique<ClassInfo>();
  meta->name = impl_->name + std::string(kMetaSuffix);
  meta->handle = metaHandle;
  meta->super = superMeta ? superMeta->handle : 0;
  meta->instanceOf = static_cast<ClassHandle>(metaHandle + 1);
  layOutVars(*meta, superMeta, impl_->classSide.vars);
  buildTable(*meta, superMeta, impl_->classSide, true);

  auto cls = std::make_unique<ClassInfo>();
  cls->name = impl_->name;
  cls->handle = static_cast<ClassHandle>(metaHandle + 1);
  cls->super = impl_->super;
  cls->meta = metaHandle;
  layOutVars(*cls, super, impl_->instance.vars);
  buildTable(*cls, super, impl_->instance, false);

  // The class object is the one instance of the metaclass: an array of the class variables.
  cls->classObject = Item::array(meta->vars.size());
  cls->classObject.arrayData()->classHandle = metaHandle;

  detail::addClass(std::move(meta));
  ClassHandle h = detail::addClass(std::move(cls));
  impl_->built = true;
  return h;
}

}  // namespace host::classkit
