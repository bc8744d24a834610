// Several processes, each logged on as its own user, writing the same tables through contexts at
// the same time: a row changed by another user after it was read is refused with 901 (no lost
// update), a row another user holds is refused with 902 after the time-out and free once that
// user's process is gone, and random transactions of transfers between accounts, with movement rows and their
// notes, and closings of accounts whose rows cascade away, committed or rolled back, leave the
// sum of the balances exactly as it was, every balance equal to its opening amount plus its
// movements, and no child row without its parent.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "session/db_class.h"
#include "tests/session/session_test_support.h"
#include "tests/support/child_process.h"
#include "tests/writes/writes_fixture.h"

namespace {

using namespace writestest;
using tw::Rule;

constexpr int kAccounts = 12;
constexpr int kOpening = 1000;       // every account's opening balance
constexpr int kOpsPerProcess = 40;   // transactions tried by each process
constexpr int kChildSeconds = 60;    // bound of a child's life (killed and failed after it)
constexpr int kMvPerProcess = 1000000;  // movement ids: process number * this + serial

// Exit codes of a worker child.
enum ChildExit : int { kOk = 0, kSetupFailed = 10, kBadTransaction = 11, kBarrier = 12 };

class MultiProcessTest : public WritesTest {
 protected:
  // Multi-user; one lock attempt (no waiting), escalation after 4 record locks of a table.
  std::string config() const override {
    return "MULTIUSER=YES\r\nTIMEOUT=1\r\nLOCKESCALATE=4\r\nALWAYSCOMMIT=NO\r\n";
  }

  // acct: code N 4 (primary key), bal N 12.  mv: id N 8 (primary key), acode N 4 -> acct
  // (CASCADE on update and delete), amt N 10.  note: id N 8 (primary key), mvid N 8 -> mv
  // (CASCADE), txt C 8.
  struct Bank {
    Table acct{Item()}, mv{Item()}, note{Item()};
  };
  static Bank declareBank() {
    Bank b;
    b.acct = Table::declare("acct");
    b.acct.column("code", "N", 4);
    b.acct.column("bal", "N", 12);
    b.acct.index(IndexDef::on({"code"}).asPrimary());
    b.mv = Table::declare("mv");
    b.mv.column("id", "N", 8);
    b.mv.column("acode", "N", 4);
    b.mv.column("amt", "N", 10);
    b.mv.index(IndexDef::on({"id"}).asPrimary());
    Rule::declare(b.acct, {"acode"}, b.mv, "CASCADE", "CASCADE",
                  b.mv.index(IndexDef::on({"acode"})));
    b.note = Table::declare("note");
    b.note.column("id", "N", 8);
    b.note.column("mvid", "N", 8);
    b.note.column("txt", "C", 8);
    b.note.index(IndexDef::on({"id"}).asPrimary());
    Rule::declare(b.mv, {"mvid"}, b.note, "CASCADE", "CASCADE",
                  b.note.index(IndexDef::on({"mvid"})));
    return b;
  }

  static bool openBank(Bank& b) { return b.acct.open() && b.mv.open() && b.note.open(); }

  // In a forked child: the session of the parent is forgotten, the database defined again and
  // the user logged on.
  bool becomeUser(const std::string& user, Bank& bank) {
    redefine();
    bank = declareBank();
    if (!db.logOn(user, "pw")) return false;
    db.open();
    return db.isOpen() && openBank(bank);
  }

  static bool hasTransactions() {
    const auto side = host::classkit::metaclassOf(tw::session::dbClass());
    return host::classkit::understands(side, "BEGIN") &&
           host::classkit::understands(side, "COMMIT");
  }

  // The account of that code loaded (without a lock) in c; false when there is none.
  static bool loadAccount(Context& c, int code) {
    if (!c.seek(Item::arrayOf({Item::integer(code)}))) return false;
    c.loadRec();
    return true;
  }

  // A movement and its note.
  static bool addMovement(Context& mv, Context& note, int id, int account, int amount) {
    mv.newrec();
    mv.assign("id", Item::integer(id));
    mv.assign("acode", Item::integer(account));
    mv.assign("amt", Item::integer(amount));
    if (!mv.add()) return false;
    note.newrec();
    note.assign("id", Item::integer(id));
    note.assign("mvid", Item::integer(id));
    note.assign("txt", Item::text(amount < 0 ? "OUT" : "IN"));
    return note.add();
  }

