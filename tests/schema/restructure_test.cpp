// Restructuring and packing a table's file: alter over added, dropped, renamed and reordered
// columns and every type change, with the null indicators carried over; values the new
// definition cannot hold; pack keeping memos and rebuilding every index; nothing renamed when
// there is nothing to copy; grab defining the columns of a file; and alter refused while
// another user is logged on.
#include <sys/stat.h>

#include <cerrno>

#include <sstream>
#include <string>
#include <vector>

#include "host/classkit/classkit.h"
#include "host/classkit/natives.h"
#include "host/dos/dos.h"
#include "host/item/dates.h"
#include "native/keys/control_field.h"
#include "schema/table_swap.h"
#include "tests/schema/schema_fixture.h"
#include "tests/support/files.h"
#include "tests/session/session_test_support.h"

namespace {

using host::Item;
using schematest::SchemaTest;
using tw::ColumnDef;
using tw::IndexDef;
using tw::Table;

// Builds a date item from a calendar year, month and day by way of its Julian day number; only the
// type-conversion case and its expected "19991231" values use it.
Item date(int y, int m, int d) { return Item::date(host::julianFromYmd(y, m, d)); }

// Yields 0 when stat fails, so a missing file reads as inode 0. The tests compare a table file's
// inode before and after an operation: the same inode shows the file was never replaced by a
// rename.
ino_t inodeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

class RestructureTest : public SchemaTest {
 protected:
  // A table of these columns with the primary key on the first.
  Table declare(const std::string& name, const std::vector<ColumnDef>& columns,
                bool transact = true) {
    // The fourth argument decides whether the table takes part in transactions. The primary key
    // always goes on the first column, so callers must pass at least one column.
    Table t = Table::declare(name, "", "", transact);
    for (const ColumnDef& c : columns) t.column(c);
    t.index(IndexDef::on({columns.front().name}).asPrimary());
    return t;
  }

  // Values are written by position: values[i] goes to field i+1, and a NIL value leaves that field
  // blank. In the null indicators, 1 is the first field.
  struct Row {
    std::vector<Item> values;    // per stored field; NIL leaves the field blank
    std::vector<int> nulls = {};  // field numbers whose null indicator is set
    bool deleted = false;
  };

  // Appends the rows through the driver, null indicators and deletion flags included.
  void fill(const Table& t, const std::vector<Row>& rows) {
    host::rdd::WorkArea& a = areaOf(t);
    // For a transacting table the last field is taken as the control field, numbered fieldCount().
    // A plain table gets 0 here, which skips the null bits entirely.
    const int control = t.transact() ? a.fieldCount() : 0;
    for (const Row& r : rows) {
      ASSERT_TRUE(a.append());
      for (size_t i = 0; i < r.values.size(); ++i)
        if (!r.values[i].isNil()) a.putField(static_cast<int>(i + 1), r.values[i]);
      if (control) {
        // The control text starts as blanks of the field's own width, and each listed field number
        // then gets its null bit set in it. Example: nulls {3} marks the third stored field as
        // null.
        std::string bits(static_cast<size_t>(a.field(control).len), ' ');
        for (int n : r.nulls) tw::keys::setNullBit(bits, n);
        a.putField(control, Item::text(bits));
      }
      // Deletion comes after the values are put, so a deleted row still carries its data; the
      // cases that expect "*B|" depend on this.
      if (r.deleted) a.deleteRecord();
    }
    // Flushed so the appended records are on disk before the caller closes, alters or packs the
    // file.
    a.flush();
  }

  // Every record of the open table in record order.
  std::vector<std::string> records(const Table& t) { return schematest::recordTexts(areaOf(t)); }

  // A table in its first form, filled, then the next run of the program with a new one.
  Table rewrite(const std::string& name, const std::vector<ColumnDef>& before, bool transactBefore,
                const std::vector<Row>& rows, const std::vector<ColumnDef>& after,
                bool transactAfter) {
    // Two definition rounds stand in for two runs of the program. The file is written under the
    // first layout, and the returned table, not yet open, is declared under the second. Its file
    // therefore still holds the old layout.
    redefine();
    logOnAndOpen();
    Table old = declare(name, before, transactBefore);
    EXPECT_TRUE(old.open());
    fill(old, rows);
    old.close();
    redefine();
    logOnAndOpen();
    return declare(name, after, transactAfter);
  }

