// Referential-integrity rules: declaring them (916 for keys that do not match, 934 for a rule
// word that is none of the three, lower-case words), the parent check of a child's foreign key
// (923, null foreign keys), CASCADE, NULLIFY and RESTRICT on a change of the parent key and on
// its deletion, case-insensitive keys, a rule without a child index, and the cascade chains of
// the demonstration's sales database.
#include <string>
#include <vector>

#include "demo/datadict.h"
#include "host/item/dates.h"
#include "tests/writes/writes_fixture.h"

namespace {

using namespace writestest;
using tw::Rule;

class RulesTest : public WritesTest {
 protected:
  void SetUp() override {
    WritesTest::SetUp();
    logOnAndOpen();
  }

  // "parent": code C 4 (primary key, case-insensitive unless `caseSensitive`), name C 10.
  // "child": id N 4 (primary key), pcode C 4 (indexed unless `indexed` is false), what C 6.
  struct Pair {
    Table parent{Item()};
    Table child{Item()};
  };
  Pair pair(bool indexed = true, bool caseSensitive = false) {
    Pair p;
    p.parent = Table::declare("parent");
    p.parent.column(ColumnDef("code", "C", 4));
    p.parent.column("name", "C", 10);
    IndexDef key = IndexDef::on({"code"}).asPrimary();
    if (caseSensitive) key.asCaseSensitive();
    p.parent.index(key);
    p.child = Table::declare("child");
    p.child.column("id", "N", 4);
    p.child.column("pcode", "C", 4);
    p.child.column("what", "C", 6);
    p.child.index(IndexDef::on({"id"}).asPrimary());
    if (indexed) p.child.index(IndexDef::on({"pcode"}).named("bycode"));
    return p;
  }

  void open(Pair& p) {
    EXPECT_TRUE(p.parent.open());
    EXPECT_TRUE(p.child.open());
  }

  void addParent(const Pair& p, const std::string& code, const std::string& name = "") {
    Context c = newRow(p.parent, {{"code", Item::text(code)}, {"name", Item::text(name)}});
    EXPECT_TRUE(c.add()) << code;
    c.destroy();
  }

  // A child row; an empty `pcode` leaves the foreign key null.
  bool addChild(const Pair& p, int id, const std::string& pcode, const std::string& what = "") {
    std::vector<std::pair<std::string, Item>> cells = {{"id", Item::integer(id)},
                                                       {"what", Item::text(what)}};
    if (!pcode.empty()) cells.push_back({"pcode", Item::text(pcode)});
    Context c = newRow(p.child, cells);
    bool ok = c.add();
    c.destroy();
    return ok;
  }

  // The parent row of that code in a context, loaded.
  Context parentRow(const Pair& p, const std::string& code) {
    Context c = Context::open(p.parent);
    EXPECT_TRUE(c.seek(code)) << code;
    c.loadRec();
    return c;
  }

