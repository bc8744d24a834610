// Test fixture of locks and transactions: a defined database (schema_fixture.h) configured for
// several users (tables shared, records locked), a transact table "items" with a character
// primary key and a quantity, rows written straight through the driver, helpers that send the
// session's lock and transaction messages, and a check of the physical lock of a record as
// another handle sees it.
#pragma once

#include <string>
#include <vector>

#include "host/classkit/classkit.h"
#include "host/rdd/work_areas.h"
#include "native/context/context_engine.h"
#include "native/context/layouts.h"
#include "native/context/object_access.h"
#include "native/locks/process_flags.h"
#include "schema/context_facade.h"
#include "session/db_layout.h"
#include "session/lock_manager.h"
#include "session/log_module.h"
#include "session/users_table.h"
#include "native/keys/control_field.h"
#include "tests/schema/schema_fixture.h"

namespace txtest {

using host::Item;
using tw::Context;
using tw::Table;

class TxTest : public schematest::SchemaTest {
 protected:
  std::string config() const override {
    return "MULTIUSER=YES\r\nTIMEOUT=" + std::to_string(timeOut()) +
           "\r\nLOCKESCALATE=" + std::to_string(escalateAt()) + "\r\nERRORBLIP=NO\r\n";
  }
  virtual int timeOut() const { return 1; }
  virtual int escalateAt() const { return 16; }

  // Declares "items" (code C 4 primary key, qty N 5 with index BYQTY), opens the database and
  // the table, and appends `rows` rows: record n has code "Innn" (n with leading zeros) and qty
  // n.
  Table items(int rows, bool transact = true) {
    logOnAndOpen();
    return declare("items", rows, transact);
  }
  // A second table "others" like "items", in the database items() opened.
  Table items2(int rows = 20) { return declare("others", rows, true); }

  Table declare(const std::string& name, int rows, bool transact) {
    Table t = Table::declare(name, "", name, transact);
    t.column(tw::ColumnDef("code", "C", 4).withNotNull());
    t.column("qty", "N", 5);
    t.index(tw::IndexDef::on({"code"}).asPrimary());
    t.index(tw::IndexDef::on({"qty"}).named("byqty"));
    EXPECT_TRUE(t.open());
    host::rdd::WorkArea& a = areaOf(t);
    for (int n = 1; n <= rows; ++n) {
      EXPECT_TRUE(a.append());
      a.putField(1, Item::text(code(n)));
      a.putField(2, Item::integer(n));
    }
    a.flush();
    a.unlockAll();
    tw::context::forgetCurrentContext();
    return t;
  }

  static std::string code(int n) {
    std::string digits = std::to_string(n);
    return "I" + std::string(digits.size() < 3 ? 3 - digits.size() : 0, '0') + digits;
  }

  // ---- the session's messages ---------------------------------------------------------------
  Item send(std::string_view message) { return host::classkit::send(db.object(), message); }
  template <class... A>
  Item send(std::string_view message, A&&... args) {
    return host::classkit::sendWith(db.object(), message, std::forward<A>(args)...);
  }
  bool lockContext(const Context& c, uint32_t r) {
    return send("LOCKCONTEXT", c.object(), Item::integer(r)).asLogical();
  }
  bool unLockContext(const Context& c, uint32_t r) {
    return send("UNLOCKCONTEXT", c.object(), Item::integer(r)).asLogical();
  }
  bool recLocked(const Table& t, uint32_t r) {
    return send("RECLOCKED", Item::text(t.filename()), Item::integer(r)).asLogical();
  }
  bool tabLocked(const Table& t) { return send("TABLOCKED", Item::text(t.filename())).asLogical(); }
  bool escalated(const Table& t) { return send("ESCALATED", Item::text(t.filename())).asLogical(); }

  // The session's variable at a position.
  static Item dbVar(int pos) { return tw::access::var(tw::session::db(), pos); }
  static void setDbVar(int pos, const Item& v) { tw::access::setVar(tw::session::db(), pos, v); }

  // The registry entry of a table ({file, count, tx count, escalated, records}); NIL when none.
  Item entryOf(const Table& t) {
    size_t pos = tw::locks::findEntry(t.filename());
    return pos ? dbVar(tw::dbv::aLocks).get(pos) : Item();
  }
  // {count, tx count} of the record's entry; {0, 0} when it has none.
  std::pair<int, int> recordCounts(const Table& t, uint32_t r) {
    Item e = entryOf(t);
    if (e.isNil()) return {0, 0};
    Item records = e.get(tw::locks::entry::records);
    for (size_t i = 1; i <= records.length(); ++i)
      if (static_cast<uint32_t>(records.get(i).get(1).asInt()) == r)
        return {records.get(i).get(2).asInt(), records.get(i).get(3).asInt()};
    return {0, 0};
  }

  // ---- writes as the write path makes them inside a transaction --------------------------------
  // Each locks the record for the session, logs the row (before-image: the physical fields then
  // the control field; after-image: the fields then the null-indicator text), writes the log
  // ahead, and writes the record with the session's owner code and the next signature.