  // Checks for the scratch files that alter and pack work through: the copy (_TWK_NEW), the
  // renamed old table (_TWK_ALT) and its journal files. Any of them left over after success or
  // failure counts as a leftover.
  bool leftovers() {
    for (const char* f : {"_TWK_ALT.DBF", "_TWK_ALT.DBT", "_TWK_NEW.DBF", "_TWK_NEW.DBT",
                          "_TWK_ALT.TWJ", "_TWK_ALT.TWT"})
      if (host::dos::exists(dosDir() + f)) return true;
    return false;
  }
};

TEST_F(RestructureTest, AlterKeepsTheDataThroughEveryKindOfChange) {
  const ColumnDef code("code", "C", 4), qty("qty", "N", 5), note("note", "C", 10);
  struct Case {
    const char* what;
    std::vector<ColumnDef> before;
    bool transactBefore;
    std::vector<Row> rows;
    std::vector<ColumnDef> after;
    bool transactAfter;
    std::vector<std::string> expected;
  };
  // A NIL item writes nothing. Paired with a null-indicator number it gives a null value: in the
  // drop case, row B has note blank and nulls {3}.
  const Item none;
  // Expected records join the fields with '|', show "NULL" where the null indicator is set, and
  // mark a deleted record with a leading '*'. Example from the drop case: note is field 3 before
  // and field 2 after, and B's null bit follows it by name, so the result is "B|NULL".
  const std::vector<Case> cases = {
      {"a column added is null in every copied row",
       {code, qty}, true, {{{Item::text("A"), Item::integer(1)}}, {{Item::text("B"), Item::integer(2)}}},
       {code, qty, note}, true, {"A|1|NULL", "B|2|NULL"}},
      {"an autoincrement column added holds the new record numbers; deleted rows are dropped",
       {code, qty}, true,
       {{{Item::text("A"), Item::integer(1)}}, {{Item::text("B"), Item::integer(2)}, {}, true},
        {{Item::text("C"), Item::integer(3)}}},
       {code, qty, ColumnDef("serial").withAutoInc()}, true, {"A|1|1", "C|3|2"}},
      {"a column dropped; the null indicators follow the columns by name",
       {code, qty, note}, true,
       {{{Item::text("A"), Item::integer(1), Item::text("x")}},
        {{Item::text("B"), Item::integer(2), none}, {3}}},
       {code, note}, true, {"A|x", "B|NULL"}},
      {"columns renamed in a file of the same layout map by position",
       {code, qty}, true,
       {{{Item::text("A"), Item::integer(1)}}, {{Item::text("B"), none}, {2}}},
       {ColumnDef("kode", "C", 4), ColumnDef("amount", "N", 5)}, true, {"A|1", "B|NULL"}},
      {"columns reordered map by name",
       {code, qty, ColumnDef("name", "C", 10)}, true,
       {{{Item::text("A"), none, Item::text("ann")}, {2}},
        {{Item::text("B"), Item::integer(2), Item::text("bob")}}},
       {ColumnDef("name", "C", 10), code, qty}, true, {"ann|A|NULL", "bob|B|2"}},
      {"every conversion of a changed type",
       {code, ColumnDef("a", "N", 6, 1), ColumnDef("b", "C", 6), ColumnDef("c", "C", 8),
        ColumnDef("d", "C", 3), ColumnDef("e", "N", 3), ColumnDef("f", "D"), ColumnDef("g", "D"),
        ColumnDef("h", "L"), ColumnDef("i", "L"), ColumnDef("j", "N", 3), ColumnDef("k", "D"),
        ColumnDef("l", "L"), ColumnDef("m", "N", 5), ColumnDef("n", "C", 5), ColumnDef("o", "V"),
        ColumnDef("p", "D"), ColumnDef("q", "L"), ColumnDef("r", "V")},
       true,
       {{{Item::text("K1"), Item::number(12.5, 6, 1), Item::text("  42x"), Item::text("19991231"),
          Item::text("yes"), Item::integer(5), date(1999, 12, 31), date(2000, 1, 2),
          Item::logical(true), Item::logical(true), Item::integer(7), date(2001, 2, 3),
          Item::logical(false), Item::integer(123), Item::text("abc"), Item::text("memo text"),
          date(1999, 12, 31), Item::logical(true), Item::text("12abc")}}},
       {code, ColumnDef("a", "C", 6), ColumnDef("b", "N", 6), ColumnDef("c", "D"),
        ColumnDef("d", "L"), ColumnDef("e", "L"), ColumnDef("f", "C", 8), ColumnDef("g", "N", 5),
        ColumnDef("h", "C", 1), ColumnDef("i", "N", 1), ColumnDef("j", "D"), ColumnDef("k", "L"),
        ColumnDef("l", "D"), ColumnDef("m", "V"), ColumnDef("n", "V"), ColumnDef("o", "C", 4),
        ColumnDef("p", "V"), ColumnDef("q", "V"), ColumnDef("r", "N", 5)},
       true, {"K1|    13|42|19991231|T|T|19991231|0|T|1||F||       123|abc|memo|19991231|T|12"}},
      {"values the new columns cannot hold: text cut, a number too wide null, no number 0",
       {code, ColumnDef("s", "C", 10), ColumnDef("n", "N", 6), ColumnDef("t", "C", 5)}, true,
       {{{Item::text("K1"), Item::text("abcdefghij"), Item::integer(12345), Item::text("abc")}},
        {{Item::text("K2"), Item::text("xy"), Item::integer(12), Item::text("7")}}},
       {code, ColumnDef("s", "C", 3), ColumnDef("n", "N", 3), ColumnDef("t", "N", 4)}, true,
       {"K1|abc|NULL|0", "K2|xy|12|7"}},
      {"a plain table taking part in transactions: a column added is not null",
       {code, qty}, false, {{{Item::text("A"), Item::integer(1)}}},
       {code, qty, note}, true, {"A|1|"}},
      {"a table leaving transactions loses the control field",
       {code, qty}, true, {{{Item::text("A"), Item::integer(1)}}, {{Item::text("B"), none}, {2}}},
       {code, qty}, false, {"A|1", "B|0"}},
      {"memo texts survive the copy",
       {code, ColumnDef("notes", "V")}, true,
       {{{Item::text("A"), Item::text("first memo")}}, {{Item::text("B"), Item::text(std::string(700, 'm'))}}},
       {code, ColumnDef("notes", "V"), ColumnDef("qty", "N", 3)}, true,
       {"A|first memo|NULL", "B|" + std::string(700, 'm') + "|NULL"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own file name (ALT1, ALT2, …), so no case opens files that an earlier
    // case left behind.
    const std::string name = "ALT" + std::to_string(++n);
    Table t = rewrite(name, c.before, c.transactBefore, c.rows, c.after, c.transactAfter);
    // Errors are cleared after the rewrite, so codes() afterwards reflects only what the alter
    // reported.
    errors.clear();
    EXPECT_TRUE(t.alter());
    EXPECT_TRUE(codes().empty());
    ASSERT_TRUE(t.status());
    // After the copy, the file must pass testStruct against the new definition, and its rows must
    // come out as listed.
    EXPECT_TRUE(t.testStruct());
    EXPECT_EQ(records(t), c.expected);
    EXPECT_FALSE(leftovers());
    // The primary key's index file NAME.K01 must exist again once the alter has rebuilt it.
    EXPECT_TRUE(host::dos::exists(dosDir() + name + ".K01"));
  }
}

TEST_F(RestructureTest, OpenAltersAMismatchedFileWhenAutoAlterIsOn) {
  const ColumnDef code("code", "C", 4);
  Table t = rewrite("AUTO", {code, ColumnDef("qty", "N", 5)}, true,
                    {{{Item::text("A"), Item::integer(7)}}}, {code, ColumnDef("qty", "N", 8, 2)},
                    true);
  // With autoAlter set before open, a file whose qty is N 5 is altered to N 8,2 during the open
  // instead of being refused. The stored 7 then reads back as "7.00".
  twtest::setDbVar(tw::dbv::autoAlter, Item::logical(true));
  EXPECT_TRUE(t.open());
  EXPECT_TRUE(codes().empty());
  EXPECT_TRUE(t.testStruct());
  EXPECT_EQ(records(t), std::vector<std::string>{"A|7.00"});
  // Without autoAlter the same mismatch is error 915.
  Table u = rewrite("MANUAL", {code, ColumnDef("qty", "N", 5)}, true, {},
                    {code, ColumnDef("qty", "N", 6)}, true);
  EXPECT_FALSE(u.open());
  EXPECT_EQ(codes(), std::vector<int>{915});
}

// The swap's step hook is a plain function pointer, so the step to refuse and the running count
// live in globals. The test resets both around each alter.
int gRefuseAtStep = -1;  // the swap step that fails, -1 for none
int gSwapStep = 0;

// Counts each step the swap passes and refuses only the one whose number equals gRefuseAtStep.
// Example: with 2, calls 0 and 1 pass, call 2 refuses, and later calls pass. With -1, nothing is
// refused.
bool refuseAtStep(const std::string&) { return gSwapStep++ != gRefuseAtStep; }

TEST_F(RestructureTest, AFailedSwapPutsTheOldTableBackOrIsFinishedByTheNextOpen) {
  const ColumnDef code("code", "C", 4), notes("notes", "V");
  const std::vector<Row> rows = {{{Item::text("A"), Item::text("memo a")}},
                                 {{Item::text("B"), Item()}, {}, true}};
  tw::schema::swap::setStepHookForTesting(refuseAtStep);
  bool finishedInProcess = false;
  // Refuses step 0, then step 1, and so on, each on a fresh table. The loop ends on the first
  // alter that completes, which means the refused step number has gone past every step the swap
  // takes.
  for (int step = 0; !finishedInProcess; ++step) {
    SCOPED_TRACE("refused at step " + std::to_string(step));
    const std::string name = "FAIL" + std::to_string(step);
    Table t = rewrite(name, {code, notes}, true, rows, {code, notes, ColumnDef("qty", "N", 3)},
                      true);
    errors.clear();
    gSwapStep = 0;
    gRefuseAtStep = step;
    finishedInProcess = t.alter();
    // Reset straight after the alter, so the opens below can never be refused by the hook.
    gRefuseAtStep = -1;
    if (finishedInProcess) break;
    // The refusal reached the application as the host's error, and the table is closed.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, 0);
    EXPECT_FALSE(t.status());
    // When the journal is left behind, the next open finishes the swap and finds the new table.
    // When no journal is left, the old files were put back and only the old definition can open
    // them.
    const bool journal = host::dos::exists(dosDir() + "_TWK_ALT.TWJ");
    EXPECT_FALSE(journal && host::dos::exists(dosDir() + "_TWK_NEW.DBF"));
    // The next open finds the whole old table (refused under the new definition) or, when the
    // renames were all done, finishes the swap and finds the whole new one.
    errors.clear();
    if (journal) {
      EXPECT_TRUE(t.open());
      // Only row A appears: the deleted row B was not copied into the new table, and the added qty
      // column is null.
      EXPECT_EQ(records(t), (std::vector<std::string>{"A|memo a|NULL"}));
    } else {
      EXPECT_FALSE(t.open());
      EXPECT_EQ(codes(), std::vector<int>{915});
      redefine();
      logOnAndOpen();
      Table old = declare(name, {code, notes});
      EXPECT_TRUE(old.open());
      // The old table is whole, and the deleted row B is still present because nothing was copied
      // over it.
      EXPECT_EQ(records(old), (std::vector<std::string>{"A|memo a", "*B|"}));
    }
    EXPECT_FALSE(leftovers());
  }
  tw::schema::swap::setStepHookForTesting(nullptr);
  // After the loop, gSwapStep holds the step count of the alter that completed. More than five
  // steps means the loop refused at least that many distinct points.
  EXPECT_GT(gSwapStep, 5);
}

TEST_F(RestructureTest, AFailedWriteDuringTheCopyLeavesTheOldTableAndIsReported) {
  struct Case {
    const char* what;
    bool pack;
    const char* file;          // the file whose writes fail
    host::dos::IoKind kind;
    int error;                 // the system's errno
    int dosError;              // what the application is told
  } cases[] = {
      {"the disk fills while the copy's records are written", false, "_TWK_NEW.DBF",
       host::dos::IoKind::Write, ENOSPC, host::dos::kErrDiskFull},
      {"the disk fills while the copy's memos are written", false, "_TWK_NEW.DBT",
       host::dos::IoKind::Write, ENOSPC, host::dos::kErrDiskFull},
      {"the disk fills while a pack writes its copy", true, "_TWK_NEW.DBF",
       host::dos::IoKind::Write, ENOSPC, host::dos::kErrDiskFull},
      {"the disk fills while the journal is written", false, "_TWK_ALT.TWT",
       host::dos::IoKind::Write, ENOSPC, host::dos::kErrDiskFull},
      {"the copy cannot be flushed to disk", true, "_TWK_NEW.DBF", host::dos::IoKind::Commit, EIO,
       host::dos::kErrWriteFault},
  };
  const ColumnDef code("code", "C", 6), notes("notes", "V");
  std::vector<Row> rows;
  std::vector<std::string> expected;
  // 300 rows, each with a memo of more than 600 characters and every tenth row deleted, so the
  // copy's writes run well past the first 512 bytes. The expected texts keep the deleted rows with
  // '*', since the old table must survive unchanged.
  for (int i = 1; i <= 300; ++i) {
    const std::string memo = "memo " + std::to_string(i) + std::string(600, 'x');
    rows.push_back({{Item::text("R" + std::to_string(i)), Item::text(memo)}, {}, i % 10 == 0});
    expected.push_back((i % 10 == 0 ? "*R" : "R") + std::to_string(i) + "|" + memo);
  }
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "FULL" + std::to_string(++n);
    const std::vector<ColumnDef> before = {code, notes};
    const std::vector<ColumnDef> after =
        c.pack ? before : std::vector<ColumnDef>{code, notes, ColumnDef("qty", "N", 3)};
    Table t = rewrite(name, before, true, rows, after, true);
    // The table's inode before the failing operation; an unchanged inode afterwards shows the old
    // file was neither renamed nor replaced.
    const ino_t table = inodeOf(file(name + ".DBF"));
    // The case's fields are copied into locals that the hook captures by value, and the hook's own
    // copies are what it compares against.
    const std::string failing = c.file;
    const host::dos::IoKind kind = c.kind;
    const int error = c.error;
    // A write that reaches past the first 512 bytes, so that the copy is under way when it fails.
    host::dos::setIoFaultHook([=](const host::dos::IoRequest& r) {
      // A request hits when its kind matches and its path ends, upper-cased, in the failing name.
      // A write must also reach past byte 512, except for the journal file, where every write
      // hits. Example: 64 bytes at offset 480 end at 544 and fail; 100 bytes at offset 0 pass.
      // Commits match on kind and name alone.
      const bool hit = r.kind == kind && r.path.size() >= failing.size() &&
                       tw::schema::upper(r.path.substr(r.path.size() - failing.size())) == failing &&
                       (kind != host::dos::IoKind::Write || r.offset + r.length > 512 ||
                        failing == "_TWK_ALT.TWT");
      // A nonzero errno returned here makes the request fail with it; 0 lets the request proceed.
      return hit ? error : 0;
    });
    errors.clear();
    const bool done = c.pack ? t.pack() : t.alter();
    // The hook is removed before the checks, so the reopen below does real I/O.
    host::dos::setIoFaultHook(nullptr);
    EXPECT_FALSE(done);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0].code, 0);
    // The errno is reported to the application as a DOS error: ENOSPC becomes kErrDiskFull, and
    // EIO becomes kErrWriteFault.
    EXPECT_EQ(errors[0].osCode, c.dosError);
    EXPECT_EQ(inodeOf(file(name + ".DBF")), table);
    EXPECT_FALSE(leftovers());
    // The old table, whole, opens under its old definition.
    redefine();
    logOnAndOpen();
    Table old = declare(name, before);
    errors.clear();
    ASSERT_TRUE(old.open());
    EXPECT_TRUE(codes().empty());
    EXPECT_EQ(records(old), expected);
  }
}

