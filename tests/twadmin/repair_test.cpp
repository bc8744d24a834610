// twadmin repair on copies of a reference table damaged in the ways check detects: afterwards
// check passes, every record the file held whole is unchanged but for the mended bytes, and the
// backup folder holds the files as they were.  Files that are no table, or are in use, are
// refused untouched.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/dos/dos.h"
#include "host/dos/little_endian.h"
#include "tests/support/files.h"
#include "tools/twadmin/admin.h"

namespace fs = std::filesystem;

namespace {

using host::dos::rd16;

const std::vector<std::string> kFiles = {"FIXT.dbf", "FIXT.dbt", "FXNAME.ntx", "FXQTY.ntx"};

// Each test gets its own temporary folder under the "twrepair" name, and every path helper
// resolves a bare file name inside it.
class RepairTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return dir_.file(name); }
  std::string table() const { return path("FIXT.dbf"); }
  std::vector<std::string> indexes() const { return {path("FXNAME.ntx"), path("FXQTY.ntx")}; }
  void copyFixture() { twtest::copyReference(kFiles, dir_.path()); }
  void write(const std::string& name, const std::string& bytes) {
    twtest::writeWholeFile(path(name), bytes);
  }
  std::string read(const std::string& name) const { return twtest::readWholeFile(path(name)); }

  twtest::ScopedTempDir dir_{"twrepair"};
};

// The records a file holds whole, by the header's layout.
std::vector<std::string> wholeRecords(const std::string& dbf) {
  // The header length is the 16-bit value at offset 8 and the record length the one at offset 10;
  // records start right after the header, and a trailing piece shorter than one record is left
  // out. For example, with header 200, record 50 and a file of 330 bytes, only the records at 200
  // and 250 are returned.
  const uint32_t headerLen = rd16(dbf, 8), recordLen = rd16(dbf, 10);
  std::vector<std::string> out;
  for (size_t at = headerLen; at + recordLen <= dbf.size(); at += recordLen)
    out.push_back(dbf.substr(at, recordLen));
  return out;
}

