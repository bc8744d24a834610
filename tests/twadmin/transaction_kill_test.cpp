// A process killed (SIGKILL) in the middle of a transaction over a parent/child/grandchild
// schema with cascading rules: inside a write (after its log row, after its table write), between
// the cascades of a rule, during the commit (before and after its commit mark), during a rollback
// and during the recovery itself.  The child kills itself just before a chosen file write, found
// through the DOS layer's I/O hook, so every point is exact and needs no timing.  The next open
// by the same user must leave every table exactly as it was before the transaction (or, once the
// commit mark is on disk, exactly as the commit left it), clear the user's in-transaction flag,
// leave no record stamped with an owner, and pass twadmin's check of the tables and indexes.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "host/dos/dos.h"
#include "native/context/context_engine.h"
#include "native/log/array_serialiser.h"
#include "schema/context_facade.h"
#include "session/log_module.h"
#include "tests/schema/schema_fixture.h"
#include "tests/support/child_process.h"
#include "tools/twadmin/admin.h"

namespace {

namespace fs = std::filesystem;
using host::Item;
using tw::Context;
using tw::IndexDef;
using tw::Rule;
using tw::Table;

constexpr int kCustomers = 4;      // customers 1 ... 4
constexpr int kInvoicesEach = 3;   // invoices c*100+1 ... c*100+3 of customer c
constexpr int kLinesEach = 2;      // lines i*10+1, i*10+2 of invoice i
constexpr int kChildSeconds = 30;  // bound of one child's life
constexpr int kRandomKills = 16;   // seeded kills at any write of any phase, in any mode

// Where the child arms its kill.
enum class Phase { Work, Commit, Rollback, Recovery };
const char* phaseName(Phase p) {
  switch (p) {
    case Phase::Work:
      return "work";
    case Phase::Commit:
      return "commit";
    case Phase::Rollback:
      return "rollback";
    case Phase::Recovery:
      return "recovery";
  }
  return "?";
}

// The kill armed in a child: before the n-th write (counted from arming) to a file whose name
// (upper case, no folder) starts with `prefix` ("" for any file).
struct KillPoint {
  std::string prefix;
  int n = 0;  // 0: count only, never kill
};

KillPoint gKill;
bool gArmed = false;
int gWrites = 0;

std::string upperName(std::string_view path) {
  std::string name(path.substr(path.find_last_of("/\\") + 1));
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

int killHook(const host::dos::IoRequest& r) {
  if (!gArmed || r.kind != host::dos::IoKind::Write) return 0;
  if (upperName(r.path).rfind(gKill.prefix, 0) != 0) return 0;
  if (++gWrites == gKill.n) ::raise(SIGKILL);
  return 0;
}

void arm() {
  gWrites = 0;
  gArmed = true;
}

class TransactionKillTest : public schematest::SchemaTest {
 protected:
  // Several users (tables shared, every write straight to the file) or one (tables exclusive,
  // records held in the driver's cache); alwaysCommit on or off.
  struct Mode {
    bool always = true;
    bool multiUser = true;
    bool operator<(const Mode& o) const {
      return std::tie(always, multiUser) < std::tie(o.always, o.multiUser);
    }
    std::string name() const {
      return std::string(always ? ", alwaysCommit on" : ", alwaysCommit off") +
             (multiUser ? ", several users" : ", one user");
    }
  };
  std::string config() const override {
    return "MULTIUSER=" + std::string(mode_.multiUser ? "YES" : "NO") +
           "\r\nTIMEOUT=1\r\nALWAYSCOMMIT=" + std::string(mode_.always ? "YES" : "NO") + "\r\n";
  }
  void setMode(const Mode& mode) {
    mode_ = mode;
    std::ofstream(dir_ + "/tarnwick.cfg", std::ios::binary | std::ios::trunc) << config();
  }
  void setAlwaysCommit(bool on) { setMode({on, true}); }

  // cust: code N 4 (primary key), name C 8, bal N 8 (index BYBAL).  inv: id N 6 (primary key),
  // ccode N 4 -> cust, amt N 6.  line: id N 6 (primary key), invid N 6 -> inv, qty N 4.  Both
  // rules cascade on update and on delete.
  struct Shop {
    Table cust{Item()}, inv{Item()}, line{Item()};
    std::vector<Table> all() const { return {cust, inv, line}; }
  };
  static Shop declareShop() {
    Shop s;
    s.cust = Table::declare("cust");
    s.cust.column("code", "N", 4);
    s.cust.column("name", "C", 8);
    s.cust.column("bal", "N", 8);
    s.cust.index(IndexDef::on({"code"}).asPrimary());
    s.cust.index(IndexDef::on({"bal"}).named("bybal"));
    s.inv = Table::declare("inv");
    s.inv.column("id", "N", 6);
    s.inv.column("ccode", "N", 4);
    s.inv.column("amt", "N", 6);
    s.inv.index(IndexDef::on({"id"}).asPrimary());
    Rule::declare(s.cust, {"ccode"}, s.inv, "CASCADE", "CASCADE",
                  s.inv.index(IndexDef::on({"ccode"})));
    s.line = Table::declare("line");
    s.line.column("id", "N", 6);
    s.line.column("invid", "N", 6);
    s.line.column("qty", "N", 4);
    s.line.index(IndexDef::on({"id"}).asPrimary());
    Rule::declare(s.inv, {"invid"}, s.line, "CASCADE", "CASCADE",
                  s.line.index(IndexDef::on({"invid"})));
    return s;
  }
  static bool openShop(Shop& s) { return s.cust.open() && s.inv.open() && s.line.open(); }

  // The data before the transaction, written with contexts; then the files are kept aside.
  void prepare() {
    Shop s = declareShop();
    logOnAndOpen();
    ASSERT_TRUE(openShop(s));
    Context c = Context::open(s.cust), i = Context::open(s.inv), l = Context::open(s.line);
    for (int cu = 1; cu <= kCustomers; ++cu) {
      ASSERT_TRUE(add(c, {{"code", cu}, {"bal", 1000 * cu}}, "C" + std::to_string(cu)));
      for (int k = 1; k <= kInvoicesEach; ++k) {
        const int id = cu * 100 + k;
        ASSERT_TRUE(add(i, {{"id", id}, {"ccode", cu}, {"amt", id % 97}}));
        for (int m = 1; m <= kLinesEach; ++m)
          ASSERT_TRUE(add(l, {{"id", id * 10 + m}, {"invid", id}, {"qty", m}}));
      }
    }
    c.destroy();
    i.destroy();
    l.destroy();
    db.close();
    db.logOff();
    tw::session::resetForTesting();
    host::rdd::closeAll();
    fs::create_directory(file("pristine"));
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.is_regular_file())
        fs::copy_file(e.path(), file("pristine/" + e.path().filename().string()));
  }

  // Every file back as prepare() left it; files made since (logs) removed.
  void restore() {
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.is_regular_file()) fs::remove(e.path());
    for (const auto& e : fs::directory_iterator(file("pristine")))
      fs::copy_file(e.path(), file(e.path().filename().string()));
  }