TEST_F(RestructureTest, OldFilesWithoutAJournalAreNeitherUsedNorErased) {
  const ColumnDef code("code", "C", 4);
  Table t = rewrite("ORPHAN", {code}, true, {{{Item::text("A")}}},
                    {code, ColumnDef("qty", "N", 3)}, true);
  // Puts an unrelated file under the scratch name that alter creates, with no journal beside it.
  std::ofstream(file("_TWK_ALT.DBF"), std::ios::binary) << "someone's old table";
  const ino_t table = inodeOf(file("ORPHAN.DBF"));
  errors.clear();
  EXPECT_FALSE(t.alter());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].code, 0);  // the host's create error
  // The create error names the scratch file that was already present, and that file's contents
  // come through untouched.
  EXPECT_NE(errors[0].fileName.find("_TWK_ALT.DBF"), std::string::npos);
  EXPECT_EQ(inodeOf(file("ORPHAN.DBF")), table);
  EXPECT_EQ(twtest::readWholeFile(file("_TWK_ALT.DBF")), "someone's old table");
  EXPECT_FALSE(host::dos::exists(dosDir() + "_TWK_NEW.DBF"));
}

TEST_F(RestructureTest, NothingIsRenamedWhenThereIsNothingToCopy) {
  struct Case {
    const char* what;
    bool pack;
    bool changeDefinition;
  } cases[] = {
      {"alter of a file that matches only rebuilds the indexes", false, false},
      {"pack of a file that does not match its definition copies nothing", true, true},
  };
  const ColumnDef code("code", "C", 4), qty("qty", "N", 5);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "SAME" + std::to_string(++n);
    Table t = rewrite(name, {code, qty}, true,
                      {{{Item::text("A"), Item::integer(1)}}, {{Item::text("B"), Item()}, {}, true}},
                      {code, c.changeDefinition ? ColumnDef("qty", "N", 6) : qty}, true);
    const ino_t table = inodeOf(file(name + ".DBF"));
    ASSERT_NE(table, 0u);
    // A stray byte at the end of the index file: gone once the index is built again.
    std::ofstream(file(name + ".K01"), std::ios::binary | std::ios::app) << 'x';
    // Both operations report false, because no copy was made.
    EXPECT_FALSE(c.pack ? t.pack() : t.alter());
    EXPECT_EQ(inodeOf(file(name + ".DBF")), table);
    EXPECT_FALSE(leftovers());
    if (!c.pack) {
      // The index files were erased and built again by the open.
      EXPECT_TRUE(t.status());
      EXPECT_EQ(std::filesystem::file_size(file(name + ".K01")) % 1024, 0u);
      // With no copy, the deleted row B is kept, and its blank qty reads as 0.
      EXPECT_EQ(records(t), (std::vector<std::string>{"A|1", "*B|0"}));
    }
  }
}

}  // namespace