  // The child rows as "id|pcode|what", deleted ones marked "*".
  std::vector<std::string> children(const Pair& p) { return rowTexts(p.child); }
};

TEST_F(RulesTest, KeysOfDifferentWidthAre916AndTheRuleIsInNeitherTable) {
  Table parent = Table::declare("parent");
  parent.column("code", "N", 6);
  parent.index(IndexDef::on({"code"}).asPrimary());
  Table child = Table::declare("child");
  child.column("id", "N", 4);
  child.column("pcode", "N", 4);
  child.index(IndexDef::on({"id"}).asPrimary());
  Rule r = Rule::declare(parent, {"pcode"}, child, "CASCADE", "CASCADE");
  EXPECT_EQ(codes(), std::vector<int>{916});
  EXPECT_TRUE(errors[0].args.get(1).sameRef(r.object()));
  EXPECT_EQ(parent.get("ARULES").length(), 0u);
  EXPECT_EQ(child.get("ABACKRULES").length(), 0u);
  errors.clear();
  Rule::declare(parent, {"nosuch"}, child);
  EXPECT_EQ(codes(), (std::vector<int>{907, 907, 916}));  // its column and field number
}

TEST_F(RulesTest, RuleWordsAreUpperCasedDefaultToRestrictAndAnUnknownOneIs934) {
  Pair p = pair();
  Rule lower = Rule::declare(p.parent, {"pcode"}, p.child, "cascade", "nullify");
  EXPECT_EQ(lower.onUpdate(), "CASCADE");
  EXPECT_EQ(lower.onDelete(), "NULLIFY");
  EXPECT_EQ(lower.primaryKey(), std::vector<std::string>{"CODE"});
  EXPECT_EQ(lower.foreignKey(), std::vector<std::string>{"PCODE"});
  Rule defaults = Rule::declare(p.parent, {"pcode"}, p.child);
  EXPECT_EQ(defaults.onUpdate(), "RESTRICT");
  EXPECT_EQ(defaults.onDelete(), "RESTRICT");
  EXPECT_TRUE(codes().empty());
  Rule::declare(p.parent, {"pcode"}, p.child, "DELETE", "CASCADE");
  EXPECT_EQ(codes(), std::vector<int>{934});
  EXPECT_EQ(errors[0].operation, "DELETE");
  EXPECT_EQ(p.parent.get("ARULES").length(), 3u) << "the rule stays as registered";
}

TEST_F(RulesTest, AChildNeedsAParentUnlessItsForeignKeyIsNull) {
  Pair p = pair();
  Rule r = Rule::declare(p.parent, {"pcode"}, p.child, "CASCADE", "CASCADE");
  open(p);
  addParent(p, "P1");
  EXPECT_TRUE(addChild(p, 1, "P1"));
  EXPECT_TRUE(addChild(p, 2, "")) << "a null foreign key refers to nothing";
  Context orphan = newRow(p.child, {{"id", Item::integer(3)}, {"pcode", Item::text("P9")}});
  EXPECT_FALSE(orphan.add());
  ASSERT_EQ(codes(), std::vector<int>{923});
  EXPECT_TRUE(errors[0].args.get(1).sameRef(r.object()));
  EXPECT_TRUE(errors[0].args.get(2).sameRef(orphan.object()));
  // A child row that moves to a missing parent is refused the same way.
  Context c = Context::open(p.child);
  c.top();
  c.assign("pcode", Item::text("P9"));
  EXPECT_FALSE(c.put());
  EXPECT_EQ(codes(), (std::vector<int>{923, 923}));
  EXPECT_EQ(children(p), (std::vector<std::string>{"1|P1|", "2|NULL|"}));
}

// A change of the parent's key under each rule; a change of another column touches nothing.
TEST_F(RulesTest, ChangingAParentKeyCascadesNullifiesOrIsRestricted) {
  struct Case {
    const char* rule;
    bool written;
    std::vector<std::string> children;
    std::vector<int> codes;
  } cases[] = {
      {"CASCADE", true, {"1|P2|a", "2|P2|b", "3|Q|c"}, {}},
      {"NULLIFY", true, {"1|NULL|a", "2|NULL|b", "3|Q|c"}, {}},
      {"RESTRICT", false, {"1|P1|a", "2|P1|b", "3|Q|c"}, {903}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.rule);
    Pair p = pair();
    Rule::declare(p.parent, {"pcode"}, p.child, k.rule, "RESTRICT");
    open(p);
    addParent(p, "P1");
    addParent(p, "Q");
    addChild(p, 1, "P1", "a");
    addChild(p, 2, "P1", "b");
    addChild(p, 3, "Q", "c");
    errors.clear();
    Context c = parentRow(p, "P1");
    c.assign("name", Item::text("renamed"));
    EXPECT_TRUE(c.put()) << "another column: no child is touched";
    c.assign("code", Item::text("P2"));
    EXPECT_EQ(c.put(), k.written);
    EXPECT_EQ(children(p), k.children);
    EXPECT_EQ(codes(), k.codes);
    c.destroy();
    ASSERT_TRUE(p.child.destroy());
    ASSERT_TRUE(p.parent.destroy());
  }
}

TEST_F(RulesTest, RestrictAllowsAParentWithoutChildren) {
  Pair p = pair();
  Rule::declare(p.parent, {"pcode"}, p.child);
  open(p);
  addParent(p, "P1");
  addParent(p, "P2");
  addChild(p, 1, "P2");
  Context c = parentRow(p, "P1");
  c.assign("code", Item::text("P3"));
  EXPECT_TRUE(c.put());
  EXPECT_TRUE(c.del());
  Context used = parentRow(p, "P2");
  EXPECT_FALSE(used.del());
  EXPECT_EQ(codes(), std::vector<int>{903});
  EXPECT_EQ(rowTexts(p.parent), (std::vector<std::string>{"*P3|", "P2|"}));
}

// Deleting a parent; with and without the child index, and with a child key that differs from
// the parent's in case only (the parent's key is case-insensitive).
TEST_F(RulesTest, DeletingAParentCascadesOrNullifiesItsChildren) {
  struct Case {
    const char* rule;
    bool indexed;
    std::vector<std::string> children;
  } cases[] = {
      {"CASCADE", true, {"*1|P1|a", "*2|p1|b", "3|Q|c", "4|NULL|d"}},
      {"CASCADE", false, {"*1|P1|a", "*2|p1|b", "3|Q|c", "4|NULL|d"}},
      {"NULLIFY", true, {"1|NULL|a", "2|NULL|b", "3|Q|c", "4|NULL|d"}},
      {"NULLIFY", false, {"1|NULL|a", "2|NULL|b", "3|Q|c", "4|NULL|d"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.rule) + (k.indexed ? " indexed" : " not indexed"));
    Pair p = pair(k.indexed);
    Rule::declare(p.parent, {"pcode"}, p.child, "RESTRICT", k.rule);
    open(p);
    addParent(p, "P1");
    addParent(p, "Q");
    addChild(p, 1, "P1", "a");
    addChild(p, 2, "p1", "b");
    addChild(p, 3, "Q", "c");
    addChild(p, 4, "", "d");
    Context c = parentRow(p, "P1");
    EXPECT_TRUE(c.del());
    EXPECT_EQ(children(p), k.children);
    EXPECT_TRUE(codes().empty());
    c.destroy();
    ASSERT_TRUE(p.child.destroy());
    ASSERT_TRUE(p.parent.destroy());
  }
}

// A parent whose key is blank is not the parent of the rows whose foreign key is null: deleting
// it leaves them alone.
TEST_F(RulesTest, RowsWithANullForeignKeyDoNotBelongToABlankParentKey) {
  Pair p = pair();
  Rule::declare(p.parent, {"pcode"}, p.child, "CASCADE", "CASCADE");
  open(p);
  addParent(p, "");
  addChild(p, 1, "");
  addChild(p, 2, "");
  Context c = Context::open(p.parent);
  c.top();
  c.loadRec();
  EXPECT_TRUE(c.del());
  EXPECT_EQ(children(p), (std::vector<std::string>{"1|NULL|", "2|NULL|"}));
}

// A nullify that the child's not-null column refuses fails the parent's write: 925 from the
// cell, then 904 outside a transaction; the parent row stays.
TEST_F(RulesTest, AChildWriteThatFailsStopsTheParentsWriteWith904) {
  Table parent = Table::declare("parent");
  parent.column("code", "C", 4);
  parent.index(IndexDef::on({"code"}).asPrimary());
  Table child = Table::declare("child");
  child.column("id", "N", 4);
  child.column(ColumnDef("pcode", "C", 4).withNotNull());
  child.index(IndexDef::on({"id"}).asPrimary());
  child.index(IndexDef::on({"pcode"}));
  Rule::declare(parent, {"pcode"}, child, "NULLIFY", "NULLIFY");
  ASSERT_TRUE(parent.open());
  ASSERT_TRUE(child.open());
  Context pc = newRow(parent, {{"code", Item::text("P1")}});
  ASSERT_TRUE(pc.add());
  Context cc = newRow(child, {{"id", Item::integer(1)}, {"pcode", Item::text("P1")}});
  ASSERT_TRUE(cc.add());
  pc.loadRec();
  EXPECT_FALSE(pc.del());
  EXPECT_EQ(codes(), (std::vector<int>{925, 904}));
  EXPECT_EQ(rowTexts(parent), std::vector<std::string>{"P1"});
  EXPECT_EQ(rowTexts(child), std::vector<std::string>{"1|P1"});
}

// ---- the demonstration's sales database ------------------------------------------------------

// Its tables (the domains of invoice.sm_code and lineitem.part_no look the value up in the
// salesmen and parts; every value these tests assign is there, so no pick-list is shown).
struct DemoSchema {
  Table parts{Item()}, customer{Item()}, salesmen{Item()}, invoice{Item()}, lineitem{Item()};
};

class DemoCascadeTest : public RulesTest {
 protected:
  void SetUp() override {
    RulesTest::SetUp();
    // The demonstration's own declarations, in this test's database.
    demo::declareTables();
    s = {Table(db.table("prt")), Table(db.table("cus")), Table(db.table("sm")),
         Table(db.table("inv")), Table(db.table("line"))};
    for (Table* t : {&s.parts, &s.customer, &s.salesmen, &s.invoice, &s.lineitem})
      ASSERT_TRUE(t->open());
    for (const char* desc : {"bolt", "nut", "gear"}) add(s.parts, {{"desc", Item::text(desc)}, {"price", Item::number(1.5, 6, 2)}});
    for (const char* name : {"ABLE", "BAKER"}) add(s.salesmen, {{"lname", Item::text(name)}});
    customer(1, "SMITH");
    customer(2, "QUILLAN");
    customer(3, "JONES");
    // Invoices 1 and 2 of customer 1 (salesmen 1 and 2), invoice 3 of customer 3 (salesman 1).
    invoice(1, 1);
    invoice(1, 2);
    invoice(3, 1);
    for (int part : {1, 2}) line(1, 1, part);
    line(1, 2, 2);
    line(3, 3, 3);
    errors.clear();
  }

