// twadmin dump on a reference table: records in index order, deleted flags, stored keys.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tools/twadmin/admin.h"

namespace {

const std::string kFixtures = std::string(TW_SOURCE_DIR) + "/../shared/fixtures/xbase-runtime";

// The first number of every line printed by the command, and the lines.
std::vector<unsigned> leadingNumbers(const std::string& out, std::vector<std::string>* lines) {
  std::vector<unsigned> numbers;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    numbers.push_back(static_cast<unsigned>(std::stoul(line)));
    lines->push_back(line);
  }
  return numbers;
}

TEST(DumpTest, RecordsFollowTheStoredKeysAndShowDeletions) {
  const std::string table = kFixtures + "/FIXT.dbf", index = kFixtures + "/FXNAME.ntx";
  testing::internal::CaptureStdout();
  ASSERT_EQ(twadmin::dumpCommand({table, index}), twadmin::kExitOk);
  std::string records = testing::internal::GetCapturedStdout();
  testing::internal::CaptureStdout();
  ASSERT_EQ(twadmin::dumpCommand({table, index, "--keys"}), twadmin::kExitOk);
  std::string keys = testing::internal::GetCapturedStdout();

  std::vector<std::string> recordLines, keyLines;
  std::vector<unsigned> order = leadingNumbers(records, &recordLines);
  EXPECT_EQ(order, leadingNumbers(keys, &keyLines));
  ASSERT_EQ(order.size(), 12u);
  // Deleted records (3, 7, 10) key under 'Z' and come last; the key shows that.
  EXPECT_EQ(keyLines.back().find("'Z"), keyLines.back().find('\''));
  for (size_t i = 0; i < order.size(); ++i) {
    bool deleted = order[i] == 3 || order[i] == 7 || order[i] == 10;
    EXPECT_EQ(recordLines[i].find('*') != std::string::npos, deleted) << recordLines[i];
  }
  // A memo over several lines stays on its record's line.
  EXPECT_NE(records.find("NOTES=two lines\\r\\nsecond line"), std::string::npos) << records;
}

TEST(DumpTest, RefusesMissingFilesAndBadArguments) {
  EXPECT_EQ(twadmin::dumpCommand({}), twadmin::kExitUsage);
  EXPECT_EQ(twadmin::dumpCommand({kFixtures + "/FIXT.dbf", "--keys"}), twadmin::kExitUsage);
  EXPECT_EQ(twadmin::dumpCommand({kFixtures + "/NOSUCH.dbf"}), twadmin::kExitProblems);
  EXPECT_EQ(twadmin::dumpCommand({kFixtures + "/FIXT.dbf", kFixtures + "/FIXT.dbt"}),
            twadmin::kExitProblems);
}

}  // namespace