  static bool add(Context& c, const std::vector<std::pair<std::string, int>>& values,
                  const std::string& name = "") {
    c.newrec();
    for (const auto& [column, v] : values) c.assign(column, Item::integer(v));
    if (!name.empty()) c.assign("name", Item::text(name));
    return c.add();
  }
  // The record of that key loaded and locked in c.
  static bool lockKey(Context& c, int key) {
    return c.seek(Item::arrayOf({Item::integer(key)})) && c.lockAndLoad();
  }

  // The transaction: a rewrite, inserts into all three tables, a delete that cascades to three
  // invoices and their six lines, a key change that cascades to three invoices, a rewrite of a
  // line and a delete that cascades to two lines.
  static bool work(Shop& s) {
    Context c = Context::open(s.cust), i = Context::open(s.inv), l = Context::open(s.line);
    bool ok = lockKey(c, 1);
    if (ok) c.assign("bal", Item::integer(c.value("bal").asInt() + 100));
    ok = ok && c.put();
    ok = ok && add(c, {{"code", 9}, {"bal", 5}}, "NEW") &&
         add(i, {{"id", 901}, {"ccode", 9}, {"amt", 1}}) &&
         add(l, {{"id", 9011}, {"invid", 901}, {"qty", 7}});
    ok = ok && lockKey(c, 2) && c.del();
    if ((ok = ok && lockKey(c, 3))) c.assign("code", Item::integer(33));
    ok = ok && c.put();
    if ((ok = ok && lockKey(l, 1012))) l.assign("qty", Item::integer(99));
    ok = ok && l.put();
    ok = ok && lockKey(i, 402) && i.del();
    return ok;
  }

