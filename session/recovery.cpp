// Checks before and repairs after the replay of a transaction left behind.
#include "session/recovery.h"

#include <map>
#include <set>

#include "host/classkit/classkit.h"
#include "native/context/layouts.h"
#include "native/keys/control_field.h"
#include "native/log/array_serialiser.h"
#include "session/lock_manager.h"
#include "session/log_module.h"
#include "session/session_util.h"

namespace tw::txn {

using host::Item;
using host::rdd::WorkArea;

namespace {

std::string rowTable(WorkArea& log) { return session::trim(log.getField(txlog::kFieldTable).str()); }
// A zero, negative or blank record number reads as 0, which checkRow and touchedTables take as a
// row naming no record and skip.
uint32_t rowRecord(WorkArea& log) {
  const int64_t r = log.getField(txlog::kFieldRecord).asInt64();
  return r > 0 ? static_cast<uint32_t>(r) : 0;
}

// The table of a row, opened; NIL when the database defines none of that file name.
Item openTable(const std::string& fileName) {
  Item table = locks::tableOf(fileName);
  // OPEN is sent only when the table's status is false; a NIL table is handed back as it is, and
  // the callers test for it.
  if (!table.isNil() && !access::varLogical(table, tbl::status)) host::classkit::send(table, "OPEN");
  return table;
}

int physicalColumns(const Item& table) {
  return static_cast<int>(access::var(table, tbl::aPColumns).length());
}

// What is wrong with image `field` of the current row; "" when it reads back whole.
std::string checkImage(std::string_view field, const Item& table, int64_t imageSize) {
  // Used only in the messages, so a problem names the image it was found in.
  const std::string name(field == txlog::kFieldPreImage ? "before-image" : "after-image");
  WorkArea& log = *txlog::logArea();
  std::optional<logio::Locator> locator = logio::decodeLocator(log.getField(field).str());
  if (!locator) return "its " + name + " has no locator";
  // The offset is widened to 64 bits before the sum; for example offset 900 and total 200 against
  // a 1000-byte image file end at 1100 and are refused.
  if (static_cast<int64_t>(locator->offset) + locator->total > imageSize)
    return "its " + name + " lies past the end of the image file";
  const int columns = physicalColumns(table);
  // A count of 0 (an empty image) always passes; otherwise, with 5 physical columns, 5 or 6 pass
  // and 4 or 7 fail, the sixth being the position unwrittenInsert reads the owner code from.
  if (locator->count != 0 && (locator->count < columns || locator->count > columns + 1))
    return "its " + name + " does not fit the table's columns";
  bool complete = false;
  // The array read is thrown away; only the completeness flag counts.
  logio::readArray(txlog::imageHandle(), *locator, &complete);
  if (!complete) return "its " + name + " does not read back whole";
  return "";
}

std::string checkRow(uint32_t row, int64_t imageSize) {
  WorkArea& log = *txlog::logArea();
  const std::string fileName = rowTable(log);
  const uint32_t recNo = rowRecord(log);
  // Commit-mark rows and rows naming record 0 carry no images to check.
  if (fileName == txlog::kCommitMark || recNo == 0) return "";
  const std::string where = "row " + std::to_string(row) + " of the log";
  Item table = openTable(fileName);
  if (table.isNil()) return where + " names table " + fileName + ", which the database does not define";
  WorkArea* area = locks::areaOf(table);
  if (!area) return where + " names table " + fileName + ", which cannot be opened";
  // The before-image is checked first; the first problem found ends the row's check.
  for (std::string_view field : {txlog::kFieldPreImage, txlog::kFieldPostImage}) {
    std::string problem = checkImage(field, table, imageSize);
    if (!problem.empty()) return where + ": " + problem;
  }
  // A rewrite or a delete names a record that must be there (an insert's may never have been
  // appended).
  std::optional<logio::Locator> pre = logio::decodeLocator(log.getField(txlog::kFieldPreImage).str());
  // Reached only after checkImage decoded the before-image's locator, so pre holds a value here; a
  // non-empty before-image means a rewrite or delete.
  if (pre->count != 0 && recNo > area->lastRec())
    return where + " names record " + std::to_string(recNo) + " of " + fileName +
           ", which has only " + std::to_string(area->lastRec());
  return "";
}

}  // namespace

std::string checkLogForReplay(int32_t userNumber) {
  WorkArea* log = txlog::logArea();
  if (!log) return "the log cannot be opened";
  const uint32_t rows = log->lastRec();
  // An empty log needs no replay, so its identity is not read.
  if (rows == 0) return "";
  std::optional<txlog::LogIdentity> identity = txlog::readIdentity();
  if (!identity) return "the log's image file is missing, cut short or not an image file";
  if (identity->userNumber != userNumber || identity->baseName != txlog::openBaseName())
    return "the log's image file belongs to another user's log";
  const int64_t imageSize = txlog::imageSize();
  std::string problem;
  // Deleted rows are skipped, and the loop stops at the first problem.
  for (uint32_t row = 1; row <= rows && problem.empty(); ++row) {
    log->goTo(row);
    if (!log->deleted()) problem = checkRow(row, imageSize);
  }
  // Done on every path, so the log ends on its last row even after a problem.
  log->goTo(rows);
  return problem;
}

std::vector<TouchedTable> touchedTables() {
  std::vector<TouchedTable> out;
  // byName gives each file name its position in out; seen keeps a (table, record) pair from being
  // listed twice, so rows naming records 7, 3 and 7 of one table give [7, 3].
  std::map<std::string, size_t> byName;
  std::set<std::pair<std::string, uint32_t>> seen;
  WorkArea* log = txlog::logArea();
  if (!log) return out;
  for (uint32_t row = 1; row <= log->lastRec(); ++row) {
    log->goTo(row);
    if (log->deleted()) continue;
    const std::string fileName = rowTable(*log);
    const uint32_t recNo = rowRecord(*log);
    if (fileName == txlog::kCommitMark || recNo == 0) continue;
    Item table = locks::tableOf(fileName);
    // Rows of tables the database no longer defines are left out.
    if (table.isNil()) continue;
    auto [it, added] = byName.emplace(fileName, out.size());
    if (added) out.push_back({table, {}});
    if (seen.emplace(fileName, recNo).second) out[it->second].records.push_back(recNo);
  }
  return out;
}

std::string mendDamagedIndexes(const std::vector<TouchedTable>& touched) {
  for (const TouchedTable& t : touched) {
    WorkArea* area = locks::areaOf(t.table);
    if (!area) continue;
    for (int n = 1; n <= area->orderCount(); ++n) {
      // An empty answer from checkOrder means the index is sound; a damaged one is rebuilt and
      // checked again.
      if (area->checkOrder(n).empty()) continue;
      // The first index that stays damaged ends the walk; indexes before it keep their rebuilds.
      if (!area->rebuildOrder(n) || !area->checkOrder(n).empty())
        return "index " + area->orderFile(n) + " is damaged and cannot be rebuilt now";
    }
  }
  return "";
}

uint32_t repairIndexEntries(const std::vector<TouchedTable>& touched) {
  uint32_t changed = 0;
  for (const TouchedTable& t : touched) {
    WorkArea* area = locks::areaOf(t.table);
    if (!area) continue;
    // Every index of the table is repaired for the same record list, and the changed-entry counts
    // are summed.
    for (int n = 1; n <= area->orderCount(); ++n) changed += area->repairOrderEntries(n, t.records);
  }
  return changed;
}

bool unwrittenInsert(const Item& table) {
  WorkArea* area = locks::areaOf(table);
  // A record that is deleted or whose table has no work area is never taken as an unwritten
  // insert.
  if (!area || area->deleted()) return false;
  const int columns = physicalColumns(table);
  // Only a table with transact set carries an owner code, in the field after its physical columns;
  // a non-zero code means the record was written.
  if (access::varLogical(table, tbl::transact) &&
      keys::ownerCode(area->getField(columns + 1).str()) != 0)
    return false;
  for (int i = 1; i <= columns; ++i) {
    Item v = area->getField(i);
    // Each field must hold its type's blank value: blank text, zero, an empty date, false or NIL.
    const bool empty = (v.isText() && session::trim(v.str()).empty()) ||
                       (v.isNumeric() && v.asDouble() == 0) || (v.isDate() && v.asDate() == 0) ||
                       (v.isLogical() && !v.asLogical()) || v.isNil();
    if (!empty) return false;
  }
  return true;
}

}  // namespace tw::txn
