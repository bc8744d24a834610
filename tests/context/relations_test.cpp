// Relations between contexts (a parent, child and grandchild chain that follows its parents,
// circular relations refused with 954), the record buffer methods (load, fldget, fldput,
// fldblock, fldarray, key arrays, loadRelated) and iteration with eval.
#include <string>
#include <vector>

#include "host/classkit/natives.h"
#include "native/keys/control_field.h"
#include "schema/context_methods.h"
#include "schema/values.h"
#include "tests/context/context_fixture.h"

namespace {

using namespace contexttest;
using host::classkit::send;
using host::classkit::sendWith;
using tw::ColumnDef;
using tw::IndexDef;
namespace ctx = tw::ctx;

// Customers, their invoices and the invoices' lines.
class RelationTest : public ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    logOnAndOpen();
    cust = Table::declare("cust");
    cust.column("cno", "C", 3);
    cust.column("name", "C", 8);
    cust.index(IndexDef::on({"cno"}).asPrimary());
    inv = Table::declare("inv");
    inv.column("ino", "C", 4);
    inv.column("cno", "C", 3);
    inv.index(IndexDef::on({"ino"}).asPrimary());
    inv.index(IndexDef::on({"cno", "ino"}).named("bycust"));
    line = Table::declare("line");
    line.column("ino", "C", 4);
    line.column("lno", "N", 3);
    line.column(ColumnDef("qty", "N", 5).withNotNull());
    line.index(IndexDef::on({"ino", "lno"}).asPrimary());
    for (Table* t : {&cust, &inv, &line}) ASSERT_TRUE(t->open());
    for (auto [cno, name] : std::vector<std::pair<const char*, const char*>>{
             {"C1", "one"}, {"C2", "two"}, {"C3", "three"}})
      row(cust, {Item::text(cno), Item::text(name)});
    for (auto [ino, cno] : std::vector<std::pair<const char*, const char*>>{
             {"I1", "C1"}, {"I2", "C2"}, {"I3", "C1"}, {"I4", "C2"}})
      row(inv, {Item::text(ino), Item::text(cno)});
    for (auto [ino, lno] : std::vector<std::pair<const char*, int>>{
             {"I1", 1}, {"I1", 2}, {"I3", 1}, {"I2", 1}, {"I4", 1}, {"I4", 2}, {"I4", 3}})
      row(line, {Item::text(ino), Item::integer(lno), Item::integer(lno * 10)});
  }

  void row(const Table& t, std::initializer_list<Item> values) {
    appendRow(areaOf(t), values);
    tw::context::forgetCurrentContext();
  }

  // The values of one column over the records a context shows.
  static std::vector<std::string> shown(Context& c, const char* column) {
    std::vector<std::string> out;
    c.eval([&](Context& x) {
      Item v = x.value(column);
      out.push_back(v.isNumeric() ? std::to_string(v.asInt()) : tw::schema::trim(v.str()));
    });
    return out;
  }

  Table cust{Item()}, inv{Item()}, line{Item()};
};