TEST_F(RepairTest, MendsWhatCheckFindsAndKeepsEveryWholeRecord) {
  // One kind of damage, the repair options it needs, and what the repaired files may differ in.
  struct Case {
    const char* what;
    void (*damage)(std::string& dbf, std::string& dbt, std::string& ntx);
    bool fixMemos;
    const char* said;     // in the actions printed
    size_t flagMended;    // a record whose deletion flag may change (from 1), 0 for none
    bool memosMended;     // memo pointers may be blanked
    bool memoLost = false;  // the memo file is erased after the damage
  };
  // NOTES is the last field of FIXT: the last 10 bytes of a record.
  const Case cases[] = {
      {"cut short", [](std::string& b, std::string&, std::string&) { b.resize(b.size() - 100); },
       false, "cut short", 0, false},
      {"a write that did not finish after the last record",
       [](std::string& b, std::string&, std::string&) { b.back() = ' ', b.append(56, 'x'); },
       false, "cut short (57 of", 0, false},
      {"count too small",
       [](std::string& b, std::string&, std::string&) { b[4] = char(uint8_t(b[4]) - 2); }, false,
       "count set to 12", 0, false},
      {"count too large",
       [](std::string& b, std::string&, std::string&) { b[4] = char(uint8_t(b[4]) + 1); }, false,
       "count set to 12", 0, false},
      {"memo pointer past the memo file",
       [](std::string& b, std::string&, std::string&) {
         // Header length plus one record length minus 10 is where the last 10 bytes of record 1
         // begin, which is its NOTES memo pointer; it is replaced by a right-aligned number.
         b.replace(rd16(b, 8) + rd16(b, 10) - 10, 10, "      9999");
       },
       true, "memo pointer '9999' is outside", 0, true},
      {"memo file cut", [](std::string&, std::string& m, std::string&) { m.resize(1024); }, true,
       "blanked", 0, true},
      {"memo pointer that is no number",
       [](std::string& b, std::string&, std::string&) {
         // The same memo pointer of record 1, now holding text with a letter in it, so it cannot
         // be read as a block number.
         b.replace(rd16(b, 8) + rd16(b, 10) - 10, 10, "    12x4  ");
       },
       true, "memo pointer '12x4' is outside", 0, true},
      {"next free block below a memo in use",
       [](std::string&, std::string& m, std::string&) { m[0] = 1, m[1] = m[2] = m[3] = 0; }, false,
       "set to the end of the file", 0, false},
      {"memo file without its header",
       [](std::string&, std::string& m, std::string&) { m.resize(2); }, true,
       "wrote an empty memo file", 0, true},
      {"memo file lost", [](std::string&, std::string&, std::string&) {}, true,
       "is missing: wrote an empty memo file", 0, true, true},
      {"bad deletion flag", [](std::string& b, std::string&, std::string&) { b[rd16(b, 8)] = 'X'; },
       false, "made live", 1, false},
      {"index page lost its last key",
       [](std::string&, std::string&, std::string& x) {
         // The 16-bit value at offset 4 of the index is taken as the offset of a page, and the
         // byte there is lowered by one.
         size_t root = rd16(x, 4);
         x[root] = char(uint8_t(x[root]) - 1);
       },
       false, "rebuilt", 0, false},
  };
  // Every case begins from an emptied folder and a fresh copy, so damage and backups from the
  // previous case cannot carry over.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& e : fs::directory_iterator(dir_.path())) fs::remove_all(e.path());
    copyFixture();
    // Only FXNAME.ntx is damaged; FXQTY.ntx stays as copied but is still passed to check and
    // repair.
    std::string dbf = read("FIXT.dbf"), dbt = read("FIXT.dbt"), ntx = read("FXNAME.ntx");
    c.damage(dbf, dbt, ntx);
    write("FIXT.dbf", dbf);
    write("FIXT.dbt", dbt);
    write("FXNAME.ntx", ntx);
    // The memo file is written first and then removed, so this case leaves the table with no memo
    // file at all.
    if (c.memoLost) fs::remove(path("FIXT.dbt"));
    // Check must find a problem before the repair, or the case would prove nothing.
    ASSERT_FALSE(twadmin::checkFiles(table(), indexes()).problems.empty());

    twadmin::RepairOptions options;
    options.fixMemos = c.fixMemos;
    twadmin::RepairResult r = twadmin::repairFiles(table(), indexes(), options);
    std::string actions;
    for (const std::string& a : r.actions) actions += a + "\n";
    EXPECT_TRUE(r.refusal.empty()) << r.refusal;
    // front() is only evaluated when the expectation fails, which is when remaining is not empty.
    EXPECT_TRUE(r.remaining.empty()) << r.remaining.front();
    EXPECT_NE(actions.find(c.said), std::string::npos) << actions;

    const std::vector<std::string> before = wholeRecords(dbf), after = wholeRecords(read("FIXT.dbf"));
    // 12 is the count that the count cases expect the header to be set to, so at most the first 12
    // whole records are compared.
    ASSERT_GE(after.size(), std::min<size_t>(before.size(), 12));
    for (size_t i = 0; i < before.size() && i < 12; ++i) {
      // flagMended is a record number counted from 1; for that record, byte 0 (the deletion flag)
      // is left out of the comparison. When memos may be blanked, the last 10 bytes are left out
      // as well. For example, with record length 50, flagMended 1 and memosMended, record 1 is
      // compared on bytes 1 to 39.
      const size_t from = i + 1 == c.flagMended ? 1 : 0;
      const size_t length = after[i].size() - from - (c.memosMended ? 10 : 0);
      EXPECT_EQ(after[i].substr(from, length), before[i].substr(from, length)) << "record " << i + 1;
    }
    // The backup holds the damaged files as they were.
    ASSERT_FALSE(r.backupDir.empty());
    // Only the files the repair chose to back up are compared, each against the damaged bytes
    // written before the repair.
    for (const auto& [name, bytes] : {std::pair<std::string, std::string>{"FIXT.dbf", dbf},
                                      {"FXNAME.ntx", ntx}})
      if (fs::exists(fs::path(r.backupDir) / name))
        EXPECT_EQ(twtest::readWholeFile((fs::path(r.backupDir) / name).string()), bytes);
    // The backup folder is removed so that the next case starts without it.
    fs::remove_all(r.backupDir);
  }
}

