// The swap that puts a table's new copy in place: a stop before any change of a file (a crash
// there) leaves a directory that recovery turns into the whole old table or the whole new one;
// a failed swap taken back in process leaves the old table; an unreadable journal and a
// journal that another recoverer holds are left alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "host/dos/dos.h"
#include "schema/table_swap.h"

namespace {

namespace fs = std::filesystem;
namespace swap = tw::schema::swap;
using Outcome = swap::Recovery::Outcome;

int gStopAt = -1;  // the step (counted from 0) at which the hook stops, -1 for none
int gSteps = 0;    // steps seen

bool stopAtStep(const std::string&) { return gSteps++ != gStopAt; }

class TableSwapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int serial = 0;
    dir_ = (fs::temp_directory_path() /
            ("twswap-" + std::to_string(::getpid()) + "-" + std::to_string(++serial)))
               .string();
    fs::remove_all(dir_);
    ASSERT_TRUE(fs::create_directory(dir_));
  }
  void TearDown() override {
    swap::setStepHookForTesting(nullptr);
    fs::remove_all(dir_);
  }

  void put(const std::string& name, const std::string& text) {
    std::ofstream(dir_ + "/" + name, std::ios::binary | std::ios::trunc) << text;
  }
  // The directory's files and their contents.
  std::map<std::string, std::string> listing() {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) {
      std::ifstream in(e.path(), std::ios::binary);
      out[e.path().filename().string()] =
          std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return out;
  }

  // The old table, its memo and an index, and the new copy beside them.
  swap::SwapFiles prepare(bool oldMemo, bool newMemo) {
    for (const auto& e : fs::directory_iterator(dir_)) fs::remove(e.path());
    put("PARTS.DBF", "old table");
    if (oldMemo) put("PARTS.DBT", "old memo");
    put("PARTS.K01", "old index");
    put("_TWK_NEW.DBF", "new table");
    if (newMemo) put("_TWK_NEW.DBT", "new memo");
    swap::SwapFiles f;
    f.dir = dir_ + "/";
    f.table = "PARTS.DBF";
    f.memo = "PARTS.DBT";
    f.newHasMemo = newMemo;
    f.staleFiles = {"PARTS.K01"};
    return f;
  }

  std::map<std::string, std::string> whole(bool isNew, bool memo) {
    std::map<std::string, std::string> m = {{"PARTS.DBF", isNew ? "new table" : "old table"}};
    if (memo) m["PARTS.DBT"] = isNew ? "new memo" : "old memo";
    if (!isNew) m["PARTS.K01"] = "old index";
    return m;
  }

  std::string dir_;
};

TEST_F(TableSwapTest, AStopAtAnyStepIsRecoveredToTheWholeOldOrTheWholeNewTable) {
  struct Memos {
    bool before, after;
  } memos[] = {{true, true}, {true, false}, {false, true}, {false, false}};
  for (const Memos& m : memos) {
    // Count the steps of an uninterrupted swap first.
    swap::SwapFiles f = prepare(m.before, m.after);
    gSteps = 0;
    gStopAt = -1;
    swap::setStepHookForTesting(stopAtStep);
    swap::Failure failure;
    ASSERT_TRUE(swap::commit(f, &failure) && swap::finish(f, &failure)) << failure.what;
    const int steps = gSteps;
    EXPECT_EQ(listing(), whole(true, m.after));
    for (int stop = 0; stop <= steps; ++stop) {
      SCOPED_TRACE("memo before " + std::to_string(m.before) + ", after " +
                   std::to_string(m.after) + ", stopped at step " + std::to_string(stop));
      f = prepare(m.before, m.after);
      gSteps = 0;
      gStopAt = stop;
      const bool committed = swap::commit(f, &failure);
      const bool finished = committed && swap::finish(f, &failure);
      EXPECT_EQ(finished, stop == steps);
      swap::setStepHookForTesting(nullptr);
      EXPECT_TRUE(swap::unfinished(f.dir) || finished);
      swap::Recovery r = swap::recover(f.dir, ".DBT");
      EXPECT_NE(r.outcome, Outcome::Failed) << r.failure.what;
      EXPECT_FALSE(swap::unfinished(f.dir));
      // The journal, once on disk, decides: after it the new table, before it the old one.
      const bool journalWritten = committed || stop > 2;
      EXPECT_EQ(listing(), whole(journalWritten, journalWritten ? m.after : m.before));
      swap::setStepHookForTesting(stopAtStep);
    }
  }
}

TEST_F(TableSwapTest, AFailedSwapTakenBackLeavesTheOldTable) {
  swap::SwapFiles f = prepare(true, true);
  gSteps = 0;
  gStopAt = -1;
  swap::setStepHookForTesting(stopAtStep);
  swap::Failure failure;
  ASSERT_TRUE(swap::commit(f, &failure));
  const int afterCommit = gSteps;
  ASSERT_TRUE(swap::finish(f, &failure));
  const int steps = gSteps;
  for (int stop = afterCommit; stop < steps; ++stop) {
    SCOPED_TRACE("stopped at step " + std::to_string(stop));
    f = prepare(true, true);
    gSteps = 0;
    gStopAt = -1;
    ASSERT_TRUE(swap::commit(f, &failure));
    gStopAt = stop;
    if (swap::finish(f, &failure)) continue;
    gStopAt = -1;
    // Taken back once nothing is erased yet; after that the swap can only be finished.
    if (swap::undo(f, &failure)) {
      EXPECT_EQ(listing(), whole(false, true));
    } else {
      EXPECT_EQ(swap::recover(f.dir, ".DBT").outcome, Outcome::Finished);
      EXPECT_EQ(listing(), whole(true, true));
    }
  }
}

TEST_F(TableSwapTest, AJournalThatCannotBeUsedIsLeftAlone) {
  swap::SwapFiles f = prepare(true, true);
  put(std::string(swap::kJournalFile), "TARNWICK TABLE SWAP 1\nTABLE PARTS.DBF\n");  // cut short
  auto before = listing();
  swap::Recovery r = swap::recover(f.dir, ".DBT");
  EXPECT_EQ(r.outcome, Outcome::Failed);
  EXPECT_NE(r.failure.what.find("unreadable"), std::string::npos);
  EXPECT_EQ(listing(), before);
  // A journal that names a file elsewhere is not followed either.
  put(std::string(swap::kJournalFile),
      "TARNWICK TABLE SWAP 1\nTABLE ../PARTS.DBF\nMEMO PARTS.DBT\nNEWMEMO 1\nEND\n");
  EXPECT_EQ(swap::recover(f.dir, ".DBT").outcome, Outcome::Failed);
  // A journal that another recoverer holds: busy, nothing touched.
  fs::remove(dir_ + "/" + std::string(swap::kJournalFile));
  ASSERT_TRUE(swap::commit(f, nullptr));
  before = listing();
  const int held = host::dos::open(f.path(swap::kJournalFile),
                                   host::dos::kAccessRead | host::dos::kShareDenyNone);
  ASSERT_GE(held, 0);
  EXPECT_EQ(swap::recover(f.dir, ".DBT").outcome, Outcome::Busy);
  EXPECT_EQ(listing(), before);
  host::dos::close(held);
  EXPECT_EQ(swap::recover(f.dir, ".DBT").outcome, Outcome::Finished);
  EXPECT_EQ(listing(), whole(true, true));
}

}  // namespace
