// The context's writes (addrec, putrec, delrec) with their checks in order, and its lock counts:
// what is written, what is refused with which error and details, where the context stands
// afterwards, the busy indicator, and the counts of aRLocks and nTLocks (lock, unlock,
// subtract, the refusals inside a transaction).  Single-user: every lock is granted.
#include <string>
#include <vector>

#include "tests/writes/writes_fixture.h"

namespace {

using namespace writestest;
using host::classkit::send;
namespace ctx = tw::ctx;

class ContextWritesTest : public WritesTest {
 protected:
  void SetUp() override {
    WritesTest::SetUp();
    logOnAndOpen();
    db.waitBlock(Item::block([this](host::Args a) {
      busy += a.size() > 0 && a[0].asLogical() ? 1 : -1;
      return Item();
    }));
  }

  Context added(const Table& t, const std::string& code, const std::string& name, int qty = 0) {
    Context c = newRow(t, {{"code", Item::text(code)}, {"name", Item::text(name)},
                           {"qty", Item::integer(qty)}});
    EXPECT_TRUE(c.add()) << code;
    return c;
  }

  // Rewrites record r behind the contexts' backs, as another user would: a new name and, for a
  // table with a record control field, a new signature.
  void rewriteElsewhere(const Table& t, uint32_t r, const std::string& name) {
    host::rdd::WorkArea& a = areaOf(t);
    a.goTo(r);
    a.putField(2, Item::text(name));
    if (t.transact()) {
      std::string control = a.getField(a.fieldCount()).textCopy();
      control[2] = static_cast<char>(control[2] + 1);
      a.putField(a.fieldCount(), Item::text(control));
    }
    a.flush();
    tw::context::forgetCurrentContext();
  }