  // Exit codes of a child that was not killed.
  enum : int { kDone = 0, kSetupFailed = 10, kWorkFailed = 11, kEndFailed = 12 };

  // In a forked child: logs on (recovering what an earlier child left), runs the transaction
  // and ends it by commit or rollback, with the kill armed at `phase`.  Writes the number of
  // matching writes it saw after arming to standard output when it is not killed.
  int child(Phase phase, bool commit, const KillPoint& kill) {
    redefine();
    Shop s = declareShop();
    gKill = kill;
    host::dos::setIoFaultHook(killHook);
    if (!db.logOn(user_, "pw")) return kSetupFailed;
    if (phase == Phase::Recovery) arm();
    db.open();
    if (phase == Phase::Recovery) {
      std::printf("%d\n", gWrites);
      return db.isOpen() ? kDone : kSetupFailed;
    }
    if (!db.isOpen() || !openShop(s)) return kSetupFailed;
    db.begin();
    if (phase == Phase::Work) arm();
    if (!work(s)) return kWorkFailed;
    const int workWrites = gWrites;
    gArmed = false;  // a kill armed for the work ends with it
    if (phase == Phase::Commit || phase == Phase::Rollback) arm();
    if (commit) {
      if (!db.commit()) return kEndFailed;
    } else {
      db.rollback();
      if (db.inProcess()) return kEndFailed;
    }
    std::printf("%d\n", phase == Phase::Work ? workWrites : gWrites);
    return kDone;
  }

