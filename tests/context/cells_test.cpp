// A context's record buffer (loading with null indicators and signature, newrec, testNull),
// cell reads and assignments with their checks, the other cell messages, and triggers with the
// session's firing of them.
#include <string>
#include <vector>

#include "host/classkit/natives.h"
#include "native/keys/control_field.h"
#include "schema/trigger.h"
#include "session/db_layout.h"
#include "schema/values.h"
#include "session/triggers.h"
#include "tests/context/context_fixture.h"

namespace {

using namespace contexttest;
using host::classkit::send;
using host::classkit::sendWith;
using tw::Cell;
using tw::ColumnDef;
namespace ctx = tw::ctx;

// The record control field of a row with that signature and the null indicators of these
// fields set (bits counted from 1 over the stored fields).
std::string controlField(int niw, int16_t signature, std::vector<int> nulls = {}) {
  std::string f = "  ";
  f += static_cast<char>(signature & 0xFF);
  f += static_cast<char>((signature >> 8) & 0xFF);
  std::string indicators(niw, ' ');
  for (int n : nulls) tw::keys::setNullBit(indicators, n);
  return f + indicators;
}

class CellTest : public ContextTest {
 protected:
  // "items": code C 4 not-null (primary key), name C 6 not-null, price N 8.2 with a domain that
  // doubles 7 and refuses 13, born D, ok L, memo V, whole N 8, gross (virtual: price * 2),
  // serial (autoincrement).
  Table items(bool transact = true) {
    logOnAndOpen();
    Table t = Table::declare("items", "", "", transact);
    t.column(ColumnDef("code", "C", 4).withNotNull());
    t.column(ColumnDef("name", "C", 6).withNotNull());
    t.column(ColumnDef("price", "N", 8, 2).withDomain(Item::block([](host::Args a) -> Item {
      const double v = a[0].asDouble();
      if (v == 7) return Item::arrayOf({Item::number(14, 8, 2)});
      if (v == 13) return Item::array(0);
      return Item::logical(true);
    })));
    t.column("born", "D");
    t.column("ok", "L");
    t.column("memo", "V");
    t.column("whole", "N", 8);
    tw::Column::declareVirtual(t, "gross", Item::block([this](host::Args a) {
      ++grossReads;
      return Item::number(Context(a[0]).value("price").asDouble() * 2, 10, 2);
    }));
    t.column(ColumnDef("serial").withAutoInc());
    t.index(tw::IndexDef::on({"code"}).asPrimary());
    t.engage();
    EXPECT_TRUE(t.open());
    return t;
  }

  // Appends a row: code, name, price, and (for a transact table) its control field.
  void add(const Table& t, const std::string& code, const std::string& name, double price,
           const std::string& control = "") {
    host::rdd::WorkArea& a = areaOf(t);
    ASSERT_TRUE(a.append());
    a.putField(1, Item::text(code));
    a.putField(2, Item::text(name));
    a.putField(3, Item::number(price, 8, 2));
    if (!control.empty()) a.putField(a.fieldCount(), Item::text(control));
    a.flush();
    tw::context::forgetCurrentContext();
  }

