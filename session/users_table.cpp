// The users table: row format, file creation, and the session's `openSystemFile` (hidden).
#include "session/users_table.h"

#include "host/dos/dos.h"
#include "host/dos/owner_only.h"
#include "host/classkit/natives.h"
#include "host/item/frame.h"
#include "host/rdd/area_scope.h"
#include "host/rdd/work_areas.h"
#include "native/keys/scramble.h"
#include "session/session_util.h"

namespace tw::users {

using host::Item;

// Builds the stored form of user rows and keeps the users table and its index open for the
// session. A typed name or password is upper-cased and padded to its field width before
// keys::scramble, so the same user always gives the same stored text. openSystemFile creates the
// table from structure() when missing, opens it shared under kAlias, builds the index when missing
// and adds it to the order list. area() finds that work area by alias, and inTransaction and
// writeInTransaction move it to a row before reading or writing F5.
std::string normalName(std::string_view name) {
  return session::padRight(session::trimUpper(name), kNameWidth);
}

std::string normalPassword(std::string_view password) {
  return session::padRight(session::upper(password), kPasswordWidth);
}

std::string scrambledName(std::string_view name) { return keys::scramble(normalName(name)); }

bool storable(std::string_view name, std::string_view password) {
  return keys::scramblesWhole(normalName(name)) && keys::scramblesWhole(normalPassword(password));
}

std::string scrambledPassword(std::string_view password) {
  return keys::scramble(normalPassword(password));
}

std::string scrambledLevel(int level) {
  // Level 3 becomes the one-character text "3" before it is scrambled.
  return keys::scramble(std::string(1, static_cast<char>('0' + level)));
}

int levelOf(std::string_view storedLevel) {
  // Runs the stored text through keys::scramble and takes the numeric value of the result.
  return session::numericValue(keys::scramble(storedLevel)).asInt();
}

Item structure() {
  auto field = [](std::string_view name, const char* type, size_t width) {
    // Each entry is {name, type, width, decimals}, with decimals always 0.
    return Item::arrayOf({Item::text(name), Item::text(type),
                          Item::integer(static_cast<int64_t>(width)), Item::integer(0)});
  };
  return Item::arrayOf({field(kFieldName, "C", kNameWidth),
                        field(kFieldPassword, "C", kPasswordWidth),
                        field(kFieldLevel, "C", kLevelWidth),
                        field(kFieldLogBase, "C", kLogBaseWidth), field(kFieldInTx, "L", 1)});
}

std::string filePath(std::string_view dir, std::string_view file) {
  return std::string(dir) + std::string(file);
}

bool createTableIfMissing(std::string_view dir) {
  std::string table = filePath(dir, kTableFile);
  // An existing table is returned as found; its rights are not narrowed again.
  if (host::dos::exists(table)) return true;
  // Empty when its rights are narrowed: no row is ever readable by other users.
  if (host::rdd::createTable(table, structure())) host::dos::restrictToOwner(table);
  // Checks the file again rather than trusting createTable's result.
  return host::dos::exists(table);
}

bool buildIndex(host::rdd::WorkArea& area, std::string_view dir) {
  host::rdd::IndexOptions options;  // not unique, every record
  std::string index = filePath(dir, kIndexFile);
  bool built = area.orderCreate(index, kIndexKey, options);
  // Clearing the order list closes the index just built, so callers add it themselves with
  // orderListAdd.
  area.orderListClear();
  // Its keys are the scrambled names.
  if (built) host::dos::restrictToOwner(index);
  return built;
}

host::rdd::WorkArea* openForAdministration(std::string_view dir) {
  if (!host::dos::exists(filePath(dir, kTableFile))) return nullptr;
  host::rdd::OpenOptions shared;
  if (!host::rdd::use(filePath(dir, kTableFile), kAlias, true, shared)) return nullptr;
  // The lookup is by alias, so it finds the area that use just opened.
  host::rdd::WorkArea* users = area();
  const std::string index = filePath(dir, kIndexFile);
  if (!host::dos::exists(index) && !buildIndex(*users, dir)) return nullptr;
  users->orderListAdd(index);
  return users;
}

bool seekUser(std::string_view name) {
  Item key = Item::text(scrambledName(name));
  return host::callNativeWith("DBRSEEK", key, Item::logical(false)).asLogical();
}

bool appendUser(host::rdd::WorkArea& area, std::string_view name, std::string_view password,
                int level) {
  if (!area.append()) return false;
  area.putField(kFieldName, Item::text(scrambledName(name)));
  area.putField(kFieldPassword, Item::text(scrambledPassword(password)));
  area.putField(kFieldLevel, Item::text(scrambledLevel(level)));
  area.putField(kFieldLogBase, Item::text(""));
  area.putField(kFieldInTx, Item::logical(false));
  area.flush();
  // Gives back the lock the append took, after the row is flushed.
  area.unlockRecord(area.recNo());
  return true;
}

host::rdd::WorkArea* area() {
  int n = host::rdd::aliasArea(kAlias);
  return n != 0 ? host::rdd::area(n) : nullptr;  // area(0) would be the current area
}

bool inTransaction(uint32_t row) {
  host::rdd::WorkArea* users = area();
  // Leaves the table positioned on `row`, which callers may rely on.
  users->goTo(row);
  return users->getField(kFieldInTx).asLogical();
}

void writeInTransaction(uint32_t row, bool inTransaction, bool toDisk) {
  host::rdd::WorkArea* users = area();
  users->goTo(row);
  users->putField(kFieldInTx, Item::logical(inTransaction));
  // flush forces the row to disk; writeOut only hands it to the file.
  if (toDisk) {
    users->flush();
  } else {
    users->writeOut();
  }
}

namespace {

// openSystemFile: creates the users table and its index when missing and opens both, shared,
// in a new work area under "SYSU".  The selected work area is left as it was.
void openSystemFile(host::Frame& f) {
  // The receiver is set as the answer first, so every early return below still answers it.
  f.ret(f.receiver());
  std::string dir = session::sv(tw::dbv::path).textCopy();
  if (!createTableIfMissing(dir)) return;
  // Restores the selected work area when the scope ends, on early returns too.
  host::rdd::AreaScope keepSelection(host::rdd::currentArea());
  host::rdd::OpenOptions shared;
  if (!host::rdd::use(filePath(dir, kTableFile), kAlias, true, shared)) return;
  host::rdd::WorkArea* users = area();
  // The index is built only when its file is missing; an existing one is opened as it is.
  if (!host::dos::exists(filePath(dir, kIndexFile)) && !buildIndex(*users, dir)) return;
  users->orderListAdd(filePath(dir, kIndexFile));
}

}  // namespace

TW_DB_MESSAGE("openSystemFile", openSystemFile, session::Access::Hidden);

}  // namespace tw::users
