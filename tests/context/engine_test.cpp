// The native context engine on real tables: sharing one work area among contexts (the
// current-context marker, makeCurrent, refreshPosition), top, bottom, isEmpty and the scope test
// in natural, indexed and scoped mode, and skip and seek.
#include <string>
#include <vector>

#include "host/classkit/natives.h"
#include "schema/values.h"
#include "session/db_layout.h"
#include "tests/context/context_fixture.h"

namespace {

using namespace contexttest;
using host::classkit::send;
using host::classkit::sendWith;
namespace ctx = tw::ctx;

// The same value, or the same array or block.
bool same(const Item& a, const Item& b) { return a.sameRef(b) || tw::values::compareValues(a, b); }

// Sends a message with exactly these arguments (to try argument counts and kinds).
Item sendArgs(const Context& c, std::string_view message, std::vector<Item> args) {
  // The vector is taken by value, so its buffer outlives the send; an empty vector sends no
  // parameters at all, which is how the parameterless SKIP and SEEK cases are made.
  return send(c.object(), message, host::Args(args.data(), args.size()));
}

// Appended in this order, records 1 to 5 hold keys E, A, C, B, D, so primary-key order A B C D E
// visits records 2, 4, 3, 5, 1; each qty is ten times the key's place in that order.
const std::vector<Person> kFive = {
    {"E", "eve", 50}, {"A", "ann", 10}, {"C", "cid", 30}, {"B", "bo", 20}, {"D", "dan", 40}};

// ---- work-area sharing -------------------------------------------------------------------

TEST_F(ContextTest, AnUnforcedMakeCurrentOfTheCurrentContextDoesNothing) {
  Table t = people(kFive);
  host::rdd::WorkArea& a = areaOf(t);
  Context c = Context::open(t);
  // Key "C" is record 3, so a full setup must put the work area back on 3 in order 1, the primary
  // index declared first.
  c.seek("C");
  host::callNativeWith("_TWCON005", c.object());
  a.goTo(5);  // other code moves the work area and selects natural order
  a.setOrder(0);
  // Clearing the database's current handle lets the check below prove that the unforced call did
  // not set it again.
  db.object().put(tw::dbv::current, Item::integer(0));
  host::callNativeWith("_TWCON005", c.object());
  EXPECT_EQ(a.recNo(), 5u);
  EXPECT_EQ(a.order(), 0);
  EXPECT_EQ(send(db.object(), "CURRENT").asInt(), 0);  // no SETMRU
  // Forced, or after _TWNOCTXT, it is set up again in full.
  host::callNativeWith("_TWCON005", c.object(), Item::logical(false));
  // Record 3 and order 1 are restored and CURRENT now names this context's handle.
  EXPECT_EQ(a.recNo(), 3u);
  EXPECT_EQ(a.order(), 1);
  EXPECT_EQ(send(db.object(), "CURRENT").asInt(), c.handle());
  a.goTo(5);
  // After the marker is cleared the unforced call can no longer skip the setup, so record 3 comes
  // back again.
  host::callNative("_TWNOCTXT");
  host::callNativeWith("_TWCON005", c.object());
  EXPECT_EQ(a.recNo(), 3u);
}

TEST_F(ContextTest, OneMarkerForTheWholeProcess) {
  Table t = people(kFive);
  Table other = Table::declare("other");
  other.column("code", "C", 4);
  other.index(tw::IndexDef::on({"code"}).asPrimary());
  ASSERT_TRUE(other.open());
  Context a = Context::open(t), b = Context::open(other);
  // Key "D" is record 5; the check at the end expects the work area to return there.
  a.seek("D");
  host::callNativeWith("_TWCON005", a.object());
  // Making a context on another table current replaces the single marker, so `a` no longer counts
  // as current even though its own work area was never touched.
  host::callNativeWith("_TWCON005", b.object());
  areaOf(t).goTo(1);
  host::callNativeWith("_TWCON005", a.object());  // a is no longer current: set up again
  EXPECT_EQ(areaOf(t).recNo(), 5u);
}

TEST_F(ContextTest, MakeCurrentInstallsFilterOrderAndOpensAClosedTable) {
  Table t = people(kFive);
  host::rdd::WorkArea* a = &areaOf(t);
  Context plain = Context::open(t), natural = Context::open(t);
  natural.natural();
  Item even = Item::block([](host::Args) { return Item::logical(true); });
  Context filtered = Context::open(t, "byqty");
  filtered.setFilter(even);
  struct Case {
    Context* context;
    bool filter;
    int order;
  } cases[] = {{&plain, false, 1}, {&natural, false, 0}, {&filtered, true, 3}, {&plain, false, 1}};
  for (const Case& c : cases) {
    // The work area is put on order 2 before each call, so the order seen afterwards can only come
    // from the context being made current.
    a->setOrder(2);
    host::callNativeWith("_TWCON005", c.context->object(), Item::logical(true));
    EXPECT_EQ(a->filterBlock().isBlock(), c.filter);
    EXPECT_EQ(a->filterText(), "");
    EXPECT_EQ(a->order(), c.order);
  }
  t.close();
  EXPECT_FALSE(t.status());
  // Making a context current on a closed table opens it again, and its position and order are
  // installed as well.
  host::callNativeWith("_TWCON005", plain.object());
  EXPECT_TRUE(t.status());
  // The work area is fetched again after the reopen rather than using the pointer taken before the
  // close.
  a = &areaOf(t);
  EXPECT_EQ(a->recNo(), plain.recno());
  EXPECT_EQ(a->order(), 1);
}

TEST_F(ContextTest, RefreshPositionChangesOnlyLoadedAndRecnoWithoutChildren) {
  Table t = people(kFive);
  Context c = Context::open(t);
  c.top();
  // Reading a value loads the record, so lLoaded is true before the refresh and the check that it
  // becomes false means something.
  c.value("name");  // loaded
  Item before = Item::array(ctx::kVarCount);
  // A copy of every context variable, compared with `same` so arrays and blocks count as equal
  // only when they are the same reference.
  for (int i = 1; i <= ctx::kVarCount; ++i) before.put(i, var(c, i));
  areaOf(t).goTo(4);
  host::callNativeWith("_TWCON006", c.object());
  for (int i = 1; i <= ctx::kVarCount; ++i) {
    if (i == ctx::lLoaded || i == ctx::recno) continue;
    EXPECT_TRUE(same(before.get(i), var(c, i))) << i;
  }
  EXPECT_FALSE(flag(c, ctx::lLoaded));
  EXPECT_EQ(c.recno(), 4u);
}

// ---- top, bottom, isEmpty ------------------------------------------------------------------

TEST_F(ContextTest, AnEmptyContextInEveryModeIsParkedAtEndOfFile) {
  // An empty table: top and bottom in all three modes must give both flags set, logical position
  // 0, a position that is not invalid, end of file, isEmpty and a skip of 0.
  Table t = people({});
  Context natural = Context::open(t), indexed = Context::open(t), scoped = Context::open(t);
  natural.natural();
  scoped.setScope(Item::text("A"));
  for (Context* c : {&natural, &indexed, &scoped}) {
    for (bool fromTop : {true, false}) {
      fromTop ? c->top() : c->bottom();
      EXPECT_TRUE(flag(*c, ctx::cxtAtTop) && flag(*c, ctx::cxtAtBot));
      EXPECT_EQ(num(*c, ctx::logicalPos), 0);
      EXPECT_FALSE(flag(*c, ctx::posInvalid));
      EXPECT_TRUE(areaOf(t).eof());
      EXPECT_TRUE(c->isEmpty());
      EXPECT_EQ(c->skip(1), 0);
    }
  }
}

TEST_F(ContextTest, DeletedRecordsAreNotPartOfAnIndexedContext) {
  Table t = people(kFive);
  Context indexed = Context::open(t), natural = Context::open(t);
  natural.natural();
  // After this removal the indexed walk is A B C E; the natural walk still shows record 5, since
  // natural order stops only at end of file.
  remove(t, 5);  // "D", the last key
  EXPECT_EQ(walk(indexed), (std::vector<uint32_t>{2, 4, 3, 1}));
  indexed.bottom();
  EXPECT_EQ(indexed.recno(), 1u);  // the last live record, not the deleted one
  EXPECT_EQ(walk(natural), (std::vector<uint32_t>{1, 2, 3, 4, 5}));  // only end of file stops it
  for (uint32_t r : {1u, 2u, 3u, 4u}) remove(t, r);
  indexed.top();
  EXPECT_TRUE(indexed.atTop() && indexed.atBot());  // the first key begins with "Z"
  indexed.bottom();
  EXPECT_TRUE(indexed.atTop() && indexed.atBot());
  EXPECT_TRUE(indexed.isEmpty());
  // With every record deleted the indexed context is empty while the natural one still has records
  // to show.
  EXPECT_FALSE(natural.isEmpty());
}

TEST_F(ContextTest, TopAndBottomOfAScope) {
  // Key order is AA1 (2), AB1 (1), AB2 (3), AB3 (5), AC1 (4), B (6), which gives the expected
  // records of each prefix.
  Table t = people({{"AB1", "x", 1}, {"AA1", "x", 2}, {"AB2", "x", 3}, {"AC1", "x", 4},
                    {"AB3", "x", 5}, {"B", "x", 6}});
  Context c = Context::open(t);
  struct Case {
    std::string prefix;
    std::vector<uint32_t> records;  // in key order; empty: the scope is empty
  } cases[] = {
      {"AB", {1, 3, 5}}, {"A", {2, 1, 3, 5, 4}}, {"AC1", {4}}, {"AD", {}}, {"B", {6}},
      {"AB9", {}},       {"AB1 X", {}},  // longer than the key column
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.prefix);
    c.setScope(Item::text(k.prefix));
    EXPECT_EQ(walk(c), k.records);
    c.bottom();
    if (k.records.empty()) {
      EXPECT_TRUE(c.atTop() && c.atBot());
      continue;
    }
    EXPECT_EQ(c.recno(), k.records.back());
    // Bottom leaves the logical position unknown; pos() then counts it, and for a scope of n
    // records both pos() and numrecs() give n.
    EXPECT_TRUE(flag(c, ctx::posInvalid));
    EXPECT_EQ(c.pos(), static_cast<int32_t>(k.records.size()));
    EXPECT_EQ(c.numrecs(), static_cast<int32_t>(k.records.size()));
  }
}