TEST_F(RelationTest, AChainFollowsItsParentsThroughMoves) {
  Context c = Context::open(cust);
  Context i = Context::open(inv, "bycust");
  Context l = Context::open(line);
  i.childOf(c, {"cno"});
  l.childOf(i);  // the parent's primary key: ino
  struct Step {
    std::function<void()> move;
    std::vector<std::string> invoices, lines;
  } steps[] = {
      {[&] { c.top(); }, {"I1", "I3"}, {"1", "2"}},
      {[&] { i.skip(1); }, {"I1", "I3"}, {"1"}},
      {[&] { c.skip(1); }, {"I2", "I4"}, {"1"}},
      {[&] { i.bottom(); }, {"I2", "I4"}, {"1", "2", "3"}},
      {[&] { c.seek("C3"); }, {}, {}},
      {[&] { c.moveTo(1); }, {"I1", "I3"}, {"1", "2"}},
  };
  for (const Step& s : steps) {
    s.move();
    // The grandchild is read first: it re-synchronises with a parent that re-synchronises.
    EXPECT_EQ(shown(l, "lno"), s.lines);
    EXPECT_EQ(shown(i, "ino"), s.invoices);
  }
  // A parent's move marks every descendant, grandchildren before children.
  c.top();
  i.value("ino");
  l.value("lno");
  c.skip(1);
  EXPECT_TRUE(flag(i, ctx::lInvalid) && flag(l, ctx::lInvalid));
  // Reading a child's cell re-synchronises it first, then loads its record.
  EXPECT_EQ(i.value("ino").str(), "I2  ");
  EXPECT_FALSE(flag(i, ctx::lInvalid));
  EXPECT_TRUE(var(i, ctx::scope).isArray());
  EXPECT_EQ(var(i, ctx::scope).get(1).str(), "C2 ");
  EXPECT_TRUE(codes().empty());
}

TEST_F(RelationTest, CircularRelationsAreRefusedWith954AndChangeNothing) {
  Context a = Context::open(cust), b = Context::open(cust), c = Context::open(cust);
  b.childOf(a);
  c.childOf(b);
  for (Context* parent : {&c, &b, &a}) {
    SCOPED_TRACE(parent->handle());
    errors.clear();
    a.childOf(*parent);  // a descendant of a, or a itself
    EXPECT_EQ(codes(), std::vector<int>{954});
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].operation, "CUST");
    EXPECT_TRUE(errors[0].args.get(1).sameRef(a.object()));
    EXPECT_TRUE(errors[0].args.get(2).sameRef(parent->object()));
    EXPECT_TRUE(var(a, ctx::oParent).isNil());
    EXPECT_FALSE(flag(a, ctx::lInvalid));
    EXPECT_EQ(var(*parent, ctx::aChildren).length(), parent == &c ? 0u : 1u);
  }
  // NIL as parent: nothing happens.
  errors.clear();
  sendWith(a.object(), "CHILDOF", Item());
  EXPECT_TRUE(codes().empty());
  // A new parent takes the context over from the old one.
  c.childOf(a);
  EXPECT_EQ(var(b, ctx::aChildren).length(), 0u);
  EXPECT_EQ(var(a, ctx::aChildren).length(), 2u);
  a.setRelation(c);  // once only
  EXPECT_EQ(var(a, ctx::aChildren).length(), 2u);
}

TEST_F(RelationTest, InvalidateMarksTheWholeSubtreeAndSynchGoesToTheFirstChild) {
  Context c = Context::open(cust), i = Context::open(inv, "bycust"), l = Context::open(line);
  i.childOf(c, {"cno"});
  l.childOf(i);
  c.seek("C2");
  i.synch();
  EXPECT_EQ(i.value("ino").str(), "I2  ");
  EXPECT_EQ(i.pos(), 1);
  i.value("ino");
  l.value("lno");
  c.invalidate();
  EXPECT_TRUE(flag(c, ctx::lInvalid) && flag(i, ctx::lInvalid) && flag(l, ctx::lInvalid));
}

TEST_F(RelationTest, LoadRelatedGivesANewChildRowItsParentsKey) {
  Context c = Context::open(cust), i = Context::open(inv, "bycust");
  i.childOf(c, {"cno"});
  c.seek("C3");
  i.synch();
  i.newrec();
  EXPECT_EQ(i.value("cno").str(), "   ");
  i.loadRelated();
  EXPECT_EQ(i.value("cno").str(), "C3 ");
  EXPECT_FALSE(i.cell("cno").isNull());
  EXPECT_TRUE(i.cell("ino").isNull());
}