  int grossReads = 0;
};

// ---- the record buffer ------------------------------------------------------------------------

TEST_F(CellTest, LoadingTakesNullIndicatorsAndTheSignatureOfATransactTable) {
  Table t = items();
  const int niw = t.niw();
  add(t, "A", "ann", 1.5, controlField(niw, 300, {2, 4}));  // name and born null
  Context c = Context::open(t);
  ASSERT_EQ(c.recno(), 1u);
  c.loadRec();
  EXPECT_EQ(num(c, ctx::sig), 300);
  const std::vector<bool> nulls = {false, true, false, true, false, false, false};
  for (int i = 1; i <= 7; ++i) EXPECT_EQ(c.cell(i).isNull(), nulls[i - 1]) << i;
  Item pre = var(c, ctx::preimage);
  ASSERT_EQ(pre.length(), 9u);  // eight fields and the control field
  EXPECT_EQ(pre.get(1).str(), "A   ");
  EXPECT_EQ(pre.get(9).str(), controlField(niw, 300, {2, 4}));
  // Two parameters: the signature is left alone; one takes it.
  tw::access::setInt(c.object(), ctx::sig, 1);
  host::callNativeWith("_TWCON001", c.object(), Item());
  EXPECT_EQ(num(c, ctx::sig), 1);
  host::callNativeWith("_TWCON001", c.object());
  EXPECT_EQ(num(c, ctx::sig), 300);
}

TEST_F(CellTest, AtEndOfFileEveryCellOfATransactTableIsNull) {
  Table t = items();
  Context c = Context::open(t);  // empty: parked at end of file
  c.loadRec();
  for (int i = 1; i <= 7; ++i) EXPECT_TRUE(c.cell(i).isNull()) << i;
  std::string control(var(c, ctx::preimage).get(9).str());
  for (int i = 1; i <= 8; ++i) EXPECT_TRUE(tw::keys::testNullBit(control, i)) << i;
}

TEST_F(CellTest, WithoutAControlFieldNothingIsNullOnLoadingAndTheSignatureStays) {
  Table t = items(false);
  add(t, "A", "ann", 0);
  Context c = Context::open(t);
  tw::access::setInt(c.object(), ctx::sig, 9);
  c.loadRec();
  EXPECT_EQ(num(c, ctx::sig), 9);
  for (int i = 1; i <= 7; ++i)
    EXPECT_FALSE(tw::access::varLogical(c.cell(i).object(), tw::cell::cellNull)) << i;
  Item pre = var(c, ctx::preimage);
  EXPECT_EQ(pre.length(), 9u);
  EXPECT_TRUE(pre.get(9).isNil());  // one element per field; the last slot stays empty
  // Emptiness is null here: blanks only, zero, false, the empty date.
  EXPECT_FALSE(c.cell("code").isNull());
  EXPECT_TRUE(c.cell("price").isNull());
  EXPECT_TRUE(c.cell("born").isNull());
  EXPECT_TRUE(c.cell("ok").isNull());
  c.assign("name", Item::text("      "));
  EXPECT_TRUE(c.cell("name").isNull());
}

TEST_F(CellTest, AVirtualCellIsComputedOnEveryReadAndKeepsItsValueOverALoad) {
  Table t = items();
  add(t, "A", "ann", 2.5);
  Context c = Context::open(t);
  Cell gross = c.cell("gross");
  tw::access::setVar(gross.object(), tw::cell::cellValue, Item::text("kept"));
  c.loadRec();
  EXPECT_EQ(tw::access::var(gross.object(), tw::cell::cellValue).str(), "kept");
  EXPECT_EQ(gross.value().asDouble(), 5.0);
  EXPECT_EQ(gross.value().asDouble(), 5.0);
  EXPECT_EQ(grossReads, 2);
  EXPECT_FALSE(gross.changed());
  EXPECT_TRUE(gross.preimage().isNil());
}

TEST_F(CellTest, NewrecBlanksTheBufferAndStaysOnTheRecord) {
  Table t = items();
  add(t, "A", "ann", 1, controlField(t.niw(), 41));
  add(t, "B", "bo", 2, controlField(t.niw(), 42));
  Context c = Context::open(t);
  c.skip(1);
  // Nothing loaded: the signature of the record stood on is read first.
  ASSERT_FALSE(c.loaded());
  c.newrec();
  EXPECT_EQ(num(c, ctx::sig), 42);
  EXPECT_TRUE(c.loaded());
  EXPECT_EQ(c.recno(), 2u);
  EXPECT_EQ(areaOf(t).recNo(), 2u);
  EXPECT_EQ(c.value("code").str(), "    ");
  EXPECT_TRUE(c.cell("code").isNull());
  // Loaded: the control field is not read again.
  c.top();
  c.loadRec();
  tw::access::setInt(c.object(), ctx::sig, 7);
  c.newrec();
  EXPECT_EQ(num(c, ctx::sig), 7);
  // An empty context gets the same blank buffer and stays at end of file.
  Context empty = Context::open(t);
  empty.setScope(Item::text("Z"));
  empty.newrec();
  EXPECT_TRUE(areaOf(t).eof());
  EXPECT_EQ(empty.value("name").str(), "      ");
}

TEST_F(CellTest, TestNullFindsTheLowestNotNullColumnWithANullCellSkippingVirtualOnes) {
  Table t = items();
  add(t, "A", "ann", 1);
  Context c = Context::open(t);
  // gross (8) is marked not-null here; it is still never tested.
  tw::access::setLogical(t.getColumn("gross").object(), tw::col::notnull, true);
  c.newrec();  // every cell null
  EXPECT_EQ(c.testNull(), 1);
  c.assign("code", Item::text("X"));
  EXPECT_EQ(c.testNull(), 2);
  c.assign("name", Item::text("x"));
  EXPECT_EQ(c.testNull(), 0);
}

// ---- assignment ---------------------------------------------------------------------------------

TEST_F(CellTest, AssignmentsAreCheckedAndRefusalsLeaveTheCell) {
  Table t = items();
  add(t, "A", "ann", 1);
  Context c = Context::open(t);
  const int32_t empty = 0;
  struct Case {
    const char* column;
    Item value;
    int error;        // 0: accepted
    Item stored;      // the value the cell then holds (and the assignment answers)
    bool null;        // cellNull afterwards
  } cases[] = {
      {"serial", Item(), 951, Item(), false},
      {"serial", Item::integer(5), 951, Item(), false},
      {"gross", Item::integer(5), 935, Item(), false},
      {"price", Item::integer(7), 0, Item::number(14, 8, 2), false},  // the domain's substitute
      {"price", Item::integer(13), 928, Item(), false},
      {"price", Item::integer(5), 0, Item::number(5, 8, 2), false},
      {"whole", Item::integer(5), 0, Item::integer(5, 8), false},
      {"whole", Item::number(5.7, 4, 1), 0, Item::number(5.7, 8, 0), false},
      {"price", Item::text("5"), 931, Item(), false},
      {"born", Item::date(empty), 0, Item::date(0), true},
      {"born", Item::date(2460000), 0, Item::date(2460000), false},
      {"born", Item(), 0, Item::date(0), true},  // nullable: the empty value, null
      {"name", Item(), 925, Item(), false},      // not-null
      {"ok", Item(), 0, Item::logical(false), true},
      {"memo", Item::logical(true), 0, Item::logical(true), false},  // any kind
      {"memo", Item(), 0, Item::text(""), true},
      {"code", Item::text("toolong"), 0, Item::text("toolong"), false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.column) + " " + std::to_string(k.error));
    c.loadRec();
    Cell cell = c.cell(k.column);
    Item before = tw::access::var(cell.object(), tw::cell::cellValue);
    const bool nullBefore = tw::access::varLogical(cell.object(), tw::cell::cellNull);
    errors.clear();
    Item stored = cell.assign(k.value);
    EXPECT_EQ(codes(), k.error ? std::vector<int>{k.error} : std::vector<int>{});
    Item now = tw::access::var(cell.object(), tw::cell::cellValue);
    const bool nullNow = tw::access::varLogical(cell.object(), tw::cell::cellNull);
    if (k.error) {
      EXPECT_TRUE(tw::values::compareValues(now, before));
      EXPECT_EQ(nullNow, nullBefore);
      EXPECT_TRUE(tw::values::compareValues(stored, k.value));
      continue;
    }
    EXPECT_TRUE(tw::values::compareValues(now, k.stored)) << now.valType();
    EXPECT_EQ(now.isDouble(), k.stored.isDouble());
    EXPECT_EQ(now.width(), k.stored.width());
    EXPECT_EQ(now.decimals(), k.stored.decimals());
    EXPECT_EQ(nullNow, k.null);
    if (!k.value.isNil()) {
      EXPECT_TRUE(tw::values::compareValues(stored, k.stored));
    }
  }
  // The errors name the column and the table's file.
  errors.clear();
  c.assign("name", Item());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].operation, "NAME");
  EXPECT_EQ(errors[0].fileName, "ITEMS");
  EXPECT_TRUE(errors[0].args.get(1).sameRef(c.object()));
}