TEST_F(ContextTest, APrefixEndingInByte255IsIncrementedWithCarry) {
  const std::string ff(1, '\xFF');
  Table t = people({{"B" + ff + "1", "x", 1}, {"B" + ff + "2", "x", 2}, {"C", "x", 3},
                    {ff + ff + "1", "x", 4}, {ff + ff + "2", "x", 5}, {"B", "x", 6}});
  Context c = Context::open(t);
  for (const auto& [prefix, last] : std::vector<std::pair<std::string, uint32_t>>{
           {"B" + ff, 2}, {ff + ff, 5}, {ff, 5}}) {
    c.setScope(Item::text(prefix));
    c.bottom();
    EXPECT_EQ(c.recno(), last);
    EXPECT_FALSE(c.atTop() || c.atBot());
  }
}

TEST_F(ContextTest, APrefixOf255BytesIsEmptyWithoutSeeking) {
  Table t = people(kFive);
  Context c = Context::open(t);
  // A prefix of 255 characters is longer than the key column, so the context is empty and parked
  // at end of file with logical position 0.
  c.setScope(Item::text(std::string(255, 'A')));
  for (bool fromTop : {true, false}) {
    fromTop ? c.top() : c.bottom();
    EXPECT_TRUE(c.atTop() && c.atBot());
    EXPECT_EQ(num(c, ctx::logicalPos), 0);
    EXPECT_TRUE(areaOf(t).eof());
  }
  EXPECT_TRUE(c.isEmpty());
}