  // Changes the loaded account's balance by `delta` under its lock; false (and the error codes
  // recorded) when the lock or the write is refused.
  static bool changeBalance(Context& c, int64_t delta) {
    if (!c.lock()) return false;
    c.assign("bal", Item::integer(c.value("bal").asInt64() + delta));
    return c.put();
  }

  // One worker: kOpsPerProcess random transactions.  Writes its tallies to `report`.
  int worker(int number, int report, int readyFd, int goFd) {
    Bank bank;
    if (!becomeUser("u" + std::to_string(number), bank)) {
      for (int code : codes()) std::fprintf(stderr, "worker %d: error %d at set-up\n", number, code);
      return kSetupFailed;
    }
    answer = Item::logical(false);  // errors are refusals: the transaction is rolled back
    char byte = 'r';
    if (::write(readyFd, &byte, 1) != 1 || ::read(goFd, &byte, 1) != 1) return kBarrier;
    Context a = Context::open(bank.acct);
    Context b = Context::open(bank.acct);
    Context mv = Context::open(bank.mv);
    Context note = Context::open(bank.note);
    uint64_t seed = 0x9e3779b97f4a7c15ull * static_cast<uint64_t>(number);
    auto next = [&](uint32_t n) {
      seed ^= seed << 13;
      seed ^= seed >> 7;
      seed ^= seed << 17;
      return static_cast<int>(seed % n);
    };
    int serial = 0, commits = 0, rollbacks = 0, lostUpdates = 0;
    for (int op = 0; op < kOpsPerProcess; ++op) {
      const int from = 1 + next(kAccounts);
      int to = 1 + next(kAccounts - 1);
      if (to >= from) ++to;
      const bool closing = next(16) == 0;
      const int amount = 1 + next(50);
      errors.clear();
      db.begin();
      bool ok = loadAccount(a, from) && loadAccount(b, to);
      // A pause between reading and writing lets other users change the rows meanwhile; the
      // signature check must then refuse the write (901) instead of losing their change.
      if (ok && next(4) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      // A closing moves the whole balance, read under the account's lock.
      if (ok && closing) ok = a.lockAndLoad();
      const int64_t moved = closing ? (ok ? a.value("bal").asInt64() : 0) : amount;
      const int id = number * kMvPerProcess + ++serial;
      ok = ok && changeBalance(b, moved);
      if (closing) {
        ok = ok && a.del() && addMovement(mv, note, id, to, static_cast<int>(moved));
      } else {
        ok = ok && changeBalance(a, -moved) && addMovement(mv, note, id, from, -amount) &&
             addMovement(mv, note, number * kMvPerProcess + ++serial, to, amount);
      }
      for (const auto& r : errors) lostUpdates += r.code == 901;
      if (ok && next(8) != 0) {
        if (!db.commit()) return kBadTransaction;
        ++commits;
      } else {
        db.rollback();
        if (db.inProcess()) return kBadTransaction;
        ++rollbacks;
      }
    }
    const std::string line = std::to_string(commits) + " " + std::to_string(rollbacks) + " " +
                             std::to_string(lostUpdates) + "\n";
    if (::write(report, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
      return kBarrier;
    a.destroy();
    b.destroy();
    mv.destroy();
    note.destroy();
    db.close();
    db.logOff();
    return kOk;
  }
};

TEST_F(MultiProcessTest, ARowChangedByAnotherUserAfterItWasReadIsRefusedWith901) {
  addUser("bob", "pw");
  Bank bank = declareBank();
  logOnAndOpen();
  ASSERT_TRUE(openBank(bank));
  Context c = Context::open(bank.acct);
  c.newrec();
  c.assign("code", Item::integer(1));
  c.assign("bal", Item::integer(kOpening));
  ASSERT_TRUE(c.add());
  ASSERT_TRUE(loadAccount(c, 1));

  // Another user changes the row and lets it go, while this one holds it read but not locked.
  twtest::ChildResult other = twtest::runInChild([&] {
    Bank mine;
    if (!becomeUser("bob", mine)) return 10;
    Context o = Context::open(mine.acct);
    if (!loadAccount(o, 1) || !o.lockAndLoad()) return 11;
    o.assign("bal", Item::integer(kOpening + 5));
    if (!o.put()) return 12;
    o.unlock();
    db.close();
    return 0;
  });
  ASSERT_TRUE(other.exited);
  ASSERT_EQ(other.code, 0);

  errors.clear();
  ASSERT_TRUE(c.lock());
  c.assign("bal", Item::integer(kOpening - 7));
  EXPECT_FALSE(c.put());
  EXPECT_EQ(codes(), std::vector<int>{901});
  // Read again under the lock, the change goes on top of the other user's.
  ASSERT_TRUE(c.lockAndLoad());
  EXPECT_EQ(c.value("bal").asInt(), kOpening + 5);
  c.assign("bal", Item::integer(kOpening + 5 - 7));
  EXPECT_TRUE(c.put());
  EXPECT_EQ(rowText(bank.acct, 1), "1|998");
}

TEST_F(MultiProcessTest, ARecordAnotherUserHoldsIsRefusedWith902UntilThatUserIsGone) {
  addUser("bob", "pw");
  Bank bank = declareBank();
  logOnAndOpen();
  ASSERT_TRUE(openBank(bank));
  Context c = Context::open(bank.acct);
  for (int code = 1; code <= 2; ++code) {
    c.newrec();
    c.assign("code", Item::integer(code));
    c.assign("bal", Item::integer(kOpening));
    ASSERT_TRUE(c.add());
  }

  // The other user holds account 1 and stays (until killed, as a crash would end it).
  twtest::BackgroundChild holder([&]() -> char {
    Bank mine;
    if (!becomeUser("bob", mine)) return 'e';
    Context o = Context::open(mine.acct);
    return loadAccount(o, 1) && o.lock() ? 'y' : 'n';
  });
  ASSERT_EQ(holder.ready(), 'y');

  errors.clear();
  ASSERT_TRUE(loadAccount(c, 1));
  EXPECT_FALSE(c.lock());
  c.assign("bal", Item::integer(kOpening + 1));
  EXPECT_FALSE(c.put());
  EXPECT_EQ(codes(), std::vector<int>{902});
  EXPECT_FALSE(c.tabLock());  // the table's lock waits for every record lock of the others
  // Another record of the same table is free.
  ASSERT_TRUE(loadAccount(c, 2));
  ASSERT_TRUE(c.lockAndLoad());
  c.assign("bal", Item::integer(kOpening + 2));
  EXPECT_TRUE(c.put());

  holder.kill();
  errors.clear();
  ASSERT_TRUE(loadAccount(c, 1));
  ASSERT_TRUE(c.lockAndLoad());
  c.assign("bal", Item::integer(kOpening + 1));
  EXPECT_TRUE(c.put());
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(rowTexts(bank.acct), (std::vector<std::string>{"1|1001", "2|1002"}));
}

TEST_F(MultiProcessTest, RandomTransactionsOfSeveralUsersKeepTheSumAndLeaveNoOrphans) {
  if (!hasTransactions()) GTEST_SKIP() << "the session has no transactions (begin/commit) yet";
  constexpr int kProcesses = 4;
  for (int p = 1; p <= kProcesses; ++p) addUser("u" + std::to_string(p), "pw");
  Bank bank = declareBank();
  logOnAndOpen();
  ASSERT_TRUE(openBank(bank));
  {
    Context c = Context::open(bank.acct);
    for (int code = 1; code <= kAccounts; ++code) {
      c.newrec();
      c.assign("code", Item::integer(code));
      c.assign("bal", Item::integer(kOpening));
      ASSERT_TRUE(c.add());
    }
    c.destroy();
  }
  db.close();

  int report[2], ready[2], go[2];
  ASSERT_EQ(::pipe(report), 0);
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  std::vector<pid_t> pids;
  std::fflush(nullptr);
  for (int p = 1; p <= kProcesses; ++p) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      // Only the parent keeps these ends, so that a worker that could not set up ends the
      // handshake (end of file) instead of leaving the others waiting for ever.
      ::close(report[0]);
      ::close(ready[0]);
      ::close(go[1]);
      ::_exit(worker(p, report[1], ready[1], go[0]));
    }
    pids.push_back(pid);
  }
  ::close(report[1]);
  ::close(ready[1]);
  ::close(go[0]);
  // Every worker is logged on with its tables open before any of them writes.  When a worker
  // ends before it is ready (it could not set up), the others are let go with no byte (end of
  // file) and end too.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kChildSeconds);
  auto aWorkerEnded = [&] {
    for (pid_t pid : pids) {
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
          info.si_pid == pid)
        return true;
    }
    return false;
  };
  int readyCount = 0;
  while (readyCount < kProcesses && std::chrono::steady_clock::now() < deadline) {
    pollfd readyByte{ready[0], POLLIN, 0};
    if (::poll(&readyByte, 1, 50) == 1) {
      char byte;
      if (::read(ready[0], &byte, 1) != 1) break;
      ++readyCount;
    } else if (aWorkerEnded()) {
      break;
    }
  }
  EXPECT_EQ(readyCount, kProcesses);
  if (readyCount == kProcesses) {
    const std::string goBytes(kProcesses, 'g');
    EXPECT_EQ(::write(go[1], goBytes.data(), goBytes.size()), kProcesses);
  }
  ::close(go[1]);