  struct Run {
    bool killed = false;
    int writes = -1;  // matching writes seen by a child that ended by itself
  };
  Run runChild(Phase phase, bool commit, const KillPoint& kill) {
    const std::string capture = file("capture");
    fs::create_directories(capture);
    const auto start = std::chrono::steady_clock::now();
    twtest::ChildResult r =
        twtest::runInChild([&] { return child(phase, commit, kill); }, kChildSeconds, capture);
    Run run;
    if (!r.exited) {
      // Killed: by itself, unless it outlived its bound (then runInChild killed a hung child).
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(kChildSeconds))
          << "the child hung";
      run.killed = true;
      return run;
    }
    EXPECT_EQ(r.code, kDone) << r.err;
    run.writes = std::atoi(r.out.c_str());
    return run;
  }

  // Live records of a table: record number -> text.
  using Rows = std::map<uint32_t, std::string>;
  static Rows liveRows(host::rdd::WorkArea& a) {
    Rows out;
    for (uint32_t r = 1; r <= a.lastRec(); ++r) {
      a.goTo(r);
      if (!a.deleted()) out[r] = schematest::recordText(a);
    }
    return out;
  }

  // The tables' live rows as this process finds them after logging on and opening (which
  // recovers what a killed child left).  Also checks that the open ended cleanly: no error, the
  // user out of any transaction, no record stamped with an owner.
  // `afterOpen` runs once the database is open, before anything is read.
  std::vector<Rows> openAndRead(const std::function<void()>& afterOpen = {}) {
    redefine();
    errors.clear();
    Shop s = declareShop();
    EXPECT_TRUE(db.logOn(user_, "pw"));
    db.open();
    EXPECT_TRUE(db.isOpen());
    if (!db.isOpen()) return {};
    if (afterOpen) afterOpen();
    EXPECT_TRUE(codes().empty()) << "error " << codes().front();
    EXPECT_TRUE(openShop(s));
    EXPECT_FALSE(tw::users::inTransaction(static_cast<uint32_t>(db.id())));
    std::vector<Rows> out;
    for (const Table& t : s.all()) {
      host::rdd::WorkArea& a = areaOf(t);
      out.push_back(liveRows(a));
      for (uint32_t r = 1; r <= a.lastRec(); ++r) {
        a.goTo(r);
        EXPECT_EQ(tw::keys::ownerCode(a.getField(a.fieldCount()).str()), 0)
            << t.filename() << " record " << r << " still stamped";
      }
    }
    tw::context::forgetCurrentContext();
    db.close();
    db.logOff();
    tw::session::resetForTesting();
    host::rdd::closeAll();
    return out;
  }

  // twadmin's check of every table with its indexes.
  void checkFiles() {
    for (const char* name : {"CUST", "INV", "LINE"}) {
      std::vector<std::string> indexes;
      for (const auto& e : fs::directory_iterator(dir_)) {
        const std::string f = upperName(e.path().string());
        if (f.rfind(std::string(name) + ".", 0) == 0 && f != std::string(name) + ".DBF" &&
            f != std::string(name) + ".DBT")
          indexes.push_back(e.path().string());
      }
      EXPECT_FALSE(indexes.empty()) << name;
      twadmin::CheckResult check = twadmin::checkFiles(file(std::string(name) + ".DBF"), indexes);
      EXPECT_TRUE(check.problems.empty()) << name << ": " << check.problems.front();
    }
  }

  // Whether the log on disk (left by a killed child) holds a commit mark.
  bool logHasCommitMark() {
    for (const auto& e : fs::directory_iterator(dir_)) {
      const std::string f = upperName(e.path().string());
      if (f.size() < 4 || f.substr(f.size() - 4) != ".LOG") continue;
      host::rdd::OpenOptions exclusive;
      if (!host::rdd::use(dosDir() + f, "PEEKLOG", true, exclusive)) continue;
      host::rdd::WorkArea* a = host::rdd::areaByAlias("PEEKLOG");
      bool mark = false;
      for (uint32_t r = 1; r <= a->lastRec() && !mark; ++r) {
        a->goTo(r);
        mark = !a->deleted() && tw::schema::trim(a->getField(tw::txlog::kFieldTable).str()) ==
                                    tw::txlog::kCommitMark;
      }
      host::rdd::closeArea(a->number());
      return mark;
    }
    return false;
  }

  // The files of the log on disk: {log table, image file}; empty names when there is none.
  std::pair<std::string, std::string> logFiles() {
    for (const auto& e : fs::directory_iterator(dir_)) {
      const std::string f = upperName(e.path().string());
      if (f.size() > 4 && f.substr(f.size() - 4) == ".LOG") {
        const std::string base = e.path().string().substr(0, e.path().string().size() - 4);
        return {e.path().string(), base + ".twk"};
      }
    }
    return {};
  }

  // Every file of the folder (not below it) by name, with its bytes.
  std::map<std::string, std::string> folderBytes() {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.is_regular_file()) out[e.path().filename().string()] = twtest::slurp(e.path().string());
    return out;
  }
  void keepFolder(const std::string& aside) {
    fs::create_directories(file(aside));
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.is_regular_file())
        fs::copy_file(e.path(), file(aside + "/" + e.path().filename().string()),
                      fs::copy_options::overwrite_existing);
  }
  void putBackFolder(const std::string& aside) {
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.is_regular_file()) fs::remove(e.path());
    for (const auto& e : fs::directory_iterator(file(aside)))
      fs::copy_file(e.path(), file(e.path().filename().string()));
  }

  // The before-image locator of the log's last row that has one moved past the end of the image
  // file.
  void locatorPastTheEnd() {
    const auto [log, image] = logFiles();
    host::rdd::OpenOptions exclusive;
    exclusive.shared = false;
    ASSERT_TRUE(host::rdd::use(dosDir() + upperName(log), "BADLOG", true, exclusive));
    host::rdd::WorkArea* a = host::rdd::areaByAlias("BADLOG");
    bool moved = false;
    for (uint32_t r = a->lastRec(); r >= 1 && !moved; --r) {
      a->goTo(r);
      auto pre = tw::logio::decodeLocator(a->getField(tw::txlog::kFieldPreImage).str());
      if (a->deleted() || !pre || pre->count == 0) continue;
      pre->offset = static_cast<uint32_t>(fs::file_size(image)) + 16;
      a->putField(tw::txlog::kFieldPreImage, Item::text(tw::logio::encodeLocator(*pre)));
      moved = true;
    }
    a->flush();
    host::rdd::closeArea(a->number());
    ASSERT_TRUE(moved);
  }

  Mode mode_;
  std::string user_ = "ann";
};

