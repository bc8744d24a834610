// twadmin dump on a reference table: records in index order, deleted flags, stored keys.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "host/dos/little_endian.h"
#include "tests/support/child_process.h"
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

// An index whose pages loop (a child pointing back at the root) and share children (two
// entries of the root over one leaf): dump reads each page once, prints what it reached, names
// the damage and ends, in a child process bounded in time.
TEST(DumpDamagedIndex, EndsAndNamesTheDamage) {
  twtest::ScopedTempDir dir("twadmin_dump");
  const std::string table = twtest::copyReference({"FIXB.dbf", "BXNAME.ntx"}, dir.path());
  const std::string index = dir.file("BXNAME.ntx");
  std::string bytes = twtest::readWholeFile(index);
  // BXNAME: the root at 21504 over 20 leaves; an entry's child is the first word of its item.
  constexpr uint32_t kRoot = 21504;
  auto setChild = [&](uint32_t i, uint32_t child) {
    uint16_t item = host::dos::rd16(bytes, kRoot + 2 + 2 * i);
    host::dos::wr32(bytes.data() + kRoot + item, child);
  };
  setChild(0, kRoot);
  setChild(2, host::dos::rd32(bytes, kRoot + host::dos::rd16(bytes, kRoot + 2 + 2 * 1)));
  twtest::writeWholeFile(index, bytes);

  for (bool keys : {false, true}) {
    std::vector<std::string> args = {table, index};
    if (keys) args.push_back("--keys");
    twtest::ChildResult r = twtest::runInChild([&] { return twadmin::dumpCommand(args); }, 20,
                                               dir.path());
    ASSERT_TRUE(r.exited) << "dump did not end";
    EXPECT_EQ(r.code, twadmin::kExitProblems);
    EXPECT_NE(r.err.find("BXNAME.ntx"), std::string::npos) << r.err;
    EXPECT_FALSE(r.out.empty());
  }
}

}  // namespace
