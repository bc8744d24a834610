// twadmin check / index on copies of reference files written by another runtime, intact and
// damaged byte-wise.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tools/twadmin/admin.h"

namespace fs = std::filesystem;

namespace {

struct Fixture {
  const char* table;
  const char* memo;  // nullptr: none
  std::vector<const char*> indexes;
};

const Fixture kTables[] = {
    {"FIXT.dbf", "FIXT.dbt",
     {"FXNAME.ntx", "FXQTY.ntx", "FXDATE.ntx", "FXCOMP.ntx", "FXDESC.ntx", "FXDSCC.ntx",
      "FXUNIQ.ntx", "FXFOR.ntx"}},
    {"FIXM.dbf", "FIXM.dbt",
     {"FMNAME.ntx", "FMQTY.ntx", "FMDATE.ntx", "FMCOMP.ntx", "FMDESC.ntx", "FMDSCC.ntx",
      "FMUNIQ.ntx", "FMFOR.ntx"}},
    {"FIXB.dbf", nullptr, {"BXNAME.ntx", "BXID.ntx", "BXDESC.ntx", "BXFOR.ntx"}},
};

std::string bytesOf(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
void writeBytes(const fs::path& p, const std::string& b) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << b;
}
uint32_t le16(const std::string& b, size_t at) {
  return uint8_t(b[at]) | (uint32_t(uint8_t(b[at + 1])) << 8);
}

class CheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = twtest::makeTempDir("twadmin_check");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Copies a fixture table with its memo and indexes; answers the copy's path.
  std::string copy(const Fixture& f) {
    std::vector<std::string> names = {f.table};
    if (f.memo) names.push_back(f.memo);
    names.insert(names.end(), f.indexes.begin(), f.indexes.end());
    return twtest::copyReference(names, dir_.string());
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::vector<std::string> indexPaths(const Fixture& f) const {
    std::vector<std::string> out;
    for (const char* n : f.indexes) out.push_back(path(n));
    return out;
  }
  // The problems found, joined, for messages and searches.
  static std::string problems(const twadmin::CheckResult& r) {
    std::string all;
    for (const std::string& p : r.problems) all += p + "\n";
    return all;
  }

  fs::path dir_;
};

TEST_F(CheckTest, AcceptsEveryReferenceTableWithItsIndexes) {
  for (const Fixture& f : kTables) {
    std::string table = copy(f);
    twadmin::CheckResult r = twadmin::checkFiles(table, indexPaths(f));
    EXPECT_TRUE(r.problems.empty()) << f.table << ":\n" << problems(r);
    EXPECT_NE(r.summary.find(std::to_string(f.indexes.size()) + " of " +
                             std::to_string(f.indexes.size()) + " indexes walked"),
              std::string::npos)
        << r.summary;
  }
  EXPECT_EQ(twadmin::checkCommand({copy(kTables[0])}), twadmin::kExitOk);
}

// Damage to the table file itself: each case changes the FIXT copy and names what is found.
TEST_F(CheckTest, ReportsADamagedTable) {
  struct Case {
    const char* what;
    void (*damage)(std::string& dbf, std::string& dbt);
    const char* expected;
  };
  const Case cases[] = {
      {"cut short", [](std::string& b, std::string&) { b.resize(b.size() - 100); }, "truncated"},
      {"count too small", [](std::string& b, std::string&) { b[4] = char(uint8_t(b[4]) - 2); },
       "the header counts 10 records but the file holds 12 whole records"},
      // A write that did not finish: part of a 13th record after the 12 counted (the end mark
      // overwritten).
      {"partial record after the last",
       [](std::string& b, std::string&) { b.back() = ' '; b.append(56, 'x'); },
       "the header counts 12 records but the file holds them and 57 bytes more, not a whole record"},
      // Headers the driver refuses, refused by check alone too (QTY is field 4, AMOUNT N 10,2
      // field 5; a descriptor is 32 bytes from offset 32).
      {"version byte of another format", [](std::string& b, std::string&) { b[0] = char(0x30); },
       "version byte 0x30 is not a DBF table's"},
      {"unknown field type", [](std::string& b, std::string&) { b[32 + 3 * 32 + 11] = 'X'; },
       "field 4 (QTY): unknown type"},
      {"decimals as wide as the field", [](std::string& b, std::string&) { b[32 + 4 * 32 + 17] = 10; },
       "field 5 (AMOUNT): bad length or decimals"},
      {"header length too small", [](std::string& b, std::string&) { b[8] = 40, b[9] = 0; },
       "header length 40 too small"},
      {"count too large", [](std::string& b, std::string&) { b[4] = char(uint8_t(b[4]) + 1); },
       "truncated"},
      {"memo pointer past the memo file",
       [](std::string& b, std::string&) {
         // NOTES is the last field of FIXT: the last 10 bytes of record 1.
         size_t rec1 = le16(b, 8), len = le16(b, 10);
         b.replace(rec1 + len - 10, 10, "      9999");
       },
       "memo block 9999 is beyond"},
      {"memo file cut", [](std::string&, std::string& m) { m.resize(1024); }, "beyond the end"},
      {"bad deletion flag", [](std::string& b, std::string&) { b[le16(b, 8)] = 'X'; },
       "record 1 has deletion flag"},
  };
  for (const Case& c : cases) {
    std::string table = copy(kTables[0]);
    std::string dbf = bytesOf(table), dbt = bytesOf(path("FIXT.dbt"));
    c.damage(dbf, dbt);
    writeBytes(table, dbf);
    writeBytes(path("FIXT.dbt"), dbt);
    twadmin::CheckResult r = twadmin::checkFiles(table, {});
    EXPECT_NE(problems(r).find(c.expected), std::string::npos) << c.what << ":\n" << problems(r);
    EXPECT_EQ(twadmin::checkCommand({table}), twadmin::kExitProblems) << c.what;
    // Check only reads: the damaged files stay as they were.
    EXPECT_EQ(bytesOf(table), dbf) << c.what;
    EXPECT_EQ(bytesOf(path("FIXT.dbt")), dbt) << c.what;
  }
}

// What is not a table or memo file at all (a directory), and a memo file far larger than
// memory (sparse): named as a problem or checked, never the end of the program.
TEST_F(CheckTest, SurvivesFilesThatAreNoTables) {
  fs::create_directory(path("DIR.dbf"));
  twadmin::CheckResult r = twadmin::checkFiles(path("DIR.dbf"), {});
  EXPECT_NE(problems(r).find("is not a regular file"), std::string::npos) << problems(r);

  std::string table = copy(kTables[0]);
  fs::remove(path("FIXT.dbt"));
  fs::create_directory(path("FIXT.dbt"));
  r = twadmin::checkFiles(table, {});
  EXPECT_NE(problems(r).find("FIXT.DBT is not a regular file"), std::string::npos) << problems(r);
  fs::remove(path("FIXT.dbt"));

  table = copy(kTables[0]);
  constexpr uintmax_t kHugeMemo = uintmax_t{64} << 30;  // 64 GiB, none of it written
  std::error_code ec;
  fs::resize_file(path("FIXT.dbt"), kHugeMemo, ec);
  if (ec) GTEST_SKIP() << "no sparse file of 64 GiB here: " << ec.message();
  r = twadmin::checkFiles(table, {});
  EXPECT_TRUE(r.problems.empty()) << problems(r);
  EXPECT_EQ(twadmin::checkCommand({table}), twadmin::kExitOk);
}

// Damage to FXNAME (one leaf page under the header): the entries of the root page are changed
// through its offset table.
TEST_F(CheckTest, ReportsADamagedIndex) {
  struct Case {
    const char* what;
    void (*damage)(std::string& page);
    const char* expected;
  };
  const Case cases[] = {
      {"last key dropped", [](std::string& p) { p[0] = char(uint8_t(p[0]) - 1); }, "is missing"},
      {"first and last key swapped",
       [](std::string& p) {
         size_t n = le16(p, 0);
         std::swap(p[2], p[2 + 2 * (n - 1)]);
         std::swap(p[3], p[3 + 2 * (n - 1)]);
       },
       "FXNAME.ntx: "},
      {"record numbers swapped",
       [](std::string& p) {
         size_t a = le16(p, 2), b = le16(p, 4);
         for (int i = 4; i < 8; ++i) std::swap(p[a + i], p[b + i]);
       },
       "but its key is"},
      {"record number out of range", [](std::string& p) { p[le16(p, 2) + 4] = char(200); },
       "which the table does not have"},
  };
  for (const Case& c : cases) {
    std::string table = copy(kTables[0]);
    std::string ntx = bytesOf(path("FXNAME.ntx"));
    size_t root = le16(ntx, 4);
    std::string page = ntx.substr(root, 1024);
    c.damage(page);
    ntx.replace(root, 1024, page);
    writeBytes(path("FXNAME.ntx"), ntx);
    twadmin::CheckResult r = twadmin::checkFiles(table, {path("FXNAME.ntx")});
    EXPECT_NE(problems(r).find(c.expected), std::string::npos) << c.what << ":\n" << problems(r);
    EXPECT_EQ(twadmin::checkCommand({table, path("FXNAME.ntx")}), twadmin::kExitProblems)
        << c.what;
  }
}

TEST_F(CheckTest, NeverStopsOnAnUnusableIndex) {
  std::string table = copy(kTables[0]);
  writeBytes(path("FXNAME.ntx"), std::string(1500, '\x7f'));
  twadmin::CheckResult r = twadmin::checkFiles(table, {path("FXNAME.ntx"), path("FXQTY.ntx")});
  ASSERT_EQ(r.problems.size(), 1u) << problems(r);
  EXPECT_NE(r.problems[0].find("FXNAME.ntx"), std::string::npos);
  EXPECT_NE(r.summary.find("1 of 2 indexes walked"), std::string::npos) << r.summary;
}

TEST_F(CheckTest, IndexBuildsFilesThatCheckAccepts) {
  struct Case {
    const char* expr;
    bool unique;
    const char* forText;
  };
  const Case cases[] = {
      {"UPPER(NAME)", false, ""},
      {"QTY", false, ""},
      {"CODE", true, ""},
      {"DTOS(BORN)+NAME", false, "ACTIVE .AND. !DELETED()"},
  };
  std::string table = copy(kTables[0]);
  for (const Case& c : cases) {
    std::string error;
    ASSERT_TRUE(twadmin::buildIndex(table, c.expr, path("NEW.ntx"), c.unique, c.forText, &error))
        << c.expr << ": " << error;
    twadmin::CheckResult r = twadmin::checkFiles(table, {path("NEW.ntx")});
    EXPECT_TRUE(r.problems.empty()) << c.expr << ":\n" << problems(r);
    EXPECT_NE(r.summary.find("1 of 1 indexes walked"), std::string::npos) << r.summary;
  }
}

}  // namespace