// What a kill must leave once the next open has recovered.
enum class Expect { Before, After, MarkDecides };

struct NamedKill {
  const char* what;
  Phase phase;
  bool commit;  // the transaction ends with commit (else rollback)
  KillPoint point;
  Expect expect;
};

TEST_F(TransactionKillTest, EveryKillIsRecoveredByTheNextOpenToTheStateBeforeOrAfterTheCommit) {
  prepare();
  // The states every recovery must end in: before the transaction, and after its commit.
  const std::vector<Rows> before = openAndRead();
  restore();
  ASSERT_FALSE(runChild(Phase::Work, true, {}).killed);
  const std::vector<Rows> after = openAndRead();
  ASSERT_NE(before, after);
  checkFiles();

  const NamedKill cases[] = {
      {"inside update, between the log row and the table write",
       Phase::Work,
       true,
       {"CUST.DBF", 1},
       Expect::Before},
      {"inside update, between the table write and the index write",
       Phase::Work,
       true,
       {"CUST.K", 1},
       Expect::Before},
      {"inside an insert, before its record is appended",
       Phase::Work,
       true,
       {"LINE.DBF", 1},
       Expect::Before},
      {"between the cascades of a delete to two lines",
       Phase::Work,
       true,
       {"LINE.DBF", 4},
       Expect::Before},
      {"between the cascades of a delete to two invoices",
       Phase::Work,
       true,
       {"INV.DBF", 4},
       Expect::Before},
      {"in the log itself", Phase::Work, true, {"TW", 5}, Expect::Before},
      {"during the commit, before its first table write",
       Phase::Commit,
       true,
       {"", 1},
       Expect::MarkDecides},
      {"during the commit, after its mark, among the owner stamps",
       Phase::Commit,
       true,
       {"INV.DBF", 2},
       Expect::After},
      {"during the rollback, at its first table write",
       Phase::Rollback,
       false,
       {"LINE.DBF", 1},
       Expect::Before},
      {"during the rollback, half-way", Phase::Rollback, false, {"INV.DBF", 4}, Expect::Before},
  };
  for (bool always : {true, false}) {
    setAlwaysCommit(always);
    for (const NamedKill& k : cases) {
      SCOPED_TRACE(std::string(k.what) + (always ? ", alwaysCommit on" : ", alwaysCommit off"));
      restore();
      setAlwaysCommit(always);
      ASSERT_TRUE(runChild(k.phase, k.commit, k.point).killed) << "the point was never reached";
      const bool mark = logHasCommitMark();
      if (k.expect != Expect::MarkDecides) {
        EXPECT_EQ(mark, k.expect == Expect::After);
      }
      const std::vector<Rows> found = openAndRead();
      EXPECT_EQ(found, mark ? after : before);
      checkFiles();
    }
  }

  // A second kill during the recovery of the first, and a third during the recovery of the
  // second: the open after them all still ends at the state before the transaction.
  setAlwaysCommit(true);
  for (const KillPoint& second :
       {KillPoint{"", 1}, KillPoint{"INV.DBF", 2}, KillPoint{"CUST", 3}}) {
    SCOPED_TRACE("recovery killed at write " + std::to_string(second.n) + " of '" + second.prefix +
                 "'");
    restore();
    setAlwaysCommit(true);
    ASSERT_TRUE(runChild(Phase::Work, true, {"LINE.DBF", 6}).killed);
    ASSERT_TRUE(runChild(Phase::Recovery, true, second).killed) << "never reached";
    ASSERT_TRUE(runChild(Phase::Recovery, true, {"", 2}).killed) << "never reached";
    EXPECT_EQ(openAndRead(), before);
    checkFiles();
  }
}