TEST_F(ContextTest, TopCountsFromOneAndBottomLeavesThePositionUnknown) {
  Table t = people(kFive);
  Context c = Context::open(t);
  c.top();
  // Top is position 1, so two skips give position 3.
  c.skip(2);
  EXPECT_EQ(num(c, ctx::logicalPos), 3);
  c.bottom();
  EXPECT_TRUE(flag(c, ctx::posInvalid));
  // Bottom marks the position invalid; pos() then counts 5 rows.
  EXPECT_EQ(num(c, ctx::logicalPos), 3);  // kept, not counted
  EXPECT_EQ(c.pos(), 5);
  c.top();
  EXPECT_EQ(num(c, ctx::logicalPos), 1);
  EXPECT_FALSE(flag(c, ctx::posInvalid));
}

TEST_F(ContextTest, IsEmptyChangesNothingAndLeavesTheWorkAreaOnTheContextsRecord) {
  Table t = people(kFive);
  Context natural = Context::open(t), indexed = Context::open(t), scoped = Context::open(t);
  natural.natural();
  scoped.setScope(Item::text("C"));
  // The three contexts stand on records 1, 4 and the first record of scope "C".
  natural.movePhysical(1);
  indexed.seek("B");
  for (Context* c : {&natural, &indexed, &scoped}) {
    Item before = Item::array(ctx::kVarCount);
    for (int i = 1; i <= ctx::kVarCount; ++i) before.put(i, var(*c, i));
    EXPECT_FALSE(c->isEmpty());
    for (int i = 1; i <= ctx::kVarCount; ++i) EXPECT_TRUE(same(var(*c, i), before.get(i))) << i;
    EXPECT_EQ(areaOf(t).recNo(), c->recno());
  }
  // The work area stays on the record of the context that is now current.
  natural.skip(0);
  indexed.isEmpty();
  EXPECT_EQ(areaOf(t).recNo(), indexed.recno());
  EXPECT_EQ(indexed.skip(1), 1);
  // One skip from "B" gives "C", padded to the four characters of the column.
  EXPECT_EQ(indexed.value("code").str(), "C   ");
}