TEST_F(CellTest, ChangedComparesWithTheRowAsLoadedAndAMoveDiscardsAssignments) {
  Table t = items();
  add(t, "A", "ann", 1);
  add(t, "B", "bo", 2);
  Context c = Context::open(t);
  EXPECT_FALSE(c.cell("name").changed());
  c.assign("name", Item::text("ann   "));
  EXPECT_FALSE(c.cell("name").changed());  // the same value
  c.assign("name", Item::text("anna"));
  EXPECT_TRUE(c.cell("name").changed());
  EXPECT_EQ(c.cell("name").preimage().str(), "ann   ");
  c.skip(1);
  c.skip(-1);
  EXPECT_EQ(c.value("name").str(), "ann   ");
  EXPECT_FALSE(c.cell("name").changed());
}

// ---- triggers ---------------------------------------------------------------------------------

TEST_F(CellTest, TriggersAreNamedAndRegisteredByKind) {
  Table t = items();
  auto yes = Item::block([](host::Args) { return Item::logical(true); });
  tw::Trigger p1 = tw::Trigger::declare("", t, yes, tw::schema::kPreTrigger);
  tw::Trigger p2 = tw::Trigger::declare("", t, yes, tw::schema::kPreTrigger);
  tw::Trigger q1 = tw::Trigger::declare("", t, yes, tw::schema::kPostTrigger);
  tw::Trigger named = tw::Trigger::declare(" noWay ", t, Item::text("not a block"), -5);
  tw::Trigger nowhere = tw::Trigger::declare("loose", t, yes, 0);
  EXPECT_EQ(p1.name(), "PRE1");
  EXPECT_EQ(p2.name(), "PRE2");
  EXPECT_EQ(q1.name(), "POST1");
  EXPECT_EQ(named.name(), "NOWAY");
  EXPECT_EQ(t.get("APRETRIGS").length(), 3u);
  EXPECT_EQ(t.get("APOSTTRIGS").length(), 1u);
  // A block that is no block answers true; a trigger registered nowhere still fires.
  Context c = Context::open(t);
  EXPECT_TRUE(named.fire(c).asLogical());
  EXPECT_TRUE(nowhere.fire(c).asLogical());
  // The name is taken: 956, not registered.
  tw::Trigger again = tw::Trigger::declare("noway", t, yes, -1);
  EXPECT_EQ(codes(), std::vector<int>{956});
  EXPECT_EQ(t.get("APRETRIGS").length(), 3u);
  // Firing on no event: refused quietly.
  tw::Trigger never = tw::Trigger::declare("never", t, yes, -1, false, false, false);
  EXPECT_EQ(t.get("APRETRIGS").length(), 3u);
}

