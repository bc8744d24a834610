// twadmin dump on a reference table: records in index order, deleted flags, stored keys.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tools/twadmin/admin.h"

namespace {

// A copy of the reference table FIXT with its memo and the index FXNAME.
class DumpTest : public ::testing::Test {
 protected:
  std::string file(const std::string& name) const { return dir_.file(name); }
  twtest::ScopedTempDir dir_{"twadmin_dump"};
  std::string table_ = twtest::copyReference({"FIXT.dbf", "FIXT.dbt", "FXNAME.ntx"}, dir_.path());
};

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

TEST_F(DumpTest, RecordsFollowTheStoredKeysAndShowDeletions) {
  const std::string table = table_, index = file("FXNAME.ntx");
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

TEST_F(DumpTest, RefusesMissingFilesAndBadArguments) {
  EXPECT_EQ(twadmin::dumpCommand({}), twadmin::kExitUsage);
  EXPECT_EQ(twadmin::dumpCommand({table_, "--keys"}), twadmin::kExitUsage);
  EXPECT_EQ(twadmin::dumpCommand({file("NOSUCH.dbf")}), twadmin::kExitProblems);
  EXPECT_EQ(twadmin::dumpCommand({table_, file("FIXT.dbt")}), twadmin::kExitProblems);
}

}  // namespace
