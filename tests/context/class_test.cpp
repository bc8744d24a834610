// The host-side context class: construction and registration, order, scope, distinct mode,
// filters and dirty reads, moves by position and record number, counting, destruction, the
// messages that come with the write path, and bad input (closed tables, failing filters).
#include <string>
#include <vector>

#include "host/classkit/natives.h"
#include "host/error/error.h"
#include "native/keys/control_field.h"
#include "schema/context.h"
#include "schema/values.h"
#include "session/db_class.h"
#include "session/db_layout.h"
#include "tests/context/context_fixture.h"

namespace {

using namespace contexttest;
using host::classkit::send;
using host::classkit::sendWith;
namespace ctx = tw::ctx;

const std::vector<Person> kRows = {{"B2", "bob", 20}, {"A1", "ann", 10}, {"B1", "bea", 30},
                                   {"C1", "cy", 40},  {"A2", "al", 50}};  // key order 2 5 3 1 4

// The session's list of open contexts (a hidden variable).
size_t registered() { return tw::access::var(tw::session::db(), tw::dbv::aContexts).length(); }

TEST_F(ContextTest, ConstructionRegistersUsableContextsOnly) {
  Table t = people(kRows);
  Item contexts = tw::access::var(db.object(), tw::dbv::aContexts);
  Context first = Context::open(t);
  EXPECT_EQ(first.handle(), 1);  // the first context of the run
  EXPECT_TRUE(first.status());
  EXPECT_EQ(first.recno(), 2u);  // on its first record
  EXPECT_EQ(first.index().alias(), "PRIMARY");
  EXPECT_EQ(contexts.length(), 1u);
  Context ri = Context::open(t, "", true);  // a rule's own context: not kept in the list
  EXPECT_EQ(ri.handle(), 2);
  EXPECT_EQ(contexts.length(), 1u);
  // An alias the table does not know: error 905, unusable and not kept.
  Context unknown = Context::open(t, "nosuch");
  EXPECT_FALSE(unknown.status());
  EXPECT_EQ(codes(), std::vector<int>{905});
  EXPECT_EQ(contexts.length(), 1u);
  // A closed database gives an unusable context, not registered, without an error.
  db.close();
  errors.clear();
  Context closed = Context::open(t);
  EXPECT_FALSE(closed.status());
  EXPECT_TRUE(var(closed, ctx::handle).isNil());
  EXPECT_TRUE(codes().empty());
}

TEST_F(ContextTest, ATableWithoutPrimaryKeyIsViewedInRecordOrder) {
  logOnAndOpen();
  Table one = Table::declare("settings", "", "", true, true);  // a singleton
  one.column("value", "C", 5);
  ASSERT_TRUE(one.open());
  Context c = Context::open(one);
  EXPECT_TRUE(c.status());
  EXPECT_TRUE(flag(c, ctx::nat));
  EXPECT_EQ(c.recno(), 1u);
  EXPECT_EQ(c.numrecs(), 1);
}

TEST_F(ContextTest, SetIndexKeepsThePositionAndAnUnknownAliasKeepsTheIndex) {
  Table t = people(kRows);
  Context c = Context::open(t);
  c.seek("B1");
  c.setScope(Item::text("B"));
  c.setIndex("byname");
  EXPECT_EQ(c.recno(), 3u);  // not moved
  EXPECT_TRUE(var(c, ctx::fscope).isNil());
  EXPECT_EQ(c.pos(), 3);  // al ann bea
  EXPECT_EQ(c.skip(1), 1);
  EXPECT_EQ(c.recno(), 1u);  // bob
  c.setIndex("nosuch");
  EXPECT_FALSE(c.status());
  EXPECT_EQ(c.index().alias(), "BYNAME");
  EXPECT_EQ(areaOf(t).order(), 2);  // established again
  c.setIndex("BYQTY ");
  EXPECT_TRUE(c.status());
  // After natural, a new index does not bring key order back.
  c.natural();
  EXPECT_EQ(c.recno(), 1u);
  c.setIndex("byname");
  EXPECT_EQ(walk(c), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
  EXPECT_TRUE(codes().empty());
}

TEST_F(ContextTest, SetIndexLeavesTheWorkAreaRightForTheContextThatWasCurrent) {
  Table t = people(kRows);
  Context a = Context::open(t), b = Context::open(t);
  a.seek("B1");
  a.skip(0);  // a is current
  b.setIndex("byname");
  EXPECT_EQ(a.skip(1), 1);
  EXPECT_EQ(a.value("code").str(), "B2  ");  // in a's own order, not b's
}

TEST_F(ContextTest, SetScopeClearsReturnsThePreviousAndIgnoresOtherKinds) {
  Table t = people(kRows);
  Context c = Context::open(t);
  struct Case {
    Item scope;
    bool changes;
    Item answer;  // the previous scope, as returned
    std::vector<uint32_t> shows;
  } cases[] = {
      {Item::arrayOf({Item::text("b1")}), true, Item(), {3}},  // a whole column value
      {Item::text("A"), true, Item::arrayOf({Item::text("b1")}), {2, 5}},
      {Item::integer(5), false, Item::text("A"), {2, 5}},
      {Item::text(""), true, Item::text("A"), {2, 5, 3, 1, 4}},
      {Item::arrayOf({Item::text("c1")}), true, Item(), {4}},
      {Item::array(0), true, Item::arrayOf({Item::text("c1")}), {2, 5, 3, 1, 4}},
      {Item::arrayOf({Item::text("a"), Item::text("x")}), false, Item(), {2, 5, 3, 1, 4}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.scope.valType());
    c.top();
    c.skip(1);
    errors.clear();
    const uint32_t before = c.recno();
    Item previous = c.setScope(k.scope);
    EXPECT_TRUE(tw::values::compareValues(previous, k.answer));
    EXPECT_EQ(c.recno(), k.changes ? k.shows.front() : before);  // at the top, or not moved
    EXPECT_EQ(walk(c), k.shows);
  }
  EXPECT_EQ(codes(), std::vector<int>{936});  // from the last case
}

TEST_F(ContextTest, FiltersHideRecordsAndDirtyReadsShowOtherUsersChanges) {
  Table t = people(kRows);
  // Record 3 is being changed by user 5 inside a transaction; record 1 by us (user 1).
  const std::string owner5 = std::string("\x05\x00", 2) + "  " + std::string(t.niw(), ' ');
  const std::string owner1 = std::string("\x01\x00", 2) + "  " + std::string(t.niw(), ' ');
  host::rdd::WorkArea& a = areaOf(t);
  a.goTo(3);
  a.putField(a.fieldCount(), Item::text(owner5));
  a.goTo(1);
  a.putField(a.fieldCount(), Item::text(owner1));
  a.flush();
  Context c = Context::open(t);
  EXPECT_TRUE(flag(c, ctx::lDirty));  // single-user: dirty reads
  EXPECT_EQ(walk(c), (std::vector<uint32_t>{2, 5, 3, 1, 4}));
  EXPECT_TRUE(c.setDirtyRead(false));
  EXPECT_EQ(walk(c), (std::vector<uint32_t>{2, 5, 1, 4}));
  Item previous = c.setFilter(Item::block([](host::Args) {
    host::rdd::WorkArea* w = host::rdd::area();
    return Item::logical(w->getField(3).asInt() >= 20);
  }));
  EXPECT_TRUE(previous.isNil());
  EXPECT_EQ(walk(c), (std::vector<uint32_t>{5, 1, 4}));
  EXPECT_FALSE(c.movePhysical(2));  // filtered out
  EXPECT_FALSE(c.movePhysical(3));  // another user's
  EXPECT_FALSE(c.setDirtyRead(true));
  EXPECT_EQ(walk(c), (std::vector<uint32_t>{5, 3, 1, 4}));
  EXPECT_TRUE(c.setFilter(Item()).isBlock());
  EXPECT_EQ(walk(c).size(), 5u);
  EXPECT_TRUE(c.setFilter(Item::integer(1)).isNil());  // not a block: nothing changes
}

TEST_F(ContextTest, MovesByPositionAndRecordNumber) {
  Table t = people(kRows);
  remove(t, 4);  // C1: the last key, now deleted
  Context indexed = Context::open(t), natural = Context::open(t), scoped = Context::open(t);
  natural.natural();
  scoped.setScope(Item::text("B"));
  Context sys = Context::openSystem(t);
  struct Case {
    Context* context;
    int32_t position;
    bool moved;
    uint32_t recno;  // when moved
  } cases[] = {
      {&indexed, 1, true, 2}, {&indexed, 4, true, 1}, {&indexed, 5, false, 0},
      {&indexed, 0, false, 0}, {&natural, 4, true, 4}, {&natural, 6, false, 0},
      {&scoped, 2, true, 1},  {&scoped, 3, false, 0},  {&scoped, 0, false, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.position));
    k.context->top();
    k.context->skip(1);
    const uint32_t before = k.context->recno();
    EXPECT_EQ(k.context->moveTo(k.position), k.moved);
    EXPECT_EQ(k.context->recno(), k.moved ? k.recno : before);
    EXPECT_EQ(areaOf(t).recNo(), k.context->recno());
    if (k.moved) {
      EXPECT_EQ(k.context->pos(), k.position);
      EXPECT_FALSE(flag(*k.context, ctx::posInvalid));
    }
  }
  // By record number: deleted and out-of-scope records are refused, except by sysCon.
  indexed.top();
  EXPECT_FALSE(indexed.movePhysical(4));
  EXPECT_FALSE(indexed.movePhysical(9));
  EXPECT_EQ(indexed.recno(), 2u);
  EXPECT_FALSE(scoped.movePhysical(2));
  EXPECT_TRUE(scoped.movePhysical(3));
  EXPECT_TRUE(flag(scoped, ctx::posInvalid));
  EXPECT_EQ(scoped.pos(), 1);
  EXPECT_TRUE(sys.movePhysical(4));
  EXPECT_EQ(sys.recno(), 4u);
  EXPECT_FALSE(sys.movePhysical(0));
}

TEST_F(ContextTest, NumrecsCountsLiveRecordsOfTheScopeAndStays) {
  Table t = people(kRows);
  Context c = Context::open(t);
  remove(t, 1);  // B2
  c.setScope(Item::text("B"));
  EXPECT_EQ(c.numrecs(), 1);
  c.setScope(Item::text("A"));
  c.skip(1);
  EXPECT_EQ(c.numrecs(), 2);
  EXPECT_EQ(areaOf(t).recNo(), 5u);
  c.setScope(Item::text("Q"));
  EXPECT_EQ(c.numrecs(), 0);
  c.setScope(Item::text(""));
  EXPECT_EQ(c.numrecs(), 4);
  c.natural();
  EXPECT_EQ(c.numrecs(), 4);  // live records; the deleted one is not counted
}

TEST_F(ContextTest, DistinctSkipOnTheLastKeyStays) {
  Table t = people({{"A", "x", 1}, {"B", "y", 2}, {"C", "y", 3}});
  Context c = Context::open(t, "byname");
  c.setDistinct();
  c.seek("Y");
  EXPECT_EQ(sendWith(c.object(), "SKIP", Item::integer(1)).asInt(), 0);
  EXPECT_EQ(c.recno(), 2u);
  EXPECT_TRUE(c.atBot());
  EXPECT_EQ(c.skip(-1), -1);
  EXPECT_EQ(c.recno(), 1u);
  EXPECT_TRUE(flag(c, ctx::posInvalid));
}

TEST_F(ContextTest, DestroyUnregistersAndLeavesTheParent) {
  Table t = people(kRows);
  Context parent = Context::open(t), child = Context::open(t, "byname");
  child.childOf(parent, {"name"});
  ASSERT_EQ(var(parent, ctx::aChildren).length(), 1u);
  child.value("code");  // synchronised
  const size_t before = registered();
  child.destroy();
  EXPECT_EQ(registered(), before - 1);
  EXPECT_EQ(var(parent, ctx::aChildren).length(), 0u);
  EXPECT_FALSE(flag(parent, ctx::lChildren));
  EXPECT_FALSE(child.status());
  parent.skip(1);  // no longer invalidates it
  EXPECT_FALSE(flag(child, ctx::lInvalid));
}

TEST_F(ContextTest, WritesAndLocksAreUnderstoodAndAnUnknownMessageIsTheHostsError) {
  Table t = people(kRows);
  Context c = Context::open(t);
  for (const char* message : {"ADDREC", "PUTREC", "DELREC", "LOCK", "UNLOCK", "TABLOCK",
                              "UNLOCKALL", "TESTUNIQUE"})
    EXPECT_TRUE(host::classkit::understands(tw::schema::contextClass(), message)) << message;
  errors.clear();
  send(c.object(), "NOSUCHMESSAGE");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].code, 0);  // the host's own "no method" error
}

