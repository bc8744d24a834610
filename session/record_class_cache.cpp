// The record class cache and the natives FIELDS and FDESTROY.
#include "session/record_class_cache.h"

#include <string>
#include <utility>
#include <vector>

#include "host/classkit/natives.h"
#include "native/context/layouts.h"
#include "native/context/object_access.h"
#include "session/session_util.h"

namespace tw::fields {

using host::Item;
using host::classkit::Access;
using host::classkit::ClassHandle;

namespace {

// (file name, class) pairs in the order built.
std::vector<std::pair<std::string, ClassHandle>>& cache() {
  static auto* list = new std::vector<std::pair<std::string, ClassHandle>>();
  return *list;
}

ClassHandle buildRecordClass(const std::string& fileName, const Item& table) {
  host::classkit::ClassBuilder builder(fileName, host::classkit::objectClass());
  Item columns = access::var(table, tbl::aColumns);
  for (size_t i = 1; i <= columns.length(); ++i)
    builder.var(access::varTextView(columns.get(i), col::name), Access::ReadOnly);
  return builder.build();
}

// FIELDS (context): the class object of the record class of the context's table.
void fieldsNative(host::Frame& f) {
  ClassHandle h = recordClass(f.item(1));
  f.ret(h ? host::classkit::classObject(h) : Item());
}

// FDESTROY (file name)
void fdestroy(host::Frame& f) { forget(f.text(1)); }

}  // namespace

ClassHandle recordClass(const Item& context) {
  Item table = access::var(context, ctx::oTable);
  if (!table.isArray()) return 0;
  std::string fileName = session::trimUpper(access::varTextView(table, tbl::filename));
  for (const auto& [name, handle] : cache())
    if (name == fileName) return handle;
  ClassHandle h = buildRecordClass(fileName, table);
  cache().emplace_back(fileName, h);
  return h;
}

void forget(std::string_view fileName) {
  std::string key = session::trimUpper(fileName);
  auto& list = cache();
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->first == key) {
      list.erase(it);
      return;
    }
  }
}

TW_NATIVE("FIELDS", fieldsNative);
TW_NATIVE("FDESTROY", fdestroy);

}  // namespace tw::fields
