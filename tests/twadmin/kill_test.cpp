// A process killed (SIGKILL) while it alters or packs a table: at random moments, and before
// each file change of the swap that puts the copy in place.  Afterwards the table opens whole,
// with either every old row or every new one, and twadmin check finds nothing wrong; the
// recovery is made either by the next open or by twadmin repair.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "schema/table_swap.h"
#include "tests/schema/schema_fixture.h"
#include "tools/twadmin/admin.h"

namespace {

namespace fs = std::filesystem;
using host::Item;
using schematest::SchemaTest;
using tw::ColumnDef;
using tw::IndexDef;
using tw::Table;

constexpr int kRows = 400;
constexpr int kRandomKills = 8;  // per operation; TW_KILL_SEEDS sets another count for a longer run
constexpr int kMaxSwapSteps = 16;

enum class Op { Alter, Pack };

int gKillAtStep = -1;  // the swap step at which the child kills itself, -1 for none
int gStep = 0;

bool killAtStep(const std::string&) {
  if (gStep++ == gKillAtStep) ::raise(SIGKILL);
  return true;
}

class KillTest : public SchemaTest {
 protected:
  std::vector<ColumnDef> oldColumns() const {
    return {ColumnDef("code", "C", 6), ColumnDef("qty", "N", 6), ColumnDef("notes", "V")};
  }
  std::vector<ColumnDef> newColumns() const {
    return {ColumnDef("code", "C", 6), ColumnDef("qty", "N", 8, 1), ColumnDef("notes", "V"),
            ColumnDef("extra", "C", 5)};
  }
  Table declare(const std::vector<ColumnDef>& columns) {
    Table t = Table::declare("killed");
    for (const ColumnDef& c : columns) t.column(c);
    t.index(IndexDef::on({"code"}).asPrimary());
    t.index(IndexDef::on({"qty"}));
    return t;
  }
  std::vector<std::string> indexes() const { return {file("KILLED.K01"), file("KILLED.K02")}; }

  // The table in its old form with every tenth row deleted and a memo on every third; its files
  // are kept aside so that each run starts from them.  Fills the rows each outcome must show.
  void prepare() {
    logOnAndOpen();
    Table t = declare(oldColumns());
    ASSERT_TRUE(t.open());
    host::rdd::WorkArea& a = areaOf(t);
    for (int i = 1; i <= kRows; ++i) {
      ASSERT_TRUE(a.append());
      const std::string code = "C" + std::to_string(i);
      const std::string memo = i % 3 == 0 ? "memo of row " + std::to_string(i) : "";
      a.putField(1, Item::text(code));
      a.putField(2, Item::integer(i * 7 % 1000));
      a.putField(3, Item::text(memo));
      if (i % 10 == 0) a.deleteRecord();
      const std::string row = code + "|" + std::to_string(i * 7 % 1000) + "|" + memo;
      oldRows_.push_back((i % 10 == 0 ? "*" : "") + row);
      if (i % 10 == 0) continue;
      packedRows_.push_back(row);
      alteredRows_.push_back(code + "|" + std::to_string(i * 7 % 1000) + ".0|" + memo + "|NULL");
    }
    a.flush();
    t.close();
    tw::session::resetForTesting();
    host::rdd::closeAll();
    fs::create_directory(file("pristine"));
    for (const char* f : {"KILLED.DBF", "KILLED.DBT", "KILLED.K01", "KILLED.K02"})
      fs::copy_file(file(f), file(std::string("pristine/") + f));
  }

  void restore() {
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.is_regular_file() && e.path().filename().string().rfind("_TWK", 0) == 0)
        fs::remove(e.path());
    for (const char* f : {"KILLED.DBF", "KILLED.DBT", "KILLED.K01", "KILLED.K02"})
      fs::copy_file(file(std::string("pristine/") + f), file(f),
                    fs::copy_options::overwrite_existing);
  }

