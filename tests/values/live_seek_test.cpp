// DBRSEEK over a table whose index puts "A" in front of live keys and "Z" in front of deleted
// ones, as every library index does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/classkit/natives.h"
#include "host/rdd/work_areas.h"
#include "schema/values.h"
#include "tests/support/files.h"

namespace {

using host::Item;
namespace rdd = host::rdd;
namespace fs = std::filesystem;

class LiveSeek : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = twtest::makeTempDir("tw_liveseek");
    std::string dbf = dir_ + "/names.dbf";
    Item structure = Item::arrayOf({Item::arrayOf(
        {Item::text("NAME"), Item::text("C"), Item::integer(8), Item::integer(0)})});
    ASSERT_TRUE(rdd::createTable(dbf, structure));
    ASSERT_TRUE(rdd::use(dbf, "NAMES", true, rdd::OpenOptions{false, false}));
    rdd::WorkArea* wa = rdd::area();
    for (const char* name : {"ALPHA", "BETA", "GAMMA"}) {
      ASSERT_TRUE(wa->append());
      ASSERT_TRUE(wa->putField(1, Item::text(name)));
    }
    wa->goTo(2);
    wa->deleteRecord();  // BETA
    ASSERT_TRUE(wa->orderCreate(dir_ + "/names.ntx", "IIF(DELETED(),'Z','A')+NAME", {}));
    savedHide_ = rdd::setHideDeleted(true);
  }
  void TearDown() override {
    rdd::setHideDeleted(savedHide_);
    rdd::closeArea();
    fs::remove_all(dir_);
  }

  bool dbrseek(const char* key, bool soft) {
    return host::callNativeWith("DBRSEEK", Item::text(key), Item::logical(soft)).asLogical();
  }

  std::string dir_;
  bool savedHide_ = false;
};

TEST_F(LiveSeek, FindsLiveRecordsOnlyAndRestoresTheSetting) {
  rdd::WorkArea* wa = rdd::area();
  EXPECT_TRUE(dbrseek("GAMMA", false));
  EXPECT_EQ(wa->recNo(), 3u);
  EXPECT_TRUE(rdd::hideDeleted());

  // BETA exists only as a deleted record, under "ZBETA": a hard seek never finds it.
  EXPECT_FALSE(dbrseek("BETA", false));
  EXPECT_TRUE(wa->eof());
  EXPECT_TRUE(rdd::hideDeleted());

  // A soft seek past the last live key lands on the first deleted record.
  EXPECT_FALSE(dbrseek("ZZZ", true));
  EXPECT_FALSE(wa->eof());
  EXPECT_EQ(wa->recNo(), 2u);

  // A prefix of a live key is found.
  EXPECT_TRUE(dbrseek("AL", false));
  EXPECT_EQ(wa->recNo(), 1u);
}

TEST_F(LiveSeek, NoTableInTheCurrentAreaAnswersFalse) {
  int here = rdd::currentArea();
  ASSERT_NE(rdd::select(0), 0);  // a free area
  EXPECT_FALSE(dbrseek("ALPHA", false));
  rdd::select(here);
}

}  // namespace