TEST_F(RelationTest, RecordBufferMethods) {
  Context l = Context::open(line);
  l.seek(Item::arrayOf({Item::text("I4"), Item::integer(2)}));
  ASSERT_TRUE(l.found());
  EXPECT_TRUE(tw::values::compareValues(
      l.fldarray(), Item::arrayOf({Item::text("I4  "), Item::integer(2, 3), Item::integer(20, 5)})));
  EXPECT_TRUE(tw::values::compareValues(l.keyColArray(),
                                        Item::arrayOf({Item::text("I4  "), Item::integer(2, 3)})));
  // Cells changed but not written: the key of the cells differs from the key on disk.
  l.fldput(2, Item::integer(9));
  EXPECT_EQ(l.keyColArray().get(2).asInt(), 9);
  EXPECT_EQ(tw::schema::contexts::keyDiskValues(areaOf(line), l.index().object()).get(2).asInt(), 2);
  EXPECT_EQ(l.fldget(2).asInt(), 9);
  EXPECT_TRUE(l.fldget(0).isNil());
  EXPECT_TRUE(l.fldget(4).isNil());
  // fldblock: read without an argument or with NIL, assign with one; by position or name.
  Item byPos = l.fldblock(Item::integer(3));
  Item byName = l.fldblock(Item::text("qty"));
  EXPECT_EQ(byPos.eval().asInt(), 20);
  EXPECT_EQ(byName.evalWith(Item::integer(33)).asInt(), 33);
  EXPECT_EQ(byPos.evalWith(Item()).asInt(), 33);
  // Nulls: fldget gives NIL, fldarray's indicators mark them.
  l.assign("lno", Item());
  EXPECT_TRUE(l.fldget(2).isNil());
  Item post = l.fldarray(true);
  ASSERT_EQ(post.length(), 4u);
  EXPECT_TRUE(tw::keys::testNullBit(post.get(4).str(), 2));
  EXPECT_FALSE(tw::keys::testNullBit(post.get(4).str(), 1));
  // load: n values are stored as they are; n + 1 with indicators assign NIL through the checks.
  l.load(Item::arrayOf({Item::text("I9"), Item::integer(7), Item::integer(70)}));
  EXPECT_EQ(l.value("ino").str(), "I9");
  EXPECT_FALSE(l.cell("lno").isNull());
  std::string indicators = post.get(4).textCopy();
  tw::keys::setNullBit(indicators, 3);  // qty is not-null: refused with 925
  errors.clear();
  l.load(Item::arrayOf({Item::text("I8"), Item::integer(1), Item::integer(5), Item::text(indicators)}));
  EXPECT_EQ(codes(), std::vector<int>{925});
  EXPECT_TRUE(l.cell("lno").isNull());
  EXPECT_EQ(l.value("qty").asInt(), 70);  // refused: as it was
  l.load(Item::arrayOf({Item::text("x")}));  // another length: nothing
  EXPECT_EQ(l.value("ino").str(), "I8");
}

TEST_F(RelationTest, EvalVisitsEveryRecordWithItsConditions) {
  Context l = Context::open(line);
  std::vector<uint32_t> seen;
  auto visit = [&](Context& x) { seen.push_back(x.recno()); };
  struct Case {
    std::function<bool(Context&)> forEach, whileTrue;
    bool rest;
    std::vector<uint32_t> expected;
  } cases[] = {
      {{}, {}, false, {1, 2, 4, 3, 5, 6, 7}},
      {[](Context& x) { return x.value("lno").asInt() == 1; }, {}, false, {1, 4, 3, 5}},
      {{}, [](Context& x) { return x.value("ino").str() < "I3"; }, false, {1, 2, 4}},
      {{}, {}, true, {3, 5, 6, 7}},  // from where it stands
  };
  for (const Case& k : cases) {
    l.top();
    l.skip(3);
    seen.clear();
    l.eval(visit, k.forEach, k.whileTrue, k.rest);
    EXPECT_EQ(seen, k.expected);
  }
  l.setScope(Item::text("I9"));
  seen.clear();
  l.eval(visit);
  EXPECT_TRUE(seen.empty());
}

}  // namespace