TEST_F(RepairTest, MemoPointersAreOnlyReportedUnlessAskedAndNothingIsBackedUpWithout) {
  copyFixture();
  std::string dbf = read("FIXT.dbf");
  dbf.replace(rd16(dbf, 8) + rd16(dbf, 10) - 10, 10, "      9999");
  write("FIXT.dbf", dbf);
  // With default options, the memo pointer is only reported: one action names --fix-memos, the
  // table keeps its bytes, and nothing is backed up.
  twadmin::RepairResult r = twadmin::repairFiles(table(), {}, twadmin::RepairOptions{});
  ASSERT_EQ(r.actions.size(), 1u);
  EXPECT_NE(r.actions[0].find("--fix-memos"), std::string::npos) << r.actions[0];
  EXPECT_FALSE(r.remaining.empty());
  EXPECT_EQ(read("FIXT.dbf"), dbf);
  EXPECT_TRUE(r.backupDir.empty());
  // A lost memo file is not written anew unless asked either.
  const std::string dbt = read("FIXT.dbt");
  fs::remove(path("FIXT.dbt"));
  r = twadmin::repairFiles(table(), {}, twadmin::RepairOptions{});
  ASSERT_FALSE(r.actions.empty());
  EXPECT_NE(r.actions.back().find("is missing"), std::string::npos) << r.actions.back();
  EXPECT_NE(r.actions.back().find("--fix-memos"), std::string::npos) << r.actions.back();
  EXPECT_FALSE(fs::exists(path("FIXT.dbt")));
  EXPECT_EQ(read("FIXT.dbf"), dbf);
  EXPECT_TRUE(r.backupDir.empty());
  // The memo file is put back so that the next part only has the bad pointer to mend.
  write("FIXT.dbt", dbt);
  // Without backups the change is made all the same, and no folder appears.
  twadmin::RepairOptions noBackup;
  noBackup.backup = false;
  noBackup.fixMemos = true;
  r = twadmin::repairFiles(table(), {}, noBackup);
  EXPECT_TRUE(r.remaining.empty());
  EXPECT_TRUE(r.backupDir.empty());
  // Exactly the four fixture files in the folder show that no backup folder was made there.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_.path())) ++entries;
  EXPECT_EQ(entries, kFiles.size());
}

TEST_F(RepairTest, RefusesWhatItCannotMendAndChangesNothing) {
  copyFixture();
  write("notes.txt", "this is no table at all, only some text\n");
  // 1500 bytes of 0x7f stand as an index whose header cannot be read; its bytes are kept so that
  // the test can show they stay unchanged.
  write("FXQTY.ntx", std::string(1500, '\x7f'));
  const std::string ntx = read("FXQTY.ntx");
  struct Case {
    const char* what;
    std::string table;
    std::vector<std::string> indexes;
    const char* said;
  } cases[] = {
      {"a text file", path("notes.txt"), {}, "is not a table"},
      {"an index given as the table", path("FXNAME.ntx"), {}, "is not a table"},
      {"a missing file", path("NONE.dbf"), {}, "cannot be opened"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A file that does not exist gives empty bytes, which skips the unchanged-bytes check at the
    // next step.
    const std::string bytes = fs::exists(c.table) ? twtest::readWholeFile(c.table) : "";
    twadmin::RepairResult r = twadmin::repairFiles(c.table, c.indexes, twadmin::RepairOptions{});
    EXPECT_NE(r.refusal.find(c.said), std::string::npos) << r.refusal;
    if (!bytes.empty()) EXPECT_EQ(twtest::readWholeFile(c.table), bytes);
    EXPECT_TRUE(r.backupDir.empty());
    // The command form with only the table must also end with the problems exit code.
    EXPECT_EQ(twadmin::repairCommand({c.table}), twadmin::kExitProblems);
  }
  // A table that another handle holds open is left alone.
  const int held = host::dos::open(table(), host::dos::kAccessRead | host::dos::kShareDenyNone);
  ASSERT_GE(held, 0);
  twadmin::RepairResult busy = twadmin::repairFiles(table(), {}, twadmin::RepairOptions{});
  EXPECT_NE(busy.refusal.find("in use"), std::string::npos) << busy.refusal;
  host::dos::close(held);
  // An index whose header cannot be read is named, not rebuilt.
  twadmin::RepairResult r = twadmin::repairFiles(table(), {path("FXQTY.ntx")}, {});
  EXPECT_FALSE(r.remaining.empty());
  EXPECT_EQ(read("FXQTY.ntx"), ntx);
  std::string actions;
  for (const std::string& a : r.actions) actions += a + "\n";
  EXPECT_NE(actions.find("key expression cannot be read"), std::string::npos) << actions;
  // The command form given the table and the unreadable index must also end with the problems exit
  // code.
  EXPECT_EQ(twadmin::repairCommand({table(), path("FXQTY.ntx")}), twadmin::kExitProblems);
}

}  // namespace
