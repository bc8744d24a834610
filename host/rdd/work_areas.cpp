/*
 * Keeps one process-wide table of work areas numbered 1 to kMaxAreas, the current area's number,
 * the SET DELETED flag and a layout counter. USE closes whatever is open in the current slot,
 * checks the alias and puts the area made by WorkArea::open there. CLOSE writes an area's pending
 * change before destroying it. Every open and close bumps the layout counter, which the expression
 * environment reports as its layout version. DBCREATE checks a structure array and writes the DBF,
 * and a DBT when there are memo fields.
 */
#include "host/rdd/work_areas.h"

#include <array>
#include <memory>

#include "host/dos/dos.h"
#include "host/error/error.h"
#include "host/expr/expr.h"
#include "host/rdd/dbt_memo.h"
#include "host/rdd/rdd_errors.h"
#include "host/item/ascii.h"

namespace host::rdd {

namespace {

// An empty entry means the area is free; `current` may name a free area.
struct AreaTable {
  std::array<std::unique_ptr<WorkArea>, kMaxAreas + 1> areas;  // [0] unused: 0 means "current"
  int current = 1;
  bool hideDeleted = false;
  uint64_t layout = 1;  // changes on every open, close and alias change
};

// A function-local static is built on its first call, so the table is ready even when another
// static initializer, such as environmentInstalled below, reaches it first.
AreaTable& table() {
  static AreaTable t;
  return t;
}

// The file name without directory and extension, upper case: the default alias.
std::string baseName(std::string_view path) {
  // The first dot ends the name: "C:\DATA\cust.v1.dbf" gives "cust.v1.dbf" after the separator,
  // then "cust", then "CUST".
  size_t slash = path.find_last_of("/\\:");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = name.find('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  return host::trimUpper(name);
}

// The path with ".DBF" added when the file name has no extension.
std::string withDbfExtension(std::string_view path) {
  std::string p(path);
  size_t slash = p.find_last_of("/\\:");
  // A dot before the last separator belongs to a directory: "OLD.V1\CUST" becomes
  // "OLD.V1\CUST.DBF", while "CUST.BAK" is kept as it is.
  size_t dot = p.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) p += ".DBF";
  return p;
}

// The environment through which compiled expressions read the areas.
class AreaEnvironment final : public expr::DataEnvironment {
 public:
  int currentArea() override { return table().current; }
  int areaOf(std::string_view alias) override { return aliasArea(alias); }
  int fieldIndex(int n, std::string_view name) override {
    // An area number of 0 is passed on as -1, which area() rejects, so only explicit numbers from
    // 1 up reach a table.
    WorkArea* a = area(n == 0 ? -1 : n);
    return a ? a->fieldPos(name) : 0;
  }
  Item fieldGet(int n, int field) override {
    WorkArea* a = area(n == 0 ? -1 : n);
    return a ? a->getField(field) : Item();
  }
  bool deleted(int n) override {
    WorkArea* a = area(n == 0 ? -1 : n);
    return a && a->deleted();
  }
  int32_t recno(int n) override {
    WorkArea* a = area(n == 0 ? -1 : n);
    return a ? static_cast<int32_t>(a->recNo()) : 0;
  }
  uint64_t layoutVersion() override { return table().layout; }
};

}  // namespace

void installDataEnvironment() {
  static AreaEnvironment env;
  if (expr::dataEnvironment() != &env) expr::setDataEnvironment(&env);
}

namespace {
// Installs the environment before main() in every program that links the driver.
const bool environmentInstalled = (installDataEnvironment(), true);
}  // namespace

WorkArea* area(int n) {
  AreaTable& t = table();
  if (n == 0) n = t.current;
  if (n < 1 || n > kMaxAreas) return nullptr;
  return t.areas[n].get();
}

WorkArea* areaByAlias(std::string_view alias) {
  int n = aliasArea(alias);  // 0 when no area has the alias; area(0) would be the current one
  return n ? area(n) : nullptr;
}

int aliasArea(std::string_view alias) {
  std::string a = host::trimUpper(alias);
  if (a.empty()) return 0;
  AreaTable& t = table();
  // Linear scan in area order; a blank alias returned 0 above and never matches.
  for (int n = 1; n <= kMaxAreas; ++n)
    if (t.areas[n] && t.areas[n]->alias() == a) return n;
  return 0;
}

int currentArea() { return table().current; }

int lowestFreeArea() {
  AreaTable& t = table();
  for (int n = 1; n <= kMaxAreas; ++n)
    if (!t.areas[n]) return n;
  return 0;
}

int select(int n) {
  AreaTable& t = table();
  // When no area is free, lowestFreeArea() gives 0, the range check fails and the current area
  // stays unchanged.
  if (n == 0) n = lowestFreeArea();
  if (n < 1 || n > kMaxAreas) return 0;
  t.current = n;
  return n;
}

bool selectAlias(std::string_view alias) {
  int n = aliasArea(alias);
  if (n == 0) return false;
  table().current = n;
  return true;
}

bool use(std::string_view path, std::string_view alias, bool newArea, const OpenOptions& options) {
  installDataEnvironment();
  // Tables are closed (their cached rows, counts and index pages written) however the program
  // ends: by returning, by QUIT or after a run-time error.
  static const bool closedAtExit = [] {
    error::addExitProcedure([] { closeAll(); });
    return true;
  }();
  (void)closedAtExit;
  AreaTable& t = table();
  error::setNetErr(false);
  if (newArea && select(0) == 0) {
    raiseArgument("USE", "no free work area");
    return false;
  }
  // The old table is closed before the alias check, which frees its own alias: USE CUST twice in
  // one area reopens it, but a clash with another area leaves this area empty.
  closeArea(t.current);
  std::string file = withDbfExtension(path);
  std::string name = alias.empty() ? baseName(path) : host::trimUpper(alias);
  if (aliasArea(name) != 0) {
    raiseDupAlias(name);
    return false;
  }
  std::unique_ptr<WorkArea> a = WorkArea::open(t.current, file, name, options);
  // The slot is already empty here, so a failed open leaves the area free.
  if (!a) return false;
  t.areas[t.current] = std::move(a);
  ++t.layout;
  return true;
}

void closeArea(int n) {
  AreaTable& t = table();
  if (n == 0) n = t.current;
  if (n < 1 || n > kMaxAreas || !t.areas[n]) return;
  // The pending change first, while key expressions can still reach the area's fields.
  WorkArea* closing = t.areas[n].get();
  // This runs while the area is still in the table, because writing the change may evaluate key
  // expressions that read its fields.
  error::protect([closing] { closing->writePending(); });
  t.areas[n].reset();
  ++t.layout;
}

void closeAll() {
  for (int n = 1; n <= kMaxAreas; ++n) closeArea(n);
  table().current = 1;
}

bool setHideDeleted(bool hide) {
  bool previous = table().hideDeleted;
  table().hideDeleted = hide;
  return previous;
}

bool hideDeleted() { return table().hideDeleted; }

bool createTable(std::string_view path, const Item& structure) {
  std::vector<FieldDesc> fields;
  bool shapeOk = structure.isArray();
  for (size_t i = 1; shapeOk && i <= structure.length(); ++i) {
    Item row = structure.get(i);
    // A row is valid when it is an array of at least four items with a text name, a non-empty text
    // type and numeric length and decimals; the first bad row stops the loop.
    if (!row.isArray() || row.length() < 4 || !row.get(1).isText() || !row.get(2).isText() ||
        row.get(2).str().empty() || !row.get(3).isNumeric() || !row.get(4).isNumeric()) {
      shapeOk = false;
      break;
    }
    FieldDesc f;
    f.name = host::trimUpper(row.get(1).str());
    // Only the first letter of the type counts: "memo" gives 'M'.
    f.type = host::trimUpper(row.get(2).str())[0];
    f.len = row.get(3).asInt();
    f.dec = row.get(4).asInt();
    fields.push_back(std::move(f));
  }
  // This is the message for a bad shape; checkFields may replace it with its own reason.
  std::string why = "structure must be an array of {name, type, len, dec}";
  if (!shapeOk || !DbfFile::checkFields(fields, &why)) {
    raiseArgument("DBCREATE", why);
    return false;
  }
  std::string file = withDbfExtension(path);
  bool memo = false;
  for (const FieldDesc& f : fields) memo = memo || f.type == 'M';
  if (!DbfFile::create(file, fields, memo)) return false;
  if (memo) {
    // The memo file takes the table's name with ".DBT" in place of the extension, "CUST.DBF"
    // giving "CUST.DBT"; if it cannot be made, the DBF already written stays.
    size_t dot = file.find_last_of('.');
    if (!DbtMemo::create(file.substr(0, dot) + ".DBT")) return false;
  }
  return true;
}

}  // namespace host::rdd
