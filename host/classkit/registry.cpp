// The table of built classes and the queries on it.
#include <stdexcept>

#include "host/classkit/classinfo.h"
#include "host/classkit/classkit.h"
#include "host/item/gc.h"
#include "host/item/ascii.h"

namespace host::classkit {

namespace detail {

std::vector<ClassInfo*>& classTable() {
  // Slot 0 stands for "no class"; the table and its classes live for the whole run.
  static std::vector<ClassInfo*>* table = new std::vector<ClassInfo*>(1, nullptr);
  return *table;
}

ClassHandle addClass(std::unique_ptr<ClassInfo> info) {
  std::vector<ClassInfo*>& t = classTable();
  if (t.size() > 0xFFFF) throw std::length_error("class kit: too many classes");
  ClassHandle h = static_cast<ClassHandle>(t.size());
  info->handle = h;
  t.push_back(info.release());
  g_classData = t.data();
  g_classCount = t.size();
  return h;
}

void MessageTable::build(const std::vector<Entry>& entries) {
  size_t cap = 8;
  while (cap < entries.size() * 2) cap *= 2;
  slots_.assign(cap, Entry{});
  mask_ = cap - 1;
  for (const Entry& e : entries) {
    size_t i = e.key.hash() & mask_;
    while (slots_[i].kind != EntryKind::Empty && slots_[i].key != e.key) i = (i + 1) & mask_;
    slots_[i] = e;  // a later entry with the same key replaces the earlier one
  }
}

std::vector<Entry> MessageTable::entries() const {
  std::vector<Entry> out;
  for (const Entry& e : slots_)
    if (e.kind != EntryKind::Empty) out.push_back(e);
  return out;
}

}  // namespace detail

using detail::classInfo;

ClassHandle findClass(std::string_view name) {
  const std::vector<detail::ClassInfo*>& t = detail::classTable();
  // The newest class of a name wins: a class rebuilt under an old name replaces it.
  for (size_t h = t.size(); h-- > 1;)
    if (host::equalsIgnoringCase(t[h]->name, name)) return static_cast<ClassHandle>(h);
  return 0;
}

std::string className(ClassHandle h) {
  const detail::ClassInfo* ci = classInfo(h);
  return ci ? ci->name : std::string();
}

Item classObject(ClassHandle h) {
  const detail::ClassInfo* ci = classInfo(h);
  return ci ? ci->classObject : Item();
}

ClassHandle metaclassOf(ClassHandle h) {
  const detail::ClassInfo* ci = classInfo(h);
  return ci ? ci->meta : 0;
}

ClassHandle superclassOf(ClassHandle h) {
  const detail::ClassInfo* ci = classInfo(h);
  return ci ? ci->super : 0;
}

Item instantiate(ClassHandle h) {
  const detail::ClassInfo* ci = classInfo(h);
  if (!ci || ci->instanceOf != 0) return Item();  // a class object is never made twice
  Item obj = Item::array(ci->vars.size());
  obj.arrayData()->classHandle = h;
  return obj;
}

Item newObject(ClassHandle h, Args args) {
  Item obj = instantiate(h);
  if (!obj.isNil() && understands(h, "INIT")) send(obj, "INIT", args);
  return obj;
}

int varIndex(ClassHandle h, std::string_view name) {
  const detail::ClassInfo* ci = classInfo(h);
  if (!ci) return 0;
  MsgKey key = MsgKey::plain(name);
  // Searched from the end: a subclass's variable shadows an inherited one of the same name.
  for (size_t i = ci->vars.size(); i-- > 0;)
    if (ci->vars[i].key == key) return static_cast<int>(i + 1);
  return 0;
}

int varCount(ClassHandle h) {
  const detail::ClassInfo* ci = classInfo(h);
  return ci ? static_cast<int>(ci->vars.size()) : 0;
}

bool isKindOf(ClassHandle h, ClassHandle ancestor) {
  if (ancestor == 0) return false;
  for (const detail::ClassInfo* ci = classInfo(h); ci; ci = classInfo(ci->super))
    if (ci->handle == ancestor) return true;
  return false;
}

bool understands(ClassHandle h, std::string_view message) {
  const detail::ClassInfo* ci = classInfo(h);
  return ci && ci->table.find(MsgKey::message(message)) != nullptr;
}

}  // namespace host::classkit
