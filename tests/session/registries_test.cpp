// The registries of tables and contexts, and the record class cache.
#include "host/classkit/natives.h"
#include "session/record_class_cache.h"
#include "tests/session/session_test_support.h"

namespace {

using host::Item;
using host::classkit::send;
using host::classkit::sendWith;
using twtest::dbVar;
using twtest::fakeTable;
using twtest::setDbVar;
using twtest::SessionTest;
namespace dbv = tw::dbv;

// Fixture with a defined session holding three registered tables, added in the order customer,
// invoice, item; later tests depend on that order, since it fixes the order of TABDESCARRAY and
// which table TOPTAB returns.
class RegistryTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    define();
    customer = fakeTable("CUST", "CUSTOMER", 1, true, "Customers");
    invoice = fakeTable("INVOICE", "INV", 2, true, "Invoices");
    item = fakeTable("ITEMS", "ITEMS", 3, true, "Line items");
    // ADDTABLE appends to the registry, so descs.get(1) is customer and descs.get(3) is item
    // below.
    for (const Item& t : {customer, invoice, item}) sendWith(db.object(), "ADDTABLE", t);
  }
  Item customer, invoice, item;
};

TEST_F(RegistryTest, TablesAreFoundByAliasOrFileName) {
  EXPECT_TRUE(db.table("customer ").sameRef(customer));  // trimmed, any case
  EXPECT_TRUE(db.table("cust").sameRef(customer));       // the file name
  EXPECT_TRUE(db.table("INV").sameRef(invoice));
  EXPECT_TRUE(libraryCodes().empty());
  // A miss returns nil and raises library code 949, with the name as asked (untrimmed, original
  // case) as the error's operation.
  EXPECT_TRUE(db.table("nowhere").isNil());
  ASSERT_EQ(libraryCodes(), std::vector<int>{949});
  EXPECT_EQ(errors.back().spec.operation, "nowhere");
  // exists compares the file name exactly.
  EXPECT_TRUE(db.exists("INVOICE"));
  EXPECT_FALSE(db.exists("invoice"));
  EXPECT_FALSE(db.exists("INV"));
  // TOPTAB returns item, the table added last, not the first or alphabetically first.
  EXPECT_TRUE(send(db.object(), "TOPTAB").sameRef(item));
  Item descs = send(db.object(), "TABDESCARRAY");
  ASSERT_EQ(descs.length(), 3u);
  EXPECT_EQ(descs.get(1).str(), "Customers");
  EXPECT_EQ(descs.get(3).str(), "Line items");
}

// Trace: SETMRU customer gives [customer]; invoice gives [invoice, customer]; customer again moves
// it to the front, giving [customer, invoice] with no duplicate.
TEST_F(RegistryTest, SetMruKeepsEachTableOnceMostRecentFirst) {
  Item context = twtest::fakeContext(invoice, 7);
  sendWith(db.object(), "SETMRU", customer);
  sendWith(db.object(), "SETMRU", invoice);
  sendWith(db.object(), "SETMRU", customer);
  Item lru = dbVar(dbv::aLRU);
  ASSERT_EQ(lru.length(), 2u);
  EXPECT_TRUE(lru.get(1).sameRef(customer));
  EXPECT_TRUE(lru.get(2).sameRef(invoice));
  // Already first: only current changes.
  sendWith(db.object(), "SETMRU", customer, context);
  EXPECT_EQ(dbVar(dbv::aLRU).length(), 2u);
  EXPECT_TRUE(dbVar(dbv::aLRU).get(1).sameRef(customer));
  EXPECT_EQ(dbVar(dbv::current).asInt(), 7);
  send(db.object(), "REESTABLISH");
  EXPECT_EQ(dbVar(dbv::current).asInt(), 0);
}

// FREEHANDLES walks the LRU list from its least recent end and skips tables that hold a lock.
TEST_F(RegistryTest, FreeHandlesClosesFromTheLeastRecentlyUsedEnd) {
  for (const Item& t : {item, invoice, customer}) sendWith(db.object(), "SETMRU", t);
  // LRU now: customer (1 handle), invoice (2), items (3, least recent).  Items holds a lock.
  dbVar(dbv::aLocks).append(Item::arrayOf({Item::text("ITEMS")}));
  // Trace for 2 handles: items is locked and skipped; invoice closes and frees 2, which is enough,
  // so customer stays open. A true status means the table is still open.
  EXPECT_TRUE(sendWith(db.object(), "FREEHANDLES", Item::integer(2)).asLogical());
  EXPECT_TRUE(tw::access::varLogical(item, tw::tbl::status));
  EXPECT_FALSE(tw::access::varLogical(invoice, tw::tbl::status));
  EXPECT_TRUE(tw::access::varLogical(customer, tw::tbl::status));
  EXPECT_TRUE(libraryCodes().empty());
  // Only customer is left to close: one handle is not enough for two.
  EXPECT_FALSE(sendWith(db.object(), "FREEHANDLES", Item::integer(2)).asLogical());
  EXPECT_FALSE(tw::access::varLogical(customer, tw::tbl::status));
  EXPECT_EQ(libraryCodes(), std::vector<int>{927});
}

