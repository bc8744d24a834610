// The README's example of contexts, run as it stands there: a table with two indexes, two
// contexts on it in different orders, a child context on another table following one of them,
// and iteration with eval.  Keep the two in step: a change here is a change there.
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "host/item/ascii.h"
#include "tests/context/context_fixture.h"

namespace {

using namespace contexttest;

class ReadmeExampleTest : public ContextTest {};

TEST_F(ReadmeExampleTest, TwoOrdersAndAChildFollowingItsParent) {
  logOnAndOpen();
  // ---- from the README ----
  tw::Table people = tw::Table::declare("people");
  people.column("code", "C", 4);
  people.column("name", "C", 20);
  people.index(tw::IndexDef::on({"code"}).asPrimary());
  people.index(tw::IndexDef::on({"name"}).named("byname"));
  tw::Table orders = tw::Table::declare("orders");
  orders.column("ono", "C", 6);
  orders.column("code", "C", 4);
  orders.column("amount", "N", 10, 2);
  orders.index(tw::IndexDef::on({"code", "ono"}).asPrimary());
  ASSERT_TRUE(people.open() && orders.open());  // builds missing index files
  // ---- rows the application's writes would have stored ----
  for (auto [code, name] : std::vector<std::pair<const char*, const char*>>{
           {"P1", "Smith"}, {"P2", "Adams"}, {"P3", "Jones"}})
    appendRow(areaOf(people), {Item::text(code), Item::text(name)});
  for (auto [ono, code, amount] : std::vector<std::tuple<const char*, const char*, double>>{
           {"O1", "P3", 5.5}, {"O2", "P1", 10}, {"O3", "P3", 2.25}, {"O4", "P1", 1}})
    appendRow(areaOf(orders), {Item::text(ono), Item::text(code), Item::number(amount, 10, 2)});
  tw::context::forgetCurrentContext();
  // ---- from the README ----
  tw::Context byCode = tw::Context::open(people);  // the primary key's order
  tw::Context byName = tw::Context::open(people, "byname");
  byCode.top();                    // P1 Smith
  byName.seek("J", /*soft=*/true);  // Jones; byCode still stands on Smith
  tw::Context theirOrders = tw::Context::open(orders);
  theirOrders.childOf(byName, {"code"});  // the orders of the person byName stands on
  std::string report;
  byName.eval([&](tw::Context& person) {  // every person, in name order
    double total = 0;
    theirOrders.eval([&](tw::Context& order) { total += order.value("amount").asDouble(); });
    char line[64];
    std::snprintf(line, sizeof line, "%s %.2f\n", host::trim(person.value("name").str()).c_str(), total);
    report += line;
  });
  // ---- end of the README's example ----
  EXPECT_EQ(report, "Adams 0.00\nJones 7.75\nSmith 11.00\n");
  EXPECT_EQ(host::trim(byCode.value("name").str()), "Smith");
  EXPECT_TRUE(codes().empty());
}

}  // namespace