TEST_F(TransactionKillTest, AKillAtAnyWriteOfAnyPhaseIsRecovered) {
  prepare();
  const std::vector<Rows> before = openAndRead();
  std::vector<Rows> after;
  const Mode modes[] = {{true, true}, {false, true}, {true, false}, {false, false}};
  // How many writes each phase makes in each mode when nothing stops it.
  std::map<std::pair<Mode, Phase>, int> writes;
  for (const Mode& mode : modes) {
    SCOPED_TRACE("uninterrupted" + mode.name());
    restore();
    setMode(mode);
    writes[{mode, Phase::Work}] = runChild(Phase::Work, true, {}).writes;
    restore();
    setMode(mode);
    writes[{mode, Phase::Commit}] = runChild(Phase::Commit, true, {}).writes;
    after = openAndRead();
    restore();
    setMode(mode);
    writes[{mode, Phase::Rollback}] = runChild(Phase::Rollback, false, {}).writes;
    EXPECT_EQ(openAndRead(), before);
    restore();
    setMode(mode);
    ASSERT_TRUE(runChild(Phase::Work, true, {"", (writes[{mode, Phase::Work}] + 1) / 2}).killed);
    writes[{mode, Phase::Recovery}] = runChild(Phase::Recovery, true, {}).writes;
    // Killed at the last write of the work: every insert made, and with one user their records
    // perhaps still in the driver's cache, not in the file.
    restore();
    setMode(mode);
    ASSERT_TRUE(runChild(Phase::Work, true, {"", writes[{mode, Phase::Work}]}).killed);
    EXPECT_EQ(openAndRead(), before);
    checkFiles();
  }
  for (const auto& [key, n] : writes) ASSERT_GT(n, 0) << phaseName(key.second) << key.first.name();

  std::mt19937 random(20261214);
  for (int k = 0; k < kRandomKills; ++k) {
    const auto phase = static_cast<Phase>(k % 4);
    const Mode mode = modes[(k / 4 + k) % 4];
    const int total = writes[{mode, phase}];
    const int at = std::uniform_int_distribution<int>(1, total)(random);
    SCOPED_TRACE(std::string(phaseName(phase)) + " killed at write " + std::to_string(at) + " of " +
                 std::to_string(total) + mode.name());
    restore();
    setMode(mode);
    if (phase == Phase::Recovery) {
      ASSERT_TRUE(runChild(Phase::Work, true, {"", (writes[{mode, Phase::Work}] + 1) / 2}).killed);
    }
    ASSERT_TRUE(runChild(phase, phase != Phase::Rollback, {"", at}).killed);
    const bool mark = logHasCommitMark();
    const std::vector<Rows> found = openAndRead();
    if (mark) {
      EXPECT_EQ(phase, Phase::Commit);
      EXPECT_EQ(found, after);
    } else if (phase == Phase::Commit) {
      // Killed before the mark, or after the commit had emptied the log.
      EXPECT_TRUE(found == before || found == after) << "half a commit";
    } else {
      EXPECT_EQ(found, before);
    }
    checkFiles();
  }
}

// A transaction of a user whose process was killed, undone by another user's cleanUp: the rows
// are back as they were, the dead user is out of the transaction, the indexes pass check, and
// the dead user's next open finds nothing left to do.
TEST_F(TransactionKillTest, AnotherUsersCleanUpUndoesTheTransactionOfAKilledUser) {
  addUser("bob", "pw");
  prepare();
  const std::vector<Rows> before = openAndRead();
  const uint32_t ann = 1;  // the users row of the fixture's user
  for (const KillPoint& point :
       {KillPoint{"CUST.K", 1}, KillPoint{"LINE.DBF", 4}, KillPoint{"INV.DBF", 4}}) {
    SCOPED_TRACE("killed at write " + std::to_string(point.n) + " of '" + point.prefix + "'");
    restore();
    setAlwaysCommit(true);
    user_ = "ann";
    ASSERT_TRUE(runChild(Phase::Work, true, point).killed);
    user_ = "bob";
    const std::vector<Rows> found = openAndRead([&] {
      ASSERT_TRUE(tw::users::inTransaction(ann));
      // cleanUp answers false when it found (and undid) an abandoned transaction.
      EXPECT_FALSE(host::classkit::send(db.object(), "CLEANUP").asLogical());
      EXPECT_FALSE(tw::users::inTransaction(ann));
    });
    user_ = "ann";
    EXPECT_EQ(found, before);
    checkFiles();
    EXPECT_EQ(openAndRead(), before);
  }
}