// ---- bad input ------------------------------------------------------------------------------

TEST_F(ContextTest, AClosedTableIsReopenedAndAnUnopenableOneGivesNeutralAnswers) {
  Table t = people(kRows);
  Context c = Context::open(t);
  c.seek("B1");
  t.close();
  EXPECT_EQ(c.skip(1), 1);  // reopened by the move
  EXPECT_TRUE(t.status());
  EXPECT_EQ(c.value("code").str(), "B2  ");
  // Once the database is closed the table cannot open again: every call answers neutrally.
  db.close();
  errors.clear();
  EXPECT_FALSE(t.status());
  EXPECT_EQ(c.skip(1), 0);
  EXPECT_FALSE(c.seek("C1"));
  c.top();
  c.bottom();
  EXPECT_TRUE(c.isEmpty());
  EXPECT_FALSE(c.moveTo(1));
  EXPECT_FALSE(c.movePhysical(1));
  EXPECT_EQ(c.numrecs(), 0);
  c.newrec();
  EXPECT_EQ(c.recno(), 1u);  // where it was
  EXPECT_EQ(c.value("code").str(), "B2  ");  // the cells as they were
  EXPECT_TRUE(codes().empty());
}

TEST_F(ContextTest, AFilterThatRaisesAnErrorLeavesTheContextOnItsRecord) {
  Table t = people(kRows);
  Context c = Context::open(t);
  c.seek("B1");
  bool fail = false;
  Item filter = Item::block([&fail](host::Args) {
    if (fail) host::error::raiseZeroDivisor("/");
    return Item::logical(true);
  });
  c.setFilter(filter);
  c.seek("B1");
  // The handler gives up with BREAK: the move is abandoned where it stood.
  respond = [](const schematest::Recorded&) -> Item {
    host::error::breakWith();
    return Item();
  };
  fail = true;
  bool completed = true;
  host::error::protect([&] { c.skip(2); completed = true; }, [&](const Item&) { completed = false; });
  EXPECT_FALSE(completed);
  EXPECT_EQ(c.recno(), 3u);
  fail = false;
  respond = nullptr;
  EXPECT_EQ(c.skip(1), 1);
  EXPECT_EQ(c.value("code").str(), "B2  ");
}

}  // namespace
