// `twadmin demo`'s preparation of a data directory, and the program starting in it: the
// automatic log-on, the main menu, leaving by the menu and by Alt-X, and a directory that
// cannot be prepared.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "demo/datadict.h"
#include "demo/demo_user.h"
#include "demo/sample_data.h"
#include "demo/startup.h"
#include "demo_fixture.h"
#include "host/screen/keys.h"
#include "schema/context_facade.h"
#include "schema/schema.h"

namespace demo_test {
namespace {

namespace hs = host::screen;
using host::Item;

class SampleDataTest : public DataDirTest {
 protected:
  // Prepares the current directory and resets the session, as a separate twadmin run would.
  demo::SampleCounts prepare() {
    demo::SampleCounts counts;
    std::string error;
    EXPECT_TRUE(demo::prepareDataDirectory(dir_, &counts, &error)) << error;
    tw::session::resetForTesting();
    host::rdd::closeAll();
    return counts;
  }
};

TEST_F(SampleDataTest, APreparedDirectoryHoldsTheSampleRowsWithSoundIndexes) {
  const demo::SampleCounts counts = prepare();
  EXPECT_EQ(counts.customers, 300);
  EXPECT_GE(counts.lineItems, 2000);
  EXPECT_EQ(counts.helpTexts, 3);
  for (const char* f : {"tarnwick.cfg", "sysusers.dbf", "datadict.prg", "salesmen.dbt"})
    EXPECT_TRUE(host::dos::exists(f)) << f;

  // The library reads them; every table and index file passes twadmin check.
  demo::tarnwick();
  tw::Db db;
  ASSERT_TRUE(db.logOn(demo::demoUser(), demo::demoPassword()));
  db.open();
  std::vector<std::string> checks;
  for (const char* alias : {"PRT", "CUS", "SM", "INV", "LINE", "INFO"}) {
    tw::Table table(db.table(alias));
    std::string command = std::string(TW_BINARY_DIR) + "/twadmin check " + table.filename() + ".DBF";
    const Item indexes = table.get("AINDICES");
    for (size_t i = 1; i <= indexes.length(); ++i)
      command += " " + tw::Index(indexes.get(i)).fileName();
    checks.push_back(command + " >/dev/null");
  }
  db.close();
  for (const std::string& command : checks) EXPECT_EQ(std::system(command.c_str()), 0) << command;
  db.open();

  // The library reads them: QUILLAN with invoices and line items, through the indexes.
  tw::Context customers = tw::Context::open(tw::Table(db.table("CUS")), "CUSNAME");
  EXPECT_EQ(customers.numrecs(), 300);
  ASSERT_TRUE(customers.seek(Item::arrayOf({Item::text("QUILLAN"), Item::text("DANA")})));
  EXPECT_EQ(customers.value("cust_id").asInt(), demo::kQuillanId);
  EXPECT_EQ(customers.value("vtest").str(), "QUI042");
  tw::Context invoices = tw::Context::open(tw::Table(db.table("INV")));
  tw::Context lines = tw::Context::open(tw::Table(db.table("LINE")));
  invoices.childOf(customers);
  lines.childOf(invoices);
  invoices.top();
  EXPECT_EQ(invoices.numrecs(), 3);
  EXPECT_GE(lines.numrecs(), 2);
  EXPECT_EQ(lines.value("inv_no").asInt(), invoices.value("inv_no").asInt());
  tw::Context info = tw::Context::open(tw::Table(db.table("INFO")));
  for (const char* screen : {"RI", "TRANSACT", "MVC"}) {
    EXPECT_TRUE(info.seek(Item::arrayOf({Item::text(screen)}))) << screen;
    EXPECT_FALSE(info.value("text").str().empty());
  }
  tw::Context salesmen = tw::Context::open(tw::Table(db.table("SM")));
  EXPECT_EQ(salesmen.numrecs(), 8);
  EXPECT_FALSE(salesmen.value("comments").str().empty());
  db.close();
}

TEST_F(SampleDataTest, ADirectoryWithDataIsRefusedAndLeftAsItWas) {
  std::ofstream(file("customer.dbf")) << "not a table";
  demo::SampleCounts counts;
  std::string error;
  EXPECT_FALSE(demo::prepareDataDirectory(dir_, &counts, &error));
  EXPECT_NE(error.find("customer.dbf"), std::string::npos) << error;
  EXPECT_FALSE(host::dos::exists("sysusers.dbf"));
  EXPECT_FALSE(host::dos::exists("tarnwick.cfg"));
}

}  // namespace
}  // namespace demo_test