  // Runs the operation in a child.  With delay set, the parent kills the child that long after
  // it says it starts; with killAtStep set, the child kills itself before that swap step.
  // Answers how long the child ran from its start signal, in microseconds (negative when it
  // was killed).
  long runChild(Op op, std::optional<long> delayMicros, int killStep) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      redefine();
      if (!db.logOn("ann", "pw")) ::_exit(2);
      db.open();
      Table t = declare(op == Op::Alter ? newColumns() : oldColumns());
      gKillAtStep = killStep;
      gStep = 0;
      tw::schema::swap::setStepHookForTesting(killAtStep);
      const char go = 'g';
      (void)!::write(fds[1], &go, 1);
      const bool done = op == Op::Alter ? t.alter() : t.pack();
      ::_exit(done && errors.empty() ? 0 : 3);
    }
    ::close(fds[1]);
    pollfd p{fds[0], POLLIN, 0};
    char c = 0;
    const bool started = ::poll(&p, 1, 20000) == 1 && ::read(fds[0], &c, 1) == 1;
    const auto start = std::chrono::steady_clock::now();
    if (started && delayMicros) {
      ::usleep(static_cast<useconds_t>(*delayMicros));
      ::kill(pid, SIGKILL);
    }
    int status = 0;
    for (int waited = 0; ::waitpid(pid, &status, WNOHANG) == 0; ++waited) {
      if (waited > 20000) ::kill(pid, SIGKILL);  // 20 s: a child that hangs is a failure
      ::usleep(1000);
    }
    ::close(fds[0]);
    EXPECT_TRUE(started);
    EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
        << "child status " << status;
    const long ran = std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::steady_clock::now() - start)
                         .count();
    return WIFSIGNALED(status) ? -ran : ran;
  }

  // After the child: the table opens whole with its old or its new rows, and check agrees.
  void verify(Op op, bool throughRepair) {
    if (throughRepair) {
      twadmin::RepairOptions options;
      options.backup = false;
      twadmin::RepairResult r = twadmin::repairFiles(file("KILLED.DBF"), indexes(), options);
      EXPECT_TRUE(r.refusal.empty()) << r.refusal;
    }
    redefine();
    logOnAndOpen();
    errors.clear();
    Table t = declare(oldColumns());
    bool isNew = false;
    if (!t.open()) {
      // A file of the new layout is refused under the old definition (915).
      ASSERT_EQ(codes(), std::vector<int>{915});
      ASSERT_EQ(op, Op::Alter);
      redefine();
      logOnAndOpen();
      errors.clear();
      t = declare(newColumns());
      ASSERT_TRUE(t.open());
      isNew = true;
    }
    EXPECT_TRUE(codes().empty());
    const std::vector<std::string> rows = schematest::recordTexts(areaOf(t));
    if (op == Op::Pack && rows.size() == packedRows_.size()) isNew = true;
    EXPECT_EQ(rows, isNew ? (op == Op::Alter ? alteredRows_ : packedRows_) : oldRows_);
    t.close();
    // The open built whatever index the recovery erased.
    twadmin::CheckResult check = twadmin::checkFiles(file("KILLED.DBF"), indexes());
    EXPECT_TRUE(check.problems.empty()) << check.problems.front();
    EXPECT_FALSE(tw::schema::swap::unfinished(dosDir()));
    tw::session::resetForTesting();
    host::rdd::closeAll();
  }

  std::vector<std::string> oldRows_, packedRows_, alteredRows_;
};

TEST_F(KillTest, AKilledAlterOrPackLeavesTheWholeOldOrTheWholeNewTable) {
  prepare();
  const char* env = std::getenv("TW_KILL_SEEDS");
  const int randomKills = env ? std::max(1, std::atoi(env)) : kRandomKills;
  std::mt19937 random(20261213);
  for (Op op : {Op::Alter, Op::Pack}) {
    SCOPED_TRACE(op == Op::Alter ? "alter" : "pack");
    restore();
    const long full = runChild(op, std::nullopt, -1);  // how long an uninterrupted run takes
    verify(op, false);
    for (int k = 0; k < randomKills; ++k) {
      const long delay = std::uniform_int_distribution<long>(0, full + full / 5)(random);
      SCOPED_TRACE("killed after " + std::to_string(delay) + " us of " + std::to_string(full));
      restore();
      runChild(op, delay, -1);
      verify(op, k % 2 == 1);
    }
    bool killed = true;
    for (int step = 0; killed && step < kMaxSwapSteps; ++step) {
      SCOPED_TRACE("killed before swap step " + std::to_string(step));
      restore();
      killed = runChild(op, std::nullopt, step) < 0;  // past the last step the child ends itself
      verify(op, step % 2 == 1);
    }
    EXPECT_FALSE(killed) << "more swap steps than " << kMaxSwapSteps;
  }
}

}  // namespace