// A log left by a killed transaction that cannot be replayed whole: the next open refuses it
// with 913 before any row changes (no half rollback), changes no file, keeps the log and the
// user's in-transaction flag, and recovers once the intact log is back.
TEST_F(TransactionKillTest, ALogThatCannotBeReplayedWholeIsRefusedAndKeptForALaterTry) {
  addUser("bob", "pw");
  prepare();
  const std::vector<Rows> before = openAndRead();
  // Another user's log of a killed transaction, kept aside.
  restore();
  user_ = "bob";
  ASSERT_TRUE(runChild(Phase::Work, true, {"INV.DBF", 4}).killed);
  user_ = "ann";
  const auto [bobLog, bobImage] = logFiles();
  ASSERT_FALSE(bobLog.empty());
  const std::string otherLog = twtest::slurp(bobLog), otherImage = twtest::slurp(bobImage);
  // This user's killed transaction, kept aside.
  restore();
  ASSERT_TRUE(runChild(Phase::Work, true, {"INV.DBF", 4}).killed);
  keepFolder("crashed");
  const auto [log, image] = logFiles();
  ASSERT_FALSE(log.empty());
  ASSERT_EQ(fs::path(log).filename(), fs::path(bobLog).filename());

  const struct {
    const char* what;
    std::function<void()> damage;
    std::vector<int> codes;  // 922: the log could not be opened
    const char* says;        // in the sentence that 913 gives
  } cases[] = {
      {"the log table cut short",
       [&] { fs::resize_file(log, fs::file_size(log) - 7); },
       {922, 913},
       "the log cannot be opened"},
      {"the image file cut short",
       [&] { fs::resize_file(image, fs::file_size(image) / 2); },
       {913},
       "past the end of the image file"},
      {"a locator past the end of the image file",
       [&] { locatorPastTheEnd(); },
       {913},
       "past the end of the image file"},
      {"another user's log",
       [&] {
         std::ofstream(log, std::ios::binary | std::ios::trunc) << otherLog;
         std::ofstream(image, std::ios::binary | std::ios::trunc) << otherImage;
       },
       {913},
       "belongs to another user's log"},
      {"the user in a transaction with no log on disk",
       [&] {
         fs::remove(log);
         fs::remove(image);
       },
       {922, 913},
       "the log cannot be opened"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    putBackFolder("crashed");
    c.damage();
    const std::map<std::string, std::string> damaged = folderBytes();
    redefine();
    errors.clear();
    Shop s = declareShop();
    ASSERT_TRUE(db.logOn("ann", "pw"));
    db.open();
    EXPECT_FALSE(db.isOpen());
    ASSERT_FALSE(codes().empty());
    EXPECT_EQ(codes(), c.codes);
    ASSERT_FALSE(errors.empty());
    const Item said = errors.back().args;
    const std::string sentence(said.isArray() && said.length() ? said.get(1).str() : "");
    EXPECT_NE(sentence.find(c.says), std::string::npos) << sentence;
    EXPECT_TRUE(tw::users::inTransaction(static_cast<uint32_t>(db.id())));
    db.logOff();
    tw::session::resetForTesting();
    host::rdd::closeAll();
    EXPECT_EQ(folderBytes(), damaged) << "a refused recovery changed a file";
    // With the intact log back, the next open recovers.
    putBackFolder("crashed");
    EXPECT_EQ(openAndRead(), before);
    checkFiles();
  }
}

}  // namespace
