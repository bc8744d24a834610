// The demonstration's schema: what TARNWICK declares, and the files the library makes from it
// when the demonstration user logs on and opens the database in an empty data directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "demo/datadict.h"
#include "demo/demo_user.h"
#include "demo_fixture.h"
#include "host/classkit/classkit.h"
#include "host/item/ascii.h"
#include "schema/context_facade.h"
#include "schema/schema.h"

namespace demo_test {
namespace {

using host::Item;

class SchemaTest : public DataDirTest {
 protected:
  // The index files of a table file in the current directory: its base name with an extension
  // "K" and two digits, in any case.
  static int indexFilesOf(std::string_view tableFile) {
    const std::string base = host::upper(tableFile.substr(0, tableFile.find('.')));
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
      const std::string name = host::upper(entry.path().filename().string());
      if (name.size() == base.size() + 4 && name.starts_with(base + ".K")) ++count;
    }
    return count;
  }
};

TEST_F(SchemaTest, TheDeclarationsMakeSixTablesWithTheirColumnsIndexesAndFiles) {
  addDemoUser();
  demo::tarnwick();
  tw::Db db;
  EXPECT_EQ(db.get("NAME").str(), "SAMPLE");
  ASSERT_TRUE(db.logOn(demo::demoUser(), demo::demoPassword()));
  db.open();
  ASSERT_TRUE(db.isOpen());

  struct Expected {
    const char* alias;
    const char* file;
    int columns;      // with the virtual ones
    int physColumns;  // in the file
    std::vector<const char*> indexes;
    // The index files: the declared indexes, one per rule where the table is the child, and
    // the one `engage` adds for an autoincrement column that no index leads with (the invoice
    // number; the line number within the invoice number), keyed on `autoIncKey`.
    int indexFiles;
    std::vector<const char*> autoIncKey;
  };
  const Expected tables[] = {
      {"PRT", "parts.dbf", 3, 3, {}, 1, {"PART_NO"}},
      {"CUS", "customer.dbf", 9, 8, {"CUSNAME", "CITY"}, 3, {}},
      {"SM", "salesmen.dbf", 5, 5, {}, 1, {"SM_CODE"}},
      {"INV", "invoice.dbf", 4, 4, {"SALES"}, 5, {"INV_NO"}},
      {"LINE", "lineitem.dbf", 4, 4, {}, 4, {"INV_NO", "LINE_NO"}},
      {"INFO", "demoinfo.dbf", 2, 2, {}, 1, {}},
  };
  for (const Expected& t : tables) {
    SCOPED_TRACE(t.alias);
    tw::Table table(db.table(t.alias));
    ASSERT_TRUE(table.object().isObject());
    EXPECT_EQ(table.numCols(), t.columns);
    EXPECT_EQ(table.numPhysCols(), t.physColumns);
    // Tables open with their first context (the files are created then).
    tw::Context context = tw::Context::open(table);
    EXPECT_TRUE(context.status());
    EXPECT_TRUE(context.isEmpty());
    EXPECT_TRUE(table.status());
    EXPECT_TRUE(host::dos::exists(t.file));
    EXPECT_TRUE(table.primaryKey().object().isObject());
    for (const char* index : t.indexes) EXPECT_TRUE(table.getIndex(index).object().isObject());
    EXPECT_EQ(indexFilesOf(t.file), t.indexFiles);
    if (!t.autoIncKey.empty()) {
      Item names = Item::array(0);
      for (const char* name : t.autoIncKey) names.append(Item::text(name));
      EXPECT_TRUE(table.findIndex(names).object().isObject());
    }
  }
  tw::Table customer(db.table("CUS"));
  EXPECT_EQ(customer.colPos("VTEST"), 4);
  EXPECT_EQ(customer.physColPos("ADDR1"), 4);
  EXPECT_TRUE(host::dos::exists("salesmen.dbt"));  // the comments column's memo
  db.close();
}

}  // namespace
}  // namespace demo_test
