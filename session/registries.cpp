// The session's registries of tables and contexts: messages `addTable`, `exists`, `table`,
// `toptab`, `tabDescArray`, `dropTable`, `postTable`, `setMRU`, `freeHandles`,
// `registerContext`, `destroyContext` and `reEstablish`.
//
// Tables are kept in registration order (aTables) and in most-recently-used order (aLRU, each
// table once); the LRU order decides which tables are closed when file handles run out.
#include "host/classkit/natives.h"
#include "host/error/error.h"
#include "host/item/gc.h"
#include "native/context/layouts.h"
#include "session/error_table.h"
#include "session/record_class_cache.h"
#include "session/session_util.h"

namespace tw::session {
namespace {

using host::classkit::send;

// The native of the context engine that forgets the current context of every work area.
constexpr std::string_view kNoContextNative = "_TWNOCTXT";

// Position (from 1) of the element that is the same object as `item`, 0 when none.
size_t findRef(const Item& array, const Item& item) {
  for (size_t i = 1; i <= array.length(); ++i)
    if (array.get(i).sameRef(item)) return i;
  return 0;
}

// Removes element i (from 1) of an array; the array shrinks by one.
void removeAt(const Item& array, size_t i) {
  std::vector<Item>& elements = array.arrayData()->elements;
  elements.erase(elements.begin() + static_cast<std::ptrdiff_t>(i - 1));
}

void insertFirst(const Item& array, const Item& item) {
  std::vector<Item>& elements = array.arrayData()->elements;
  elements.insert(elements.begin(), item);
}

// Position of the lock-registry entry of a table file name, 0 when none.
size_t lockEntry(const std::string& fileName) {
  Item locks = sv(dbv::aLocks);
  for (size_t i = 1; i <= locks.length(); ++i)
    if (locks.get(i).get(1).str() == fileName) return i;
  return 0;
}

std::string fileNameOf(const Item& table) { return access::varText(table, tbl::filename); }

// addTable (table): appends it to the registered tables.
void addTable(host::Frame& f) {
  sv(dbv::aTables).append(f.item(1));
  f.ret(f.receiver());
}

// exists (file name): a registered table has exactly this file name.
void exists(host::Frame& f) {
  Item tables = sv(dbv::aTables);
  bool found = false;
  for (size_t i = 1; i <= tables.length() && !found; ++i)
    found = fileNameOf(tables.get(i)) == f.item(1).str() && f.item(1).isText();
  f.retLogical(found);
}

// table (name): the first table whose alias or file name is the name trimmed in upper case;
// error 949 and NIL when none.
void table(host::Frame& f) {
  std::string key = trimUpper(f.text(1));
  Item tables = sv(dbv::aTables);
  for (size_t i = 1; i <= tables.length(); ++i) {
    Item t = tables.get(i);
    if (access::varText(t, tbl::alias) == key || fileNameOf(t) == key) {
      f.ret(t);
      return;
    }
  }
  reportError(err::kNoTable, f.item(1));
  f.ret(Item());
}

// toptab: the last registered table (NIL when none).
void toptab(host::Frame& f) {
  Item tables = sv(dbv::aTables);
  f.ret(tables.get(tables.length()));
}

// tabDescArray: the descriptions of the registered tables, in registration order.
void tabDescArray(host::Frame& f) {
  Item tables = sv(dbv::aTables);
  Item out = Item::array(tables.length());
  for (size_t i = 1; i <= tables.length(); ++i) out.put(i, access::var(tables.get(i), tbl::desc));
  f.ret(out);
}

bool viewedByContext(const Item& table) {
  Item contexts = sv(dbv::aContexts);
  for (size_t i = 1; i <= contexts.length(); ++i)
    if (access::var(contexts.get(i), ctx::oTable).sameRef(table)) return true;
  return false;
}

// A rule of another table whose parent is `table`; NIL when none.
Item referencingRule(const Item& table) {
  Item tables = sv(dbv::aTables);
  for (size_t i = 1; i <= tables.length(); ++i) {
    Item other = tables.get(i);
    if (other.sameRef(table)) continue;
    Item rules = access::var(other, tbl::aBackRules);
    for (size_t r = 1; r <= rules.length(); ++r)
      if (send(rules.get(r), "OPRITAB").sameRef(table)) return rules.get(r);
  }
  return Item();
}

// The table's own rules leave the rule lists of their parent tables.
void detachBackRules(const Item& table) {
  Item rules = access::var(table, tbl::aBackRules);
  for (size_t r = 1; r <= rules.length(); ++r) {
    Item rule = rules.get(r);
    Item parentRules = access::var(send(rule, "OPRITAB"), tbl::aRules);
    if (size_t at = findRef(parentRules, rule)) removeAt(parentRules, at);
  }
}

void forgetTable(const Item& table) {
  fields::forget(fileNameOf(table));
  send(table, "CLOSE");
  Item tables = sv(dbv::aTables);
  if (size_t at = findRef(tables, table)) removeAt(tables, at);
  Item lru = sv(dbv::aLRU);
  if (size_t at = findRef(lru, table)) removeAt(lru, at);
  if (size_t at = lockEntry(fileNameOf(table))) removeAt(sv(dbv::aLocks), at);
}

// dropTable (table): removes the table from the database; true on success.  Refused (false)
// inside a transaction, for a table not registered or viewed by a context; error 955 (false)
// while another table's rule names it as parent.  Any failure on the way gives false.
void dropTable(host::Frame& f) {
  Item table = f.item(1);
  bool dropped = false;
  host::error::protect([&] {
    if (svLogical(dbv::inProcess) || findRef(sv(dbv::aTables), table) == 0 ||
        viewedByContext(table))
      return;
    Item rule = referencingRule(table);
    if (!rule.isNil()) {
      reportError(err::kForeignKeyTarget, Item::text(fileNameOf(table)), Item(),
                  Item::arrayOf({rule}));
      return;
    }
    detachBackRules(table);
    forgetTable(table);
    dropped = true;
  });
  f.retLogical(dropped);
}

// postTable (table): the table about to open its files.
void postTable(host::Frame& f) {
  setSv(dbv::currTab, f.item(1));
  f.ret(f.receiver());
}

// setMRU (table, optional context): the table first in aLRU; current := the context's handle.
void setMRU(host::Frame& f) {
  Item table = f.item(1);
  Item lru = sv(dbv::aLRU);
  if (lru.length() == 0 || !lru.get(1).sameRef(table)) {
    if (size_t at = findRef(lru, table)) removeAt(lru, at);
    insertFirst(lru, table);
  }
  if (!f.item(2).isNil()) setSv(dbv::current, access::var(f.item(2), ctx::handle));
  f.ret(f.receiver());
}

// freeHandles (n): closes least recently used open tables that hold no locks until n handles
// are free; error 927 and false when the tables run out first.
void freeHandles(host::Frame& f) {
  const int32_t wanted = f.i32(1);
  int32_t freed = 0;
  Item lru = sv(dbv::aLRU);
  for (size_t i = lru.length(); i >= 1 && freed < wanted; --i) {
    Item table = lru.get(i);
    if (!access::varLogical(table, tbl::status) || lockEntry(fileNameOf(table)) != 0) continue;
    send(table, "CLOSE");
    freed += access::varInt(table, tbl::handles);
  }
  if (freed < wanted) {
    reportError(err::kOutOfHandles);
    f.retLogical(false);
    return;
  }
  f.retLogical(true);
}

// registerContext (context): its handle; registered unless made by a rule (lRI).
void registerContext(host::Frame& f) {
  int32_t handle = access::varInt(db(), dbv::nextContext);
  setSv(dbv::nextContext, Item::integer(handle + 1));
  if (!access::varLogical(f.item(1), ctx::lRI)) sv(dbv::aContexts).append(f.item(1));
  f.retInt(handle);
}

// destroyContext (context): forgets it.
void destroyContext(host::Frame& f) {
  Item contexts = sv(dbv::aContexts);
  if (size_t at = findRef(contexts, f.item(1))) removeAt(contexts, at);
  f.ret(f.receiver());
}

// reEstablish: no context is current; the next use of a context sets its work area up again.
void reEstablish(host::Frame& f) {
  setSv(dbv::current, Item::integer(0));
  // The context engine provides the native; until it is linked there is no marker to clear.
  if (host::findNative(kNoContextNative)) host::callNative(kNoContextNative);
  f.ret(f.receiver());
}

}  // namespace

TW_DB_MESSAGE("addTable", addTable, Access::Exported);
TW_DB_MESSAGE("exists", exists, Access::Exported);
TW_DB_MESSAGE("table", table, Access::Exported);
TW_DB_MESSAGE("toptab", toptab, Access::Exported);
TW_DB_MESSAGE("tabDescArray", tabDescArray, Access::Exported);
TW_DB_MESSAGE("dropTable", dropTable, Access::Exported);
TW_DB_MESSAGE("postTable", postTable, Access::Exported);
TW_DB_MESSAGE("setMRU", setMRU, Access::Exported);
TW_DB_MESSAGE("freeHandles", freeHandles, Access::Exported);
TW_DB_MESSAGE("registerContext", registerContext, Access::Exported);
TW_DB_MESSAGE("destroyContext", destroyContext, Access::Exported);
TW_DB_MESSAGE("reEstablish", reEstablish, Access::Exported);

}  // namespace tw::session