TEST_F(CellTest, TheSessionFiresTriggersByKindAndTheFirstRefusalStopsTheWalk) {
  Table t = items();
  add(t, "A", "ann", 1);
  Context c = Context::open(t);
  std::vector<std::string> fired;
  auto answering = [&fired](std::string name, Item reply) {
    return Item::block([&fired, name, reply](host::Args a) {
      fired.push_back(name);
      EXPECT_TRUE(a.size() == 1 && a[0].isObject());
      return reply;
    });
  };
  tw::Trigger::declare("ins", t, answering("ins", Item::logical(true)), -1, true, false, false);
  tw::Trigger noWay = tw::Trigger::declare("noway", t, answering("noway", Item::logical(false)),
                                           -1, false, false, true);
  tw::Trigger::declare("number", t, answering("number", Item::integer(1)), -1, false, true, false);
  tw::Trigger::declare("after", t, answering("after", Item::logical(false)), 1);
  struct Case {
    int kind;
    bool post;
    bool passed;
    std::vector<std::string> fired;
    int error;
  } cases[] = {
      {1, false, true, {"ins"}, 0},
      {2, false, false, {"number"}, 939},
      {3, false, false, {"noway"}, 937},
      {3, true, false, {"after"}, 938},
      {9, false, true, {}, 0},  // no kind of write
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.kind) + (k.post ? " post" : " pre"));
    fired.clear();
    errors.clear();
    const bool passed = k.post ? tw::session::fireTriggers(c.object(), k.kind, true)
                               : sendWith(db.object(), "FIREPRETRIGS", c.object(),
                                          Item::integer(k.kind)).asLogical();
    EXPECT_EQ(passed, k.passed);
    EXPECT_EQ(fired, k.fired);
    EXPECT_EQ(codes(), k.error ? std::vector<int>{k.error} : std::vector<int>{});
    if (k.error) {
      EXPECT_EQ(errors[0].operation, "ITEMS");
      EXPECT_TRUE(errors[0].args.get(1).isObject());
    }
  }
  // A disabled trigger lets the write go on; nothing fires during a rollback.
  noWay.disable();
  EXPECT_TRUE(sendWith(db.object(), "FIREPRETRIGS", c.object(), Item::integer(3)).asLogical());
  noWay.enable();
  db.object().put(tw::dbv::inRollback, Item::logical(true));
  fired.clear();
  EXPECT_TRUE(sendWith(db.object(), "FIREPRETRIGS", c.object(), Item::integer(3)).asLogical());
  EXPECT_TRUE(fired.empty());
  db.object().put(tw::dbv::inRollback, Item::logical(false));
}

}  // namespace