  void add(const Table& t, const std::vector<std::pair<std::string, Item>>& cells) {
    Context c = newRow(t, cells);
    EXPECT_TRUE(c.add());
    c.destroy();
  }
  void customer(int id, const std::string& lname) {
    add(s.customer, {{"cust_id", Item::integer(id)}, {"lname", Item::text(lname)},
                     {"fname", Item::text("X")}, {"city", Item::text("TOWN")},
                     {"state", Item::text("ST")}, {"zip", Item::text("12345")}});
  }
  void invoice(int cust, int salesman) {
    add(s.invoice, {{"cust_id", Item::integer(cust)}, {"date", Item::date(host::stod("19930102"))},
                    {"sm_code", Item::integer(salesman)}});
  }
  void line(int cust, int inv, int part) {
    add(s.lineitem, {{"cust_id", Item::integer(cust)}, {"inv_no", Item::integer(inv)},
                     {"part_no", Item::integer(part)}});
  }

  // A context on the row of `table` whose primary key begins with these values, loaded.
  Context row(const Table& t, std::initializer_list<Item> key) {
    Context c = Context::open(t);
    EXPECT_TRUE(c.seek(Item::arrayOf(key)));
    c.loadRec();
    return c;
  }

  // The live rows of a table, column values joined by "|" as recordText shows them.
  std::vector<std::string> live(const Table& t) {
    std::vector<std::string> out;
    for (const std::string& r : rowTexts(t))
      if (!r.starts_with("*")) out.push_back(r);
    return out;
  }