  for (pid_t pid : pids) {
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kOk) << "worker status " << status;
  }
  std::string tallies;
  char buf[256];
  for (ssize_t n; (n = ::read(report[0], buf, sizeof buf)) > 0;) tallies.append(buf, static_cast<size_t>(n));
  ::close(report[0]);
  ::close(ready[0]);
  int commits = 0, rollbacks = 0;
  for (size_t at = 0; at < tallies.size();) {
    size_t end = tallies.find('\n', at);
    if (end == std::string::npos) break;
    int c = 0, r = 0, lost = 0;
    std::sscanf(tallies.substr(at, end - at).c_str(), "%d %d %d", &c, &r, &lost);
    commits += c;
    rollbacks += r;
    at = end + 1;
  }
  EXPECT_EQ(commits + rollbacks, kProcesses * kOpsPerProcess) << tallies;
  EXPECT_GT(commits, 0);
  std::printf("commits, rollbacks, lost updates refused (901) per worker:\n%s", tallies.c_str());

  // What the files hold now, read through the driver.
  db.open();
  ASSERT_TRUE(openBank(bank));
  std::map<int, int64_t> balance;  // live accounts
  host::rdd::WorkArea& acct = areaOf(bank.acct);
  for (uint32_t r = 1; r <= acct.lastRec(); ++r) {
    acct.goTo(r);
    if (!acct.deleted()) balance[acct.getField(1).asInt()] = acct.getField(2).asInt64();
  }
  int64_t sum = 0;
  for (const auto& [code, bal] : balance) sum += bal;
  EXPECT_EQ(sum, int64_t{kAccounts} * kOpening);
  ASSERT_FALSE(balance.empty());

  std::map<int, int64_t> moved;  // per live account, the sum of its movements
  std::set<int> movements;
  host::rdd::WorkArea& mv = areaOf(bank.mv);
  for (uint32_t r = 1; r <= mv.lastRec(); ++r) {
    mv.goTo(r);
    if (mv.deleted()) continue;
    const int account = mv.getField(2).asInt();
    EXPECT_TRUE(balance.count(account)) << "movement " << mv.getField(1).asInt()
                                        << " of closed account " << account;
    moved[account] += mv.getField(3).asInt64();
    movements.insert(mv.getField(1).asInt());
  }
  for (const auto& [code, bal] : balance)
    EXPECT_EQ(bal, kOpening + moved[code]) << "account " << code;
  host::rdd::WorkArea& note = areaOf(bank.note);
  for (uint32_t r = 1; r <= note.lastRec(); ++r) {
    note.goTo(r);
    if (!note.deleted()) {
      EXPECT_TRUE(movements.count(note.getField(2).asInt())) << "note " << r;
    }
  }
  tw::context::forgetCurrentContext();
}

}  // namespace