// Handles count up across every registration, including rule contexts: b, made with the rule flag,
// takes handle 2 but is left out of aContexts, so only a and c are kept.
TEST_F(RegistryTest, ContextsGetHandlesInOrderAndRuleContextsAreNotKept) {
  Item a = twtest::fakeContext(customer, 0), b = twtest::fakeContext(customer, 0, true);
  Item c = twtest::fakeContext(invoice, 0);
  EXPECT_EQ(sendWith(db.object(), "REGISTERCONTEXT", a).asInt(), 1);
  EXPECT_EQ(sendWith(db.object(), "REGISTERCONTEXT", b).asInt(), 2);
  EXPECT_EQ(sendWith(db.object(), "REGISTERCONTEXT", c).asInt(), 3);
  Item contexts = dbVar(dbv::aContexts);
  ASSERT_EQ(contexts.length(), 2u);
  EXPECT_TRUE(contexts.get(1).sameRef(a));
  // DESTROYCONTEXT removes the context from aContexts; the remaining contexts keep their handles.
  sendWith(db.object(), "DESTROYCONTEXT", a);
  ASSERT_EQ(dbVar(dbv::aContexts).length(), 1u);
  EXPECT_TRUE(dbVar(dbv::aContexts).get(1).sameRef(c));
}

// Each refusal returns false; only the rule case raises an error (955), and the error's first
// argument is the blocking rule, not the table.
TEST_F(RegistryTest, DropTableRefusesAndReports) {
  Item rule = twtest::fakeRule(customer, invoice);  // invoice refers to customer
  auto drop = [&](const Item& t) { return sendWith(db.object(), "DROPTABLE", t).asLogical(); };
  EXPECT_FALSE(drop(fakeTable("STRAY", "STRAY")));  // not registered
  setDbVar(dbv::inProcess, Item::logical(true));
  // The table is refused while inProcess is true, so the flag is cleared before the next case.
  EXPECT_FALSE(drop(item));  // inside a transaction
  setDbVar(dbv::inProcess, Item::logical(false));
  sendWith(db.object(), "REGISTERCONTEXT", twtest::fakeContext(item, 0));
  EXPECT_FALSE(drop(item));  // viewed by a context
  EXPECT_TRUE(libraryCodes().empty());
  EXPECT_FALSE(drop(customer));  // the parent of invoice's rule
  ASSERT_EQ(libraryCodes(), std::vector<int>{955});
  EXPECT_EQ(errors.back().spec.operation, "CUST");
  EXPECT_TRUE(errors.back().object.get(host::error::errobj::args).get(1).sameRef(rule));
  EXPECT_EQ(dbVar(dbv::aTables).length(), 3u);
}

// A successful drop closes the table once and removes every trace of it: the registry entry, the
// rule it is the child of in customer's aRules, its lock, its LRU entry and its cached record
// class.
TEST_F(RegistryTest, DropTableForgetsTheTableItsRulesLocksAndRecordClass) {
  twtest::fakeRule(customer, invoice);
  sendWith(db.object(), "SETMRU", invoice);
  dbVar(dbv::aLocks).append(Item::arrayOf({Item::text("INVOICE")}));
  Item column = Item::array(tw::col::kVarCount);
  column.put(tw::col::name, Item::text("INVNO"));
  tw::access::var(invoice, tw::tbl::aColumns).append(column);  // one column, for FIELDS
  Item context = twtest::fakeContext(invoice, 0);
  host::classkit::ClassHandle before = tw::fields::recordClass(context);
  int closes = twtest::closeCount();
  EXPECT_TRUE(sendWith(db.object(), "DROPTABLE", invoice).asLogical());
  EXPECT_EQ(twtest::closeCount(), closes + 1);
  EXPECT_EQ(dbVar(dbv::aTables).length(), 2u);
  EXPECT_FALSE(db.exists("INVOICE"));
  EXPECT_EQ(tw::access::var(customer, tw::tbl::aRules).length(), 0u);
  EXPECT_EQ(dbVar(dbv::aLocks).length(), 0u);
  EXPECT_EQ(dbVar(dbv::aLRU).length(), 0u);
  // The cache entry was removed, so asking again builds a new class with a different handle.
  EXPECT_NE(tw::fields::recordClass(context), before);  // built anew
}

// FIELDS returns the class object of the cached handle; it has one variable per column, numbered
// in column order.
TEST(RecordClass, OneReadOnlyVariablePerColumnBuiltOncePerFileName) {
  auto column = [](const char* name) {
    Item c = Item::array(tw::col::kVarCount);
    c.put(tw::col::name, Item::text(name));
    return c;
  };
  Item table = fakeTable(" parts ", "PARTS");
  tw::access::setVar(table, tw::tbl::aColumns,
                     Item::arrayOf({column("PARTNO"), column("DESCR"), column("PRICE")}));
  Item context = twtest::fakeContext(table, 1);
  Item cls = host::callNativeWith("FIELDS", context);
  host::classkit::ClassHandle h = tw::fields::recordClass(context);
  EXPECT_TRUE(cls.sameRef(host::classkit::classObject(h)));
  EXPECT_EQ(host::classkit::className(h), "PARTS");
  EXPECT_EQ(host::classkit::varIndex(h, "DESCR"), 2);
  EXPECT_EQ(host::classkit::varCount(h), 3);
  Item record = send(cls, "NEW");
  // Slot 3 is PRICE, the third column, and the lowercase accessor still reads it.
  record.put(3, Item::integer(5));
  EXPECT_EQ(send(record, "price").asInt(), 5);
  // FDESTROY drops the cached class, so the next lookup builds a new one.
  host::callNativeWith("FDESTROY", Item::text("PARTS"));
  EXPECT_NE(tw::fields::recordClass(context), h);
}

}  // namespace