TEST_F(ContextTest, TheScopeTestIsFalseAtEndOfFileAndOnDeletedRecords) {
  Table t = people(kFive);
  Context c = Context::open(t);
  c.setScope(Item::text(""));  // no scope: indexed; give it one that every key matches
  c.setScope(Item::text("A"));
  host::rdd::WorkArea& a = areaOf(t);
  // The work area is moved directly, and the scope test judges the record under it: "A" matches,
  // the same record once deleted does not, nor end of file.
  a.goTo(2);  // "A"
  EXPECT_TRUE(host::callNativeWith("_TWCON007", c.object()).asLogical());
  remove(t, 2);
  a.goTo(2);
  EXPECT_FALSE(host::callNativeWith("_TWCON007", c.object()).asLogical());
  a.goBottom();
  a.skip(1);
  EXPECT_FALSE(host::callNativeWith("_TWCON007", c.object()).asLogical());
}

// ---- skip -----------------------------------------------------------------------------------

TEST_F(ContextTest, SkipCountsAndBoundaries) {
  // From "B" (record 4): skip 5 stops after 3 moves on "E" (record 1) at bottom; skip -3 stops
  // after 1 move on "A" (record 2) at top.
  Table t = people(kFive);  // key order A B C D E: records 2 4 3 5 1
  Context c = Context::open(t);
  struct Case {
    const char* start;           // key the context stands on
    std::vector<Item> args;      // the skip's parameters
    int32_t moved;
    uint32_t recno;
    bool atTop, atBot;
  } cases[] = {
      {"B", {}, 1, 3, false, false},                                   // no parameter: 1
      {"B", {Item::text("x")}, 1, 3, false, false},                    // not numeric: 1
      {"B", {Item::integer(3), Item::integer(1)}, 1, 3, false, false},  // two parameters: 1
      {"E", {Item::integer(1)}, 0, 1, false, true},
      {"B", {Item::integer(5)}, 3, 1, false, true},
      {"B", {Item::integer(-3)}, -1, 2, true, false},
      {"C", {Item::integer(0)}, 0, 3, false, false},
      {"C", {Item::integer(-2)}, -2, 2, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.start) + " skip " + std::to_string(k.args.size()));
    c.top();
    while (c.value("code").str().substr(0, 1) != k.start) c.skip(1);
    // Asking pos() makes the logical position known, so the checks below see what the skip did to
    // it.
    c.pos();  // known position
    // Loading the record makes the lLoaded check at the end meaningful.
    c.value("code");
    EXPECT_EQ(sendArgs(c, "SKIP", k.args).asInt(), k.moved);
    EXPECT_EQ(c.recno(), k.recno);
    EXPECT_EQ(flag(c, ctx::cxtAtTop), k.atTop);
    EXPECT_EQ(flag(c, ctx::cxtAtBot), k.atBot);
    // A stop at the top counts position 1; a stop at the bottom leaves it invalid; otherwise the
    // stored position must equal a fresh count.
    if (k.atTop) { EXPECT_EQ(num(c, ctx::logicalPos), 1); }
    if (k.atBot) { EXPECT_TRUE(flag(c, ctx::posInvalid)); }
    if (!k.atBot && !k.atTop) { EXPECT_EQ(c.pos(), num(c, ctx::logicalPos)); }
    if (k.moved != 0 || k.atBot) { EXPECT_FALSE(flag(c, ctx::lLoaded)); }
  }
  // A skip of 0 clears both flags.
  c.bottom();
  c.skip(1);
  EXPECT_TRUE(c.atBot());
  // A skip of 0 moves nothing but clears both boundary flags.
  EXPECT_EQ(c.skip(0), 0);
  EXPECT_FALSE(c.atBot() || c.atTop());
}

