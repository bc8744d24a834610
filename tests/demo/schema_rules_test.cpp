// What the demonstration's schema does to writes, on the sample data: the protected customer's
// delete is refused by the trigger with the error handler's own box (and nothing in the error
// log), a customer's delete cascades to its invoices and their line items, and a part that a
// line item uses cannot be deleted.  (A salesman's delete, whose NULLIFY assigns an empty code
// to invoices through the domain that calls the salesmen pick-list, waits for that pick-list.)
#include <gtest/gtest.h>

#include "demo/datadict.h"
#include "demo/demo_user.h"
#include "demo/error_handler.h"
#include "demo/sample_data.h"
#include "demo_fixture.h"
#include "host/item/ascii.h"
#include "host/screen/keys.h"
#include "schema/context_facade.h"
#include "schema/schema.h"

namespace demo_test {
namespace {

namespace hs = host::screen;
using host::Item;

class SchemaRulesTest : public DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    std::string error;
    ASSERT_TRUE(demo::prepareDataDirectory(dir_, nullptr, &error)) << error;
    tw::session::resetForTesting();
    host::rdd::closeAll();
    demo::errorSys();
    demo::tarnwick();
    ASSERT_TRUE(db.logOn(demo::demoUser(), demo::demoPassword()));
    db.open();
    // Every box the error handler shows is recorded and answered with Enter.
    backend.setIdleHook([this](hs::HeadlessBackend& b) {
      std::string box;
      for (int row = 0; row < 25; ++row) {
        const std::string t = host::trim(text(row, 0, 80));
        if (!t.empty() && row > 5) box += t + "|";
      }
      boxes.push_back(box);
      b.pushKey(hs::key::kEnter);
    });
  }
  void TearDown() override {
    db.close();
    demo::resetErrorHandler();
    host::error::setErrorBlock(Item());
    DataDirTest::TearDown();
  }
  tw::Context open(const char* alias, const char* index = "") {
    return tw::Context::open(tw::Table(db.table(alias)), index);
  }
  // Rows of a table whose column equals value.
  int count(const char* alias, const char* column, int value) {
    int n = 0;
    open(alias).eval([&](tw::Context& c) {
      if (c.value(column).asInt() == value) ++n;
    });
    return n;
  }

  tw::Db db;
  std::vector<std::string> boxes;
};

TEST_F(SchemaRulesTest, TheProtectedCustomerIsNotDeletedAndOthersCascadeToInvoicesAndLineItems) {
  tw::Context customers = open("CUS");
  ASSERT_TRUE(customers.seek(Item::arrayOf({Item::integer(demo::kQuillanId)})));
  const int invoices = count("INV", "cust_id", demo::kQuillanId);
  ASSERT_EQ(invoices, 3);
  EXPECT_FALSE(customers.del());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("No Way|No one may delete Dana Quillan|"), std::string::npos)
      << boxes[0];
  EXPECT_EQ(count("CUS", "cust_id", demo::kQuillanId), 1);
  EXPECT_EQ(count("INV", "cust_id", demo::kQuillanId), 3);
  EXPECT_FALSE(host::dos::exists("errorlog.txt"));

  const int other = demo::kQuillanId + 1;
  ASSERT_TRUE(customers.seek(Item::arrayOf({Item::integer(other)})));
  ASSERT_GT(count("INV", "cust_id", other), 0);
  ASSERT_GT(count("LINE", "cust_id", other), 0);
  EXPECT_TRUE(customers.del());
  EXPECT_EQ(count("CUS", "cust_id", other), 0);
  EXPECT_EQ(count("INV", "cust_id", other), 0);
  EXPECT_EQ(count("LINE", "cust_id", other), 0);
  EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(SchemaRulesTest, APartThatALineItemUsesIsNotDeleted) {
  tw::Context lines = open("LINE");
  const int part = lines.value("part_no").asInt();
  tw::Context parts = open("PRT");
  ASSERT_TRUE(parts.seek(Item::arrayOf({Item::integer(part)})));
  EXPECT_FALSE(parts.del());
  EXPECT_EQ(count("PRT", "part_no", part), 1);
  ASSERT_EQ(boxes.size(), 1u);  // the refusal is reported (RESTRICT)
  EXPECT_TRUE(host::dos::exists("errorlog.txt"));
}

}  // namespace
}  // namespace demo_test