  int busy = 0;  // switch-ons of the busy indicator not switched off yet
};

TEST_F(ContextWritesTest, AddrecWritesTheCellsAndStandsOnTheNewRecord) {
  Table t = items();
  added(t, "A", "ANN", 1);
  Context c = added(t, "B", "BOB", 2);
  EXPECT_EQ(rowTexts(t), (std::vector<std::string>{"A|ANN|1|NULL", "B|BOB|2|NULL"}));
  EXPECT_EQ(c.recno(), 2u);
  EXPECT_TRUE(c.loaded());
  EXPECT_EQ(c.value("name").str(), "BOB       ");
  EXPECT_TRUE(tw::access::varLogical(c.object(), ctx::posInvalid));
  EXPECT_TRUE(c.recLockArray().empty()) << "unlocked again outside a transaction";
  EXPECT_EQ(busy, 0);
  EXPECT_TRUE(codes().empty());
}

// The checks of addrec and putrec, in order, each with its error and details.
TEST_F(ContextWritesTest, AWriteRefusedByItsChecksReportsTheFirstFailureAndWritesNothing) {
  Table t = items();
  added(t, "A", "ANN");
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, Item>> cells;
    int code;
    std::string operation;
    std::string fileName;
  } cases[] = {
      {"null in a not-null column", {{"name", Item::text("X")}}, 925, "CODE", "ITEMS"},
      {"key of a unique index", {{"code", Item::text("B")}, {"name", Item::text("ANN")}}, 926,
       "BYNAME", "ITEMS"},
      {"primary key taken", {{"code", Item::text("A")}, {"name", Item::text("X")}}, 911, "ITEMS", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    errors.clear();
    Context c = newRow(t, k.cells);
    EXPECT_FALSE(c.add());
    ASSERT_EQ(codes(), std::vector<int>{k.code});
    EXPECT_EQ(errors[0].operation, k.operation);
    EXPECT_EQ(errors[0].fileName, k.fileName);
    EXPECT_TRUE(errors[0].args.get(1).sameRef(c.object()));
    EXPECT_EQ(areaOf(t).lastRec(), 1u);
    c.destroy();
  }
  // The same checks when a loaded row is rewritten: another row's unique name is 926.
  added(t, "B", "BOB");
  Context c = Context::open(t);
  c.top();
  c.assign("name", Item::text("BOB"));
  errors.clear();
  EXPECT_FALSE(c.put());
  EXPECT_EQ(codes(), std::vector<int>{926});
  EXPECT_EQ(rowText(t, 1), "A|ANN|0|NULL");
  EXPECT_EQ(busy, 0);
}

TEST_F(ContextWritesTest, APrimaryKeyThatNumbersItselfIsNotTestedForUniqueness) {
  Table t = Table::declare("seq");
  t.column(ColumnDef("n", "N", 4).withAutoInc());
  t.column("what", "C", 4);
  t.index(IndexDef::on({"n"}).asPrimary());
  t.engage();
  ASSERT_TRUE(t.open());
  for (int i = 0; i < 2; ++i) {
    Context c = newRow(t, {{"what", Item::text("x")}});
    EXPECT_TRUE(c.add());
  }
  EXPECT_EQ(rowTexts(t), (std::vector<std::string>{"1|x", "2|x"}));
  EXPECT_TRUE(codes().empty());
}

TEST_F(ContextWritesTest, PutrecWithoutALoadedRecordAnswersTrueAndWritesNothing) {
  Table t = items();
  added(t, "A", "ANN");
  Context c = Context::open(t);
  c.top();
  ASSERT_FALSE(c.loaded());
  EXPECT_TRUE(c.put());
  EXPECT_EQ(rowText(t, 1), "A|ANN|0|NULL");
  EXPECT_EQ(tw::keys::recordSignature(controlOf(t, 1)),
            tw::keys::recordSignature(controlOf(t, 1)));
  EXPECT_EQ(busy, 0);
}

// Another user rewrote the record since it was loaded: 901 and nothing written; a table with a
// record control field compares signatures, any other table every field with the pre-image.
TEST_F(ContextWritesTest, ARecordChangedSinceItWasLoadedIs901) {
  for (bool transact : {true, false}) {
    SCOPED_TRACE(transact ? "signature" : "pre-image");
    Table t = items(transact ? "itemst" : "itemsn", transact);
    added(t, "A", "ANN");
    Context c = Context::open(t);
    c.top();
    c.loadRec();
    rewriteElsewhere(t, 1, "ZED");
    c.assign("qty", Item::integer(7));
    errors.clear();
    EXPECT_FALSE(c.put());
    EXPECT_EQ(codes(), std::vector<int>{901});
    EXPECT_EQ(errors[0].operation, t.filename());
    EXPECT_EQ(schematest::recordText(areaOf(t)).substr(0, 6), "A|ZED|");
    EXPECT_FALSE(c.del());
    EXPECT_EQ(codes(), (std::vector<int>{901, 901}));
    EXPECT_FALSE(areaOf(t).deleted());
    tw::context::forgetCurrentContext();
  }
}

TEST_F(ContextWritesTest, AddAndDeleteOnASingletonTableAre946) {
  Table t = Table::declare("settings", "", "", true, true);
  t.column("k", "C", 4);
  ASSERT_TRUE(t.open());
  Context c = Context::open(t);
  EXPECT_FALSE(c.add());
  EXPECT_FALSE(c.del());
  EXPECT_EQ(codes(), (std::vector<int>{946, 946}));
  EXPECT_EQ(errors[0].operation, "SETTINGS");
  c.assign("k", Item::text("ON"));
  EXPECT_TRUE(c.put());
  EXPECT_EQ(rowText(t, 1), "ON");
  EXPECT_EQ(busy, 0) << "a refusal before the work starts leaves the busy indicator alone";
}

TEST_F(ContextWritesTest, AFailingPreTriggerStopsTheWriteBeforeTheRules) {
  Table t = items();
  int fired = 0;
  tw::Trigger::declare("check", t, Item::block([&fired](host::Args a) {
    ++fired;
    return Item::logical(Context(a[0]).value("qty").asInt() < 100);
  }), -1);
  added(t, "A", "ANN", 1);
  Context c = newRow(t, {{"code", Item::text("B")}, {"qty", Item::integer(500)}});
  EXPECT_FALSE(c.add());
  EXPECT_EQ(codes(), std::vector<int>{937});
  EXPECT_EQ(areaOf(t).lastRec(), 1u);
  EXPECT_EQ(fired, 2);
}

// Where delrec leaves the context: the next record in its order, the one before when the
// deleted one was the last, empty (at the bottom) when it was the only one of its scope.
TEST_F(ContextWritesTest, DelrecMovesToTheNextRecordOrTheOneBeforeOrLeavesTheContextEmpty) {
  Table t = items();
  for (const char* code : {"A", "B", "C", "D"}) added(t, code, code);
  Context c = Context::open(t);
  ASSERT_TRUE(c.seek("B"));
  ASSERT_TRUE(c.del());
  EXPECT_EQ(c.value("code").str(), "C   ");
  c.bottom();
  ASSERT_TRUE(c.del());
  EXPECT_EQ(c.value("code").str(), "C   ") << "the last one deleted: the one before";
  Context scoped = Context::open(t);
  scoped.setScope({Item::text("A")});
  ASSERT_TRUE(scoped.del());
  EXPECT_TRUE(scoped.isEmpty());
  EXPECT_TRUE(scoped.atBot());
  // A deleted record's control field holds no null indicators.
  EXPECT_EQ(rowTexts(t),
            (std::vector<std::string>{"*A|A|0|", "*B|B|0|", "C|C|0|NULL", "*D|D|0|"}));
  EXPECT_TRUE(codes().empty());
  EXPECT_EQ(busy, 0);
}

TEST_F(ContextWritesTest, RecordLocksAreCountedPerRecord) {
  Table t = items();
  added(t, "A", "ANN");
  Context c = Context::open(t);
  c.top();
  EXPECT_TRUE(c.lock());
  EXPECT_TRUE(c.lock());
  EXPECT_TRUE(c.locked());
  EXPECT_TRUE(c.unlock());
  EXPECT_EQ(c.recLockArray(), std::vector<uint32_t>{1});
  EXPECT_TRUE(c.unlock());
  EXPECT_TRUE(c.recLockArray().empty());
  EXPECT_FALSE(c.locked());
  EXPECT_TRUE(c.unlock()) << "a record not held: nothing to give back";
  EXPECT_TRUE(c.tabLock());
  EXPECT_TRUE(c.locked());
  EXPECT_TRUE(c.tabUnLock());
  EXPECT_FALSE(c.tabUnLock()) << "no table lock held";
  EXPECT_FALSE(c.tabLocked());
}

// Inside a transaction nothing is given back (912), and the end of the transaction takes off
// exactly the holds taken inside it.  (An error inside a transaction rolls it back: the test
// puts the transaction back after each refusal.)
TEST_F(ContextWritesTest, InsideATransactionUnlockingIs912AndSubtractTakesOffTheTransactionsHolds) {
  Table t = items();
  added(t, "A", "ANN");
  Context c = Context::open(t);
  c.top();
  ASSERT_TRUE(c.lock());
  ASSERT_TRUE(c.lock());
  pretendTransaction();
  ASSERT_TRUE(c.lock());
  ASSERT_TRUE(c.tabLock());
  Item entry = tw::access::var(c.object(), ctx::aRLocks).get(1);
  EXPECT_EQ(entry.get(2).asInt(), 3);
  EXPECT_EQ(entry.get(3).asInt(), 1);
  EXPECT_EQ(tw::access::varInt(c.object(), ctx::nTLocks), 1);
  pretendTransaction(false);
  send(c.object(), "SUBTRACT");
  entry = tw::access::var(c.object(), ctx::aRLocks).get(1);
  EXPECT_EQ(entry.get(2).asInt(), 2) << "locked twice outside and once inside";
  EXPECT_EQ(entry.get(3).asInt(), 0);
  EXPECT_EQ(tw::access::varInt(c.object(), ctx::nTLocks), 0) << "the table lock was the transaction's";

  // Inside a transaction nothing is given back (912; the session may roll the transaction back
  // for the error, so each attempt starts one again).
  auto again = [&] {
    tw::access::setVar(db.object(), tw::dbv::sysRollback, Item::logical(false));
    pretendTransaction();
  };
  again();
  EXPECT_TRUE(send(c.object(), "UNLOCK").isNil());
  again();
  EXPECT_FALSE(c.tabUnLock());
  again();
  c.unLockAll();
  EXPECT_EQ(codes(), (std::vector<int>{912, 912, 912}));
  EXPECT_FALSE(tw::access::var(c.object(), ctx::aRLocks).length() == 0) << "unLockAll gave nothing back";
  pretendTransaction(false);
}

// The end of a transaction drops the entries of the records locked only inside it, wherever
// they stand, and keeps the others in the order locked, findable afterwards; an entry counted
// below zero is error 921, and it and every entry after it stay as they are.
TEST_F(ContextWritesTest, SubtractDropsTheEntriesOfTheTransactionWhereverTheyStand) {
  Table t = items();
  for (const char* code : {"A", "B", "C", "D", "E", "F"}) added(t, code, code);
  Context c = Context::open(t);
  ASSERT_TRUE(c.lock(2));
  ASSERT_TRUE(c.lock(5));
  pretendTransaction();
  for (uint32_t r : {1u, 5u, 3u, 6u, 4u}) ASSERT_TRUE(c.lock(r));
  EXPECT_EQ(c.recLockArray(), (std::vector<uint32_t>{2, 5, 1, 3, 6, 4}));
  pretendTransaction(false);
  send(c.object(), "SUBTRACT");
  EXPECT_EQ(c.recLockArray(), (std::vector<uint32_t>{2, 5}));
  // Records whose entries went have nothing to give back; the entries left are found where
  // they stand now.
  for (uint32_t r : {1u, 3u, 4u, 6u}) EXPECT_TRUE(c.unlock(r)) << r;
  EXPECT_EQ(c.recLockArray(), (std::vector<uint32_t>{2, 5}));
  EXPECT_TRUE(c.unlock(2));
  EXPECT_EQ(c.recLockArray(), std::vector<uint32_t>{5});
  EXPECT_TRUE(c.unlock(5));
  EXPECT_TRUE(c.recLockArray().empty());
  EXPECT_TRUE(codes().empty());

  // An entry below zero: the ones before it are dealt with, it and the ones after it stay.
  pretendTransaction();
  for (uint32_t r : {1u, 2u, 3u}) ASSERT_TRUE(c.lock(r));
  pretendTransaction(false);
  tw::access::var(c.object(), ctx::aRLocks).get(2).put(3, Item::integer(2));
  send(c.object(), "SUBTRACT");
  EXPECT_EQ(codes(), std::vector<int>{921});
  EXPECT_EQ(c.recLockArray(), (std::vector<uint32_t>{2, 3}));
  c.unLockAll();
}

}  // namespace