TEST_F(ContextTest, DistinctSkipsGoThroughDskipOnlyOnANonUniqueIndex) {
  // By name: ann is records 1, 3, 6, bo is 2, 4 and cy is 5, so a distinct walk shows 1, 2, 5.
  Table t = people({{"A", "ann", 1}, {"B", "bo", 2}, {"C", "ann", 3}, {"D", "bo", 4},
                    {"E", "cy", 5}, {"F", "ann", 6}});
  Context byCode = Context::open(t), byName = Context::open(t, "byname");
  byCode.setDistinct();
  byName.setDistinct();
  EXPECT_EQ(walk(byCode), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));  // unique: the plain skip
  EXPECT_EQ(walk(byName), (std::vector<uint32_t>{1, 2, 5}));  // first record of each name
  EXPECT_TRUE(byName.atBot());
  EXPECT_EQ(byName.recno(), 5u);
  EXPECT_EQ(byName.skip(-1), -1);
  EXPECT_EQ(byName.recno(), 2u);
  // Only one distinct key lies before bo, so asking for five steps back moves one and sets atTop.
  EXPECT_EQ(byName.skip(-5), -1);
  EXPECT_EQ(byName.recno(), 1u);
  EXPECT_TRUE(byName.atTop());
  byName.bottom();  // the last record, of the last key
  EXPECT_EQ(byName.recno(), 5u);
  byName.setScope(Item::text("ANN"));
  EXPECT_EQ(walk(byName), (std::vector<uint32_t>{1}));
  // In record-number order there are no keys to be distinct on.
  byName.natural();
  EXPECT_EQ(walk(byName), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
}

// ---- seek -----------------------------------------------------------------------------------

TEST_F(ContextTest, SeekOutcomes) {
  Table t = people(kFive);  // key order A B C D E: records 2 4 3 5 1
  Context c = Context::open(t);
  Context byExpr = Context::open(t, "byexpr");
  struct Case {
    Context* context;
    std::vector<Item> args;
    bool moved;
    bool found;
    uint32_t recno;  // afterwards (3: where it stood)
    int error;
  } cases[] = {
      {&c, {Item::text("D")}, true, true, 5, 0},
      {&c, {Item::text("BB"), Item::logical(true)}, true, false, 3, 0},  // soft: the next key
      {&c, {Item::text("BB")}, false, false, 3, 0},
      {&c, {Item::text("BB"), Item::logical(true), Item()}, false, false, 3, 0},  // three: not soft
      {&c, {Item::text("BB"), Item::integer(1)}, false, false, 3, 0},  // not logical: not soft
      {&c, {Item::text("Z"), Item::logical(true)}, false, false, 3, 0},  // past the last key
      {&c, {Item::arrayOf({Item::text("e")})}, true, true, 1, 0},
      {&c, {Item::arrayOf({Item::text("e"), Item::text("x")})}, false, false, 3, 936},
      {&c, {Item::integer(4)}, false, false, 3, 0},  // no library key is a number
      {&c, {Item()}, false, false, 3, 0},
      {&c, {}, false, true, 3, 0},  // no parameter: nothing at all, found is left
      {&byExpr, {Item::text("DAN")}, true, true, 5, 0},
      {&byExpr, {Item::arrayOf({Item::text("dan")})}, false, false, 3, 943},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.args.empty() ? "()" : std::string(k.args[0].str()));
    // Every case starts from key "C", record 3, where found is true.
    k.context->seek("C");
    // Errors are cleared so codes() reports only what this case raised.
    errors.clear();
    EXPECT_EQ(sendArgs(*k.context, "SEEK", k.args).asLogical(), k.moved);
    EXPECT_EQ(k.context->found(), k.found);
    EXPECT_EQ(k.context->recno(), k.recno);
    // The shared work area must agree with the context after each seek, moved or not.
    EXPECT_EQ(areaOf(t).recNo(), k.recno);
    EXPECT_EQ(codes(), k.error ? std::vector<int>{k.error} : std::vector<int>{});
    if (k.moved) { EXPECT_TRUE(flag(*k.context, ctx::posInvalid)); }
  }
  Context natural = Context::open(t);
  natural.natural();
  // In natural order a seek fails and found is false.
  EXPECT_FALSE(natural.seek("A"));
  EXPECT_FALSE(natural.found());
}

TEST_F(ContextTest, AScopedSeekOutsideThePrefixRestoresTheContext) {
  // Key order AA (1), AB (2), BA (3); with scope "A" the bottom is record 2.
  Table t = people({{"AA", "x", 1}, {"AB", "x", 2}, {"BA", "x", 3}});
  Context c = Context::open(t);
  c.setScope(Item::text("A"));
  c.bottom();
  EXPECT_FALSE(c.seek("B"));
  // Both the context and its work area must come back to record 2 when the soft seek lands on a
  // key outside the prefix.
  EXPECT_FALSE(c.seek("AC", true));  // soft: lands on "BA", outside
  EXPECT_EQ(c.recno(), 2u);
  EXPECT_EQ(areaOf(t).recNo(), 2u);
  // An exact match inside the prefix still succeeds afterwards.
  EXPECT_TRUE(c.seek("AA"));
  EXPECT_EQ(c.recno(), 1u);
}

}  // namespace
