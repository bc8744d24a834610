// Test fixture of contexts: a defined, opened database (schema_fixture.h) with a table "people"
// of a character primary key, a name with a non-unique index, a quantity with a numeric index, a
// date, a logical and an expression index, rows written straight through the driver, and helpers to read what a
// context shows.
#pragma once

#include <string>
#include <vector>

#include "host/classkit/classkit.h"
#include "host/classkit/natives.h"
#include "host/rdd/work_areas.h"
#include "native/context/context_engine.h"
#include "native/context/layouts.h"
#include "native/context/object_access.h"
#include "schema/context_facade.h"
#include "tests/schema/schema_fixture.h"

namespace contexttest {

using host::Item;
using tw::Context;
using tw::Table;

// One row of "people".
struct Person {
  std::string code;  // C 4, the primary key
  std::string name;  // C 10, index BYNAME (not unique)
  int qty = 0;       // N 5, index BYQTY
};

class ContextTest : public schematest::SchemaTest {
 protected:
  // Declares "people" (record control field unless `transact` is false), opens the database and
  // the table, and appends the rows in order (record n is rows[n-1]).
  Table people(const std::vector<Person>& rows, bool transact = true) {
    logOnAndOpen();
    Table t = Table::declare("people", "", "People", transact);
    t.column(tw::ColumnDef("code", "C", 4).withNotNull());
    t.column("name", "C", 10);
    t.column("qty", "N", 5);
    t.column("born", "D");
    t.column("flag", "L");
    t.index(tw::IndexDef::on({"code"}).asPrimary());
    t.index(tw::IndexDef::on({"name"}).named("byname"));
    t.index(tw::IndexDef::on({"qty"}).named("byqty"));
    t.index(tw::IndexDef::onExpression("UPPER(NAME)").named("byexpr"));
    EXPECT_TRUE(t.open());
    for (const Person& p : rows) append(t, p);
    return t;
  }

  // Appends a row through the driver, behind the contexts' backs, and tells the natives.
  void append(const Table& t, const Person& p) {
    host::rdd::WorkArea& a = areaOf(t);
    ASSERT_TRUE(a.append());
    a.putField(1, Item::text(p.code));
    a.putField(2, Item::text(p.name));
    a.putField(3, Item::integer(p.qty));
    a.flush();
    tw::context::forgetCurrentContext();
  }

  // Deletes record r through the driver.
  void remove(const Table& t, uint32_t r) {
    host::rdd::WorkArea& a = areaOf(t);
    a.goTo(r);
    a.deleteRecord();
    a.flush();
    tw::context::forgetCurrentContext();
  }

  // The record numbers a context shows from its top, skipping one at a time.
  static std::vector<uint32_t> walk(Context& c) {
    std::vector<uint32_t> out;
    c.top();
    if (c.atTop() && c.atBot()) return out;
    do {
      out.push_back(c.recno());
    } while (c.skip(1) == 1);
    return out;
  }

  // A context variable by position.
  static Item var(const Context& c, int pos) { return tw::access::var(c.object(), pos); }
  static bool flag(const Context& c, int pos) { return tw::access::varLogical(c.object(), pos); }
  static int32_t num(const Context& c, int pos) { return tw::access::varInt(c.object(), pos); }
};

}  // namespace contexttest