  // The record's physical field values, then its control field (a context's preimage).
  Item preimageOf(const Table& t, uint32_t r) {
    host::rdd::WorkArea& a = areaOf(t);
    a.goTo(r);
    Item out = Item::array(0);
    for (int i = 1; i <= a.fieldCount(); ++i) out.append(a.getField(i));
    return out;
  }

  void rewrite(const Table& t, uint32_t r, int qty) {
    host::rdd::WorkArea& a = areaOf(t);
    ASSERT_TRUE(tw::locks::lockRecordFor(t.object(), r));
    Item pre = preimageOf(t, r);
    Item post = Item::arrayOf({pre.get(1), Item::integer(qty), Item::text(" ")});
    ASSERT_NE(tw::txlog::appendRow(t.filename(), r, pre, post), 0u);
    ASSERT_TRUE(tw::txlog::writeAhead());
    a.goTo(r);
    a.putField(2, Item::integer(qty));
    stamp(a, r);
  }

  uint32_t insert(const Table& t, const std::string& code, int qty) {
    host::rdd::WorkArea& a = areaOf(t);
    Item post = Item::arrayOf({Item::text(code), Item::integer(qty), Item::text(" ")});
    uint32_t row = tw::txlog::appendRow(t.filename(), 0, Item::array(0), post);
    EXPECT_NE(row, 0u);
    tw::txlog::setRowRecord(row, a.lastRec() + 1);
    EXPECT_TRUE(tw::txlog::writeAhead());
    EXPECT_TRUE(a.append());
    tw::locks::incLockCounter(t.filename(), a.recNo());
    a.putField(1, Item::text(code));
    a.putField(2, Item::integer(qty));
    stamp(a, a.recNo());
    return a.recNo();
  }

  void erase(const Table& t, uint32_t r) {
    host::rdd::WorkArea& a = areaOf(t);
    ASSERT_TRUE(tw::locks::lockRecordFor(t.object(), r));
    ASSERT_NE(tw::txlog::appendRow(t.filename(), r, preimageOf(t, r), Item::array(0)), 0u);
    ASSERT_TRUE(tw::txlog::writeAhead());
    a.goTo(r);
    a.deleteRecord();
    stamp(a, r);
  }

  // Owner code = the session's id, signature + 1; written out to the file.
  void stamp(host::rdd::WorkArea& a, uint32_t r) {
    a.goTo(r);
    std::string control(a.getField(a.fieldCount()).str());
    const int id = db.id();
    const int sig = tw::keys::recordSignature(control) + 1;
    control[0] = static_cast<char>(id & 0xFF);
    control[1] = static_cast<char>(id >> 8);
    control[2] = static_cast<char>(sig & 0xFF);
    control[3] = static_cast<char>((sig >> 8) & 0xFF);
    a.putField(a.fieldCount(), Item::text(control));
    a.writeOut();
  }

  int ownerOf(const Table& t, uint32_t r) {
    host::rdd::WorkArea& a = areaOf(t);
    a.goTo(r);
    return tw::keys::ownerCode(a.getField(a.fieldCount()).str());
  }

  // Every record as text (schema fixture), "*" first for a deleted one.
  std::vector<std::string> rows(const Table& t) { return schematest::recordTexts(areaOf(t)); }

  // Every index of the table holds exactly the keys of records 1 ... lastRec (checked by
  // putting them right: nothing must change) and its tree is sound.
  bool indexesAgree(const Table& t) {
    host::rdd::WorkArea& a = areaOf(t);
    std::vector<uint32_t> all;
    for (uint32_t r = 1; r <= a.lastRec() + 2; ++r) all.push_back(r);
    bool ok = true;
    for (int n = 1; n <= a.orderCount(); ++n) {
      std::vector<std::string> problems = a.checkOrder(n);
      EXPECT_TRUE(problems.empty()) << a.orderFile(n) << ": " << problems.front();
      uint32_t changed = a.repairOrderEntries(n, all);
      EXPECT_EQ(changed, 0u) << a.orderFile(n);
      ok = ok && problems.empty() && changed == 0;
    }
    return ok;
  }

  bool usersRowInTransaction() { return tw::users::inTransaction(static_cast<uint32_t>(db.id())); }

  // Whether record r's lock byte is held, as a second handle on the table file sees it (the
  // file lock covers it too).  The second handle is opened and closed here.
  bool physicallyLocked(const Table& t, uint32_t r) {
    host::rdd::OpenOptions shared;
    const int before = host::rdd::currentArea();
    EXPECT_TRUE(host::rdd::use(dosDir() + t.filename() + ".DBF", "PROBE", true, shared));
    const bool held = tw::locks::recordLockTest(r);
    host::rdd::closeArea(host::rdd::currentArea());
    host::rdd::select(before);
    return held;
  }
};

}  // namespace txtest