namespace {

TEST_F(RestructureTest, PackKeepsLiveRowsMemosAndControlFieldsAndRebuildsEveryIndex) {
  logOnAndOpen();
  Table t = declare("PACKED", {ColumnDef("code", "C", 4), ColumnDef("qty", "N", 5),
                               ColumnDef("notes", "V")});
  tw::Index byQty = t.index(IndexDef::on({"qty"}));
  ASSERT_TRUE(t.open());
  std::vector<Row> rows;
  std::vector<std::string> live;
  for (int i = 1; i <= 10; ++i) {
    // Rows 2, 5 and 9 are deleted, so seven rows are live. Their qty is 11-i, descending, and rows
    // 3, 6 and 9 have the null bit on field 2 (qty).
    const bool deleted = i == 2 || i == 5 || i == 9;
    const std::string memo = "memo " + std::to_string(i) + std::string(i * 100, '.');
    rows.push_back({{Item::text("C" + std::to_string(i)), Item::integer(11 - i), Item::text(memo)},
                    i % 3 == 0 ? std::vector<int>{2} : std::vector<int>{}, deleted});
    if (!deleted)
      live.push_back("C" + std::to_string(i) + "|" + (i % 3 == 0 ? "NULL" : std::to_string(11 - i)) +
                     "|" + memo);
  }
  fill(t, rows);
  // Owner and signature bytes of a control field are copied as they stand.
  host::rdd::WorkArea& a = areaOf(t);
  // Record 4 gets arbitrary values in bytes 0 and 2 of its control field; the pack must carry them
  // over byte for byte.
  a.goTo(4);
  std::string control(a.getField("___TWK").str());
  control[0] = 5, control[2] = 9;
  a.putField("___TWK", Item::text(control));
  a.flush();
  // The memo file's size before the pack; it must shrink once the memos of deleted rows are not
  // copied.
  const auto memoBefore = std::filesystem::file_size(file("PACKED.DBT"));

  EXPECT_TRUE(t.pack());
  EXPECT_TRUE(codes().empty());
  ASSERT_TRUE(t.status());
  EXPECT_EQ(records(t), live);
  EXPECT_FALSE(leftovers());
  EXPECT_LT(std::filesystem::file_size(file("PACKED.DBT")), memoBefore);
  host::rdd::WorkArea& packed = areaOf(t);
  // Only record 2 precedes record 4 among the deleted rows, so record 4 moves to number 3.
  packed.goTo(3);  // the old record 4
  EXPECT_EQ(packed.getField("___TWK").str(), control);
  // Both indexes hold exactly the live records, in key order.
  for (tw::Index index : {t.primaryKey(), byQty}) {
    index.establish();
    std::vector<uint32_t> order;
    // Walking each index from top to end must visit exactly the seven live records.
    for (packed.goTop(); !packed.eof(); packed.skip(1)) order.push_back(packed.recNo());
    EXPECT_EQ(order.size(), live.size());
    // Old row 7 (code C7, qty 11-7=4) sits behind deleted rows 2 and 5, so it becomes record 5.
    // The same key under either index must find it there.
    EXPECT_EQ(index.where(Item::arrayOf({index.alias() == "PRIMARY" ? Item::text("C7")
                                                                    : Item::integer(4)})),
              5u);
  }
}

TEST_F(RestructureTest, GrabDefinesTheColumnsOfAFile) {
  logOnAndOpen();
  // One field of the structure array that createTable takes: name, type, length and decimals.
  auto row = [](const char* name, const char* type, int len, int dec) {
    return Item::arrayOf({Item::text(name), Item::text(type), Item::integer(len), Item::integer(dec)});
  };
  struct Case {
    const char* what;
    std::vector<Item> fields;
    bool transact;
    // A memo field M is expected as column type V with width 0 and decimals 0. The ___TWK control
    // field is not listed as a column; it turns transactions on instead.
    std::vector<std::string> columns;  // name type width decimals
  } cases[] = {
      {"every field type and a control field",
       {row("CODE", "C", 6, 0), row("PRICE", "N", 10, 2), row("SINCE", "D", 8, 0),
        row("ACTIVE", "L", 1, 0), row("NOTES", "M", 10, 0), row("___TWK", "C", 5, 0)},
       true,
       {"CODE C 6 0", "PRICE N 10 2", "SINCE D 8 0", "ACTIVE L 1 0", "NOTES V 0 0"}},
      {"a plain file", {row("NAME", "C", 20, 0), row("QTY", "N", 5, 0)}, false,
       {"NAME C 20 0", "QTY N 5 0"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "GRAB" + std::to_string(++n);
    Item structure = Item::array(0);
    for (const Item& f : c.fields) structure.append(f);
    ASSERT_TRUE(host::rdd::createTable(dosDir() + name + ".DBF", structure));
    // The declared transaction flag is the opposite of the file's, so that the check below shows
    // grab takes the flag from the file.
    Table t = Table::declare(name, "", "", !c.transact);
    // The selected work area is remembered here; grab must leave it selected and close its own
    // __GRB__ area.
    const int selected = host::rdd::currentArea();
    t.grab();
    EXPECT_TRUE(codes().empty());
    EXPECT_EQ(t.transact(), c.transact);
    std::vector<std::string> columns;
    for (int i = 1; i <= t.numCols(); ++i) {
      // Columns are read back one by one from the ACOLUMNS array, whose index starts at 1.
      tw::Column col(host::classkit::send(t.object(), "ACOLUMNS").get(static_cast<size_t>(i)));
      columns.push_back(col.name() + " " + col.type() + " " + std::to_string(col.width()) + " " +
                        std::to_string(col.decimals()));
    }
    EXPECT_EQ(columns, c.columns);
    EXPECT_EQ(host::rdd::aliasArea("__GRB__"), 0);
    EXPECT_EQ(host::rdd::currentArea(), selected);
    // A table that has columns is not grabbed again.
    t.grab();
    EXPECT_EQ(codes(), std::vector<int>{947});
    EXPECT_EQ(errors.back().fileName, name);
    EXPECT_EQ(t.numCols(), static_cast<int>(c.columns.size()));
    errors.clear();
  }
}

TEST_F(RestructureTest, GrabReproducesTheColumnsOfTheReferenceTables) {
  logOnAndOpen();
  for (const std::string name : {"FIXT", "FIXM", "FIXB"}) {
    SCOPED_TRACE(name);
    std::vector<std::string> files = {name + ".dbf"};
    // FIXB has no memo file, so only its .dbf is copied.
    if (name != "FIXB") files.push_back(name + ".dbt");
    twtest::copyReference(files, dir_);
    // The columns the reference describes: "FIELD n NAME TYPE WIDTH DECIMALS" lines.
    std::vector<std::string> expected;
    std::istringstream description(twtest::readWholeFile(twtest::referencePath(name + ".txt")));
    // Reads up to the "RECORDS" line. Lines that are not six words starting with FIELD are
    // skipped, and a memo type M is expected as "V 0 0".
    for (std::string line; std::getline(description, line) && line != "RECORDS";) {
      std::istringstream words(line);
      std::string field, n, column, type, width, decimals;
      if (!(words >> field >> n >> column >> type >> width >> decimals) || field != "FIELD")
        continue;
      expected.push_back(column + " " + (type == "M" ? "V 0 0" : type + " " + width + " " + decimals));
    }
    ASSERT_FALSE(expected.empty());
    Table t = Table::declare(name);
    t.grab();
    EXPECT_FALSE(t.transact());
    std::vector<std::string> columns;
    for (int i = 1; i <= t.numCols(); ++i) {
      tw::Column col(host::classkit::send(t.object(), "ACOLUMNS").get(static_cast<size_t>(i)));
      columns.push_back(col.name() + " " + col.type() + " " + std::to_string(col.width()) + " " +
                        std::to_string(col.decimals()));
    }
    EXPECT_EQ(columns, expected);
    // The grabbed definition opens the file as it is.
    t.index(IndexDef::on({tw::Column(host::classkit::send(t.object(), "ACOLUMNS").get(1)).name()})
                .asPrimary());
    EXPECT_TRUE(t.open());
    EXPECT_TRUE(t.testStruct());
    EXPECT_TRUE(codes().empty());
    t.close();
  }
}

TEST_F(RestructureTest, ExclusiveModeNeedsALoggedOnUserAndNoTransaction) {
  // The exclusive-mode natives report success as a logical. The sequence checks each refusal:
  // nobody logged on, not yet exclusive, and already exclusive.
  auto goExcl = [] { return host::callNative("_TWGOEXCL").asLogical(); };
  auto goNorm = [] { return host::callNative("_TWGONORM").asLogical(); };
  EXPECT_FALSE(goExcl());  // nobody logged on
  logOnAndOpen();
  EXPECT_FALSE(goNorm());  // not exclusive
  EXPECT_TRUE(goExcl());
  EXPECT_FALSE(goExcl());  // exclusive already
  EXPECT_TRUE(goNorm());
  // Back to normal: the user's row is locked again and the process flag is free.
  EXPECT_TRUE(tw::users::area()->recordLocked(static_cast<uint32_t>(db.id())));
  EXPECT_TRUE(goExcl());
  EXPECT_TRUE(goNorm());
  // A user's transaction in progress (its row's flag) refuses the mode.
  tw::users::writeInTransaction(static_cast<uint32_t>(db.id()), true);
  EXPECT_FALSE(goExcl());
  EXPECT_FALSE(goNorm());
  tw::users::writeInTransaction(static_cast<uint32_t>(db.id()), false);
  EXPECT_TRUE(goExcl());
  EXPECT_TRUE(goNorm());
}

TEST_F(RestructureTest, AlterIsRefusedWhileAnotherUserIsLoggedOn) {
  addUser("bob", "pw");
  logOnAndOpen();
  Table t = declare("SHARED", {ColumnDef("code", "C", 4)});
  ASSERT_TRUE(t.open());
  fill(t, {{{Item::text("A")}}});
  t.close();
  const ino_t table = inodeOf(file("SHARED.DBF"));
  {
    // The background child resets the session, closes every area, defines again and logs on as
    // bob, reporting 'y' on success. Bob stays logged on until the child's object goes out of
    // scope at the end of the block.
    twtest::BackgroundChild bob([&] {
      tw::session::resetForTesting();
      host::rdd::closeAll();
      redefine();
      return db.logOn("bob", "pw") ? 'y' : 'n';
    });
    ASSERT_EQ(bob.ready(), 'y');
    redefine();
    logOnAndOpen();
    Table changed = declare("SHARED", {ColumnDef("code", "C", 4), ColumnDef("qty", "N", 3)});
    // While bob is logged on, both alter and pack are refused: the table file keeps its inode and
    // no scratch files are left.
    EXPECT_FALSE(changed.alter());
    EXPECT_FALSE(changed.pack());
    EXPECT_EQ(inodeOf(file("SHARED.DBF")), table);
    EXPECT_FALSE(leftovers());
    // Exclusive mode was not taken: the user's row lock is still held.
    EXPECT_TRUE(tw::users::area()->recordLocked(static_cast<uint32_t>(db.id())));
  }
  // Bob gone, the alter goes through.
  redefine();
  logOnAndOpen();
  Table changed = declare("SHARED", {ColumnDef("code", "C", 4), ColumnDef("qty", "N", 3)});
  // Once bob is gone, the same alter goes through, and the added qty column is null in the copied
  // row.
  EXPECT_TRUE(changed.alter());
  EXPECT_EQ(records(changed), std::vector<std::string>{"A|NULL"});
}

}  // namespace