  DemoSchema s;
};

TEST_F(DemoCascadeTest, DeletingACustomerRemovesItsInvoicesAndTheirLineItems) {
  Context c = row(s.customer, {Item::integer(1)});
  ASSERT_TRUE(c.del());
  EXPECT_TRUE(codes().empty());
  EXPECT_EQ(live(s.invoice).size(), 1u);
  EXPECT_TRUE(live(s.invoice)[0].starts_with("3|3|"));
  EXPECT_EQ(live(s.lineitem), std::vector<std::string>{"3|3|1|3"});
}

TEST_F(DemoCascadeTest, ChangingACustomersIdFollowsThroughInvoicesToLineItems) {
  Context c = row(s.customer, {Item::integer(1)});
  c.assign("cust_id", Item::integer(7));
  ASSERT_TRUE(c.put());
  EXPECT_TRUE(codes().empty());
  std::vector<std::string> invoices = live(s.invoice);
  ASSERT_EQ(invoices.size(), 3u);
  EXPECT_TRUE(invoices[0].starts_with("7|1|"));
  EXPECT_TRUE(invoices[1].starts_with("7|2|"));
  EXPECT_EQ(live(s.lineitem),
            (std::vector<std::string>{"7|1|1|1", "7|1|2|2", "7|2|1|2", "3|3|1|3"}));
}

TEST_F(DemoCascadeTest, DeletingASalesmanEmptiesTheSalesmanOfItsInvoices) {
  Context c = row(s.salesmen, {Item::integer(1)});
  ASSERT_TRUE(c.del());
  EXPECT_TRUE(codes().empty());
  std::vector<std::string> invoices = live(s.invoice);
  ASSERT_EQ(invoices.size(), 3u);
  EXPECT_TRUE(invoices[0].ends_with("|NULL")) << invoices[0];
  EXPECT_TRUE(invoices[1].ends_with("|2")) << invoices[1];
  EXPECT_TRUE(invoices[2].ends_with("|NULL")) << invoices[2];
  EXPECT_EQ(live(s.lineitem).size(), 4u);
}

TEST_F(DemoCascadeTest, DeletingAPartThatALineItemUsesIsRefused) {
  Context used = row(s.parts, {Item::integer(2)});
  EXPECT_FALSE(used.del());
  EXPECT_EQ(codes(), std::vector<int>{903});
  Context unused = Context::open(s.parts);
  Context c = newRow(s.parts, {{"desc", Item::text("spare")}, {"price", Item::number(2, 6, 2)}});
  ASSERT_TRUE(c.add());
  EXPECT_TRUE(c.del());
  EXPECT_EQ(live(s.parts).size(), 3u);
}

TEST_F(DemoCascadeTest, TheCustomerQuillanCannotBeDeleted) {
  Context c = row(s.customer, {Item::integer(2)});
  EXPECT_FALSE(c.del());
  EXPECT_EQ(codes(), std::vector<int>{937});
  EXPECT_EQ(live(s.customer).size(), 3u);
}

}  // namespace
