// Transactions against SQLite, in one run:
//   updates   U single-row updates through a context, each in its own transaction (begin, seek,
//             put, commit), on a table of N rows with two indexes, against U times BEGIN;
//             UPDATE ... WHERE id=?; COMMIT on a table with the same indexes.  Three durability
//             levels: our alwaysCommit on (log, then table and indexes forced to disk at every
//             write and commit) against SQLite synchronous=FULL; alwaysCommit off (no fsync; the
//             log still reaches the files before the table) against synchronous=NORMAL and
//             synchronous=OFF.  SQLite runs in its rollback-journal mode (journal_mode=DELETE).
//   rollback  one transaction of U updates, then the time of its rollback alone (ours replays
//             the log backwards; SQLite copies the journal's pages back), alwaysCommit off
//             against synchronous=OFF.
//   recovery  a process killed (SIGKILL) after K inserts of one transaction of 2K inserts; the
//             time of the next open (ours: the same user's open finds the log and rolls it back;
//             SQLite: open plus the first read, which rolls back the hot journal).
//
// Usage: bench_transactions_vs_sqlite [--quick] [--repeat R] [--rows N] [--updates U]
//                                     [--inserts 2K] [--only NAME]
//   defaults: N = 10000, U = 10000, 2K = 100000, R = 1; --quick: N = 2000, U = 2000, 2K = 10000
//   --only runs one line on one side (for `strace -f -c -e trace=fsync,fdatasync`): one of
//   ours-on, ours-off, sqlite-full, sqlite-normal, sqlite-off.
// The fsyncs per transaction of our side are counted (every file commit goes through the DOS
// layer) and printed.  Each pass checks its result, so a pass that did no work fails instead of
// looking fast.  Figures are wall and CPU (user + system) seconds.
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/bench_support.h"
#include "host/error/error.h"
#include "schema/context_facade.h"
#include "schema/index.h"
#include "schema/schema.h"

namespace {

using namespace bench;
using host::Item;

struct Sizes {
  int rows = 10000;
  int updates = 10000;
  int inserts = 100000;
};

// Record i's values: id i, a name, qty i % 1000.
std::string nameOf(int i) {
  return "NAME" + std::to_string((static_cast<int64_t>(i) * 7919) % 100003);
}
// The row the u-th update changes (every row once per N updates, in a scattered order).
int keyOf(int u, int rows) { return static_cast<int>((static_cast<int64_t>(u) * 7919) % rows) + 1; }

// ---- our side -------------------------------------------------------------------------------

tw::Table declareItems() {
  tw::Table t = tw::Table::declare("ITEMS");
  t.column("ID", "N", 8);
  t.column("NAME", "C", 20);
  t.column("QTY", "N", 8);
  t.index(tw::IndexDef::on({"ID"}).asPrimary());
  t.index(tw::IndexDef::on({"QTY"}));
  return t;
}

// The table filled with N rows in one transaction.
void fillOurs(OurDatabase& o, tw::Table& t, int rows) {
  check(t.open(), "open ITEMS");
  o.db.begin();
  tw::Context c = tw::Context::open(t);
  for (int i = 1; i <= rows; ++i) {
    c.newrec();
    c.assign("ID", Item::integer(i));
    c.assign("NAME", Item::text(nameOf(i)));
    c.assign("QTY", Item::integer(i % 1000));
    if (!c.add()) die("fill " + std::to_string(i));
  }
  check(o.db.commit(), "commit of the fill");
  c.destroy();
}

// The row's qty set to `qty` through the context.
void putQty(tw::Context& c, int id, int qty) {
  if (!c.seek(Item::arrayOf({Item::integer(id)}))) die("row " + std::to_string(id) + " not found");
  c.loadRec();
  c.assign("QTY", Item::integer(qty));
  if (!c.put()) die("update of row " + std::to_string(id));
}

int64_t qtyOf(tw::Context& c, int id) {
  if (!c.seek(Item::arrayOf({Item::integer(id)}))) die("row " + std::to_string(id) + " not found");
  c.loadRec();
  return c.value("QTY").asInt64();
}

// Counts the file commits (fsyncs) the DOS layer makes while it lives.
class CommitCounter {
 public:
  CommitCounter() {
    count_ = 0;
    host::dos::setIoFaultHook([](const host::dos::IoRequest& r) {
      if (r.kind == host::dos::IoKind::Commit) ++count_;
      return 0;
    });
  }
  ~CommitCounter() { host::dos::setIoFaultHook(nullptr); }
  long count() const { return count_; }

 private:
  static inline long count_ = 0;
};

struct Measured {
  Cost cost;
  double fsyncsPerTransaction = 0;
};

Measured oursUpdates(const std::string& dir, const Sizes& s, bool alwaysCommit) {
  OurDatabase o(dir);
  tw::Table t = declareItems();
  o.open(false);
  fillOurs(o, t, s.rows);
  o.db.setAlwaysCommit(alwaysCommit);
  tw::Context c = tw::Context::open(t);
  Measured m;
  {
    CommitCounter fsyncs;
    Stopwatch w;
    for (int u = 1; u <= s.updates; ++u) {
      o.db.begin();
      putQty(c, keyOf(u, s.rows), 100000 + u);
      if (!o.db.commit()) die("commit " + std::to_string(u));
    }
    m.cost = w.elapsed();
    m.fsyncsPerTransaction = static_cast<double>(fsyncs.count()) / s.updates;
  }
  check(qtyOf(c, keyOf(s.updates, s.rows)) == 100000 + s.updates, "the last update is kept");
  c.destroy();
  return m;
}

// The time of the rollback of one transaction of U updates; the time of the updates themselves
// in *updates.
Cost oursRollback(const std::string& dir, const Sizes& s, Cost* updates) {
  OurDatabase o(dir);
  tw::Table t = declareItems();
  o.open(false);
  fillOurs(o, t, s.rows);
  tw::Context c = tw::Context::open(t);
  Stopwatch u;
  o.db.begin();
  for (int i = 1; i <= s.updates; ++i) putQty(c, keyOf(i, s.rows), 200000 + i);
  *updates = u.elapsed();
  Stopwatch w;
  o.db.rollback();
  Cost cost = w.elapsed();
  check(!o.db.inProcess(), "the rollback ended the transaction");
  for (int i : {1, s.updates / 2, s.updates})
    check(qtyOf(c, keyOf(i, s.rows)) == keyOf(i, s.rows) % 1000,
          "rolled back row " + std::to_string(i));
  c.destroy();
  return cost;
}

// Runs body in a child process; body ends by killing the process (killNow) while its session
// and files are still open.  False when the child ended otherwise.
void killNow() { ::raise(SIGKILL); }
template <class Body>
bool runAndKill(Body body) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    body();
    ::_exit(3);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

Cost oursRecovery(const std::string& dir, const Sizes& s) {
  check(runAndKill([&] {
          OurDatabase o(dir);
          tw::Table t = declareItems();
          o.open(false);
          check(t.open(), "open ITEMS");
          o.db.begin();
          tw::Context c = tw::Context::open(t);
          for (int i = 1; i <= s.inserts / 2; ++i) {
            c.newrec();
            c.assign("ID", Item::integer(i));
            c.assign("NAME", Item::text(nameOf(i)));
            c.assign("QTY", Item::integer(i % 1000));
            if (!c.add()) die("insert " + std::to_string(i));
          }
          killNow();
        }),
        "the inserting process was killed");
  OurDatabase o(dir, false);
  tw::Table t = declareItems();
  Stopwatch w;
  o.open(false);
  Cost cost = w.elapsed();
  check(t.open(), "open ITEMS after the recovery");
  tw::Context left = tw::Context::open(t);
  check(left.isEmpty(), "every insert of the killed transaction undone");
  left.destroy();
  return cost;
}

// ---- SQLite ---------------------------------------------------------------------------------

sqlite3* openSqlite(const std::string& file, const char* synchronous) {
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) die("sqlite open");
  exec(db, std::string("PRAGMA journal_mode=DELETE; PRAGMA synchronous=") + synchronous + ";");
  return db;
}

sqlite3* filledSqlite(const std::string& dir, const char* synchronous, int rows) {
  const std::string file = dir + "/bench.sqlite";
  std::filesystem::remove(file);
  sqlite3* db = openSqlite(file, synchronous);
  exec(db, "CREATE TABLE items(id INTEGER PRIMARY KEY, name TEXT, qty INTEGER)");
  exec(db, "CREATE INDEX items_qty ON items(qty)");
  exec(db, "BEGIN");
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO items VALUES(?,?,?)", -1, &ins, nullptr);
  for (int i = 1; i <= rows; ++i) {
    const std::string name = nameOf(i);
    sqlite3_bind_int(ins, 1, i);
    sqlite3_bind_text(ins, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(ins, 3, i % 1000);
    stepOnce(ins, "fill");
  }
  sqlite3_finalize(ins);
  exec(db, "COMMIT");
  return db;
}

int64_t sqliteQty(sqlite3* db, int id) {
  return queryInt(db, "SELECT qty FROM items WHERE id=" + std::to_string(id));
}

Cost sqliteUpdates(const std::string& dir, const Sizes& s, const char* synchronous) {
  sqlite3* db = filledSqlite(dir, synchronous, s.rows);
  sqlite3_stmt *begin = nullptr, *upd = nullptr, *commit = nullptr;
  sqlite3_prepare_v2(db, "BEGIN", -1, &begin, nullptr);
  sqlite3_prepare_v2(db, "UPDATE items SET qty=? WHERE id=?", -1, &upd, nullptr);
  sqlite3_prepare_v2(db, "COMMIT", -1, &commit, nullptr);
  Stopwatch w;
  for (int u = 1; u <= s.updates; ++u) {
    stepOnce(begin, "begin");
    sqlite3_bind_int(upd, 1, 100000 + u);
    sqlite3_bind_int(upd, 2, keyOf(u, s.rows));
    stepOnce(upd, "update");
    if (sqlite3_changes(db) != 1) die("sqlite update " + std::to_string(u));
    stepOnce(commit, "commit");
  }
  Cost cost = w.elapsed();
  for (sqlite3_stmt* st : {begin, upd, commit}) sqlite3_finalize(st);
  check(sqliteQty(db, keyOf(s.updates, s.rows)) == 100000 + s.updates,
        "sqlite keeps the last update");
  sqlite3_close(db);
  return cost;
}

Cost sqliteRollback(const std::string& dir, const Sizes& s, Cost* updates) {
  sqlite3* db = filledSqlite(dir, "OFF", s.rows);
  sqlite3_stmt* upd = nullptr;
  sqlite3_prepare_v2(db, "UPDATE items SET qty=? WHERE id=?", -1, &upd, nullptr);
  Stopwatch u;
  exec(db, "BEGIN");
  for (int i = 1; i <= s.updates; ++i) {
    sqlite3_bind_int(upd, 1, 200000 + i);
    sqlite3_bind_int(upd, 2, keyOf(i, s.rows));
    stepOnce(upd, "update");
  }
  *updates = u.elapsed();
  Stopwatch w;
  exec(db, "ROLLBACK");
  Cost cost = w.elapsed();
  sqlite3_finalize(upd);
  for (int i : {1, s.updates / 2, s.updates})
    check(sqliteQty(db, keyOf(i, s.rows)) == keyOf(i, s.rows) % 1000, "sqlite rolled back row");
  sqlite3_close(db);
  return cost;
}

Cost sqliteRecovery(const std::string& dir, const Sizes& s) {
  const std::string file = dir + "/bench.sqlite";
  std::filesystem::remove(file);
  {
    sqlite3* db = openSqlite(file, "OFF");
    exec(db, "CREATE TABLE items(id INTEGER PRIMARY KEY, name TEXT, qty INTEGER)");
    exec(db, "CREATE INDEX items_qty ON items(qty)");
    sqlite3_close(db);
  }
  check(runAndKill([&] {
          sqlite3* db = openSqlite(file, "OFF");
          exec(db, "BEGIN");
          sqlite3_stmt* ins = nullptr;
          sqlite3_prepare_v2(db, "INSERT INTO items VALUES(?,?,?)", -1, &ins, nullptr);
          for (int i = 1; i <= s.inserts / 2; ++i) {
            const std::string name = nameOf(i);
            sqlite3_bind_int(ins, 1, i);
            sqlite3_bind_text(ins, 2, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(ins, 3, i % 1000);
            stepOnce(ins, "insert");
          }
          killNow();
        }),
        "the inserting sqlite process was killed");
  check(std::filesystem::exists(file + "-journal"), "the killed sqlite process left its journal");
  Stopwatch w;
  sqlite3* db = openSqlite(file, "OFF");
  const int64_t left = countOf(db, "items");
  Cost cost = w.elapsed();
  check(left == 0, "sqlite undid every insert of the killed transaction");
  sqlite3_close(db);
  return cost;
}

// ---- the run --------------------------------------------------------------------------------

// One pass of a measurement in a fresh folder.
template <class F>
auto inFreshDir(F f) {
  const std::string dir = freshDir("twtxbench");
  auto result = f(dir);
  std::filesystem::remove_all(dir);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  programName() = "bench_transactions_vs_sqlite";
  Sizes s;
  int repeat = 1;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--quick")
      s = Sizes{2000, 2000, 10000};
    else if (a == "--repeat" && i + 1 < argc)
      repeat = std::max(1, std::atoi(argv[++i]));
    else if (a == "--rows" && i + 1 < argc)
      s.rows = std::atoi(argv[++i]);
    else if (a == "--updates" && i + 1 < argc)
      s.updates = std::atoi(argv[++i]);
    else if (a == "--inserts" && i + 1 < argc)
      s.inserts = std::atoi(argv[++i]);
    else if (a == "--only" && i + 1 < argc)
      only = argv[++i];
    else
      die("usage: bench_transactions_vs_sqlite [--quick] [--repeat R] [--rows N] [--updates U] "
          "[--inserts 2K] [--only ours-on|ours-off|sqlite-full|sqlite-normal|sqlite-off]");
  }
  check(s.rows >= s.updates, "--rows must be at least --updates (the rollback changes U rows)");
  return host::error::run(argc, argv, [&] {
    check(sessionHasTransactions(), "the session has transactions");
    if (!only.empty()) {
      Cost c;
      if (only == "ours-on" || only == "ours-off") {
        Measured m =
            inFreshDir([&](const std::string& d) { return oursUpdates(d, s, only == "ours-on"); });
        c = m.cost;
        std::printf("%s: %d updates, %.3f s, %.2f fsyncs per transaction\n", only.c_str(),
                    s.updates, c.wall, m.fsyncsPerTransaction);
      } else {
        const char* sync = only == "sqlite-full"     ? "FULL"
                           : only == "sqlite-normal" ? "NORMAL"
                                                     : "OFF";
        c = inFreshDir([&](const std::string& d) { return sqliteUpdates(d, s, sync); });
        std::printf("%s: %d updates, %.3f s\n", only.c_str(), s.updates, c.wall);
      }
      return 0;
    }
    Measured on, off;
    Cost full, normal, sqlOff, rbOurs, rbPeer, rbUpdOurs, rbUpdPeer, recOurs, recPeer;
    on.cost = off.cost = Cost{};
    for (int r = 0; r < repeat; ++r) {
      Measured m = inFreshDir([&](const std::string& d) { return oursUpdates(d, s, true); });
      if (on.cost.wall == 0 || m.cost.wall < on.cost.wall) on = m;
      keepLeastWall(full,
                    inFreshDir([&](const std::string& d) { return sqliteUpdates(d, s, "FULL"); }));
      m = inFreshDir([&](const std::string& d) { return oursUpdates(d, s, false); });
      if (off.cost.wall == 0 || m.cost.wall < off.cost.wall) off = m;
      keepLeastWall(
          normal, inFreshDir([&](const std::string& d) { return sqliteUpdates(d, s, "NORMAL"); }));
      keepLeastWall(sqlOff,
                    inFreshDir([&](const std::string& d) { return sqliteUpdates(d, s, "OFF"); }));
      Cost upd;
      keepLeastWall(rbOurs,
                    inFreshDir([&](const std::string& d) { return oursRollback(d, s, &upd); }));
      keepLeastWall(rbUpdOurs, upd);
      keepLeastWall(rbPeer,
                    inFreshDir([&](const std::string& d) { return sqliteRollback(d, s, &upd); }));
      keepLeastWall(rbUpdPeer, upd);
      keepLeastWall(recOurs, inFreshDir([&](const std::string& d) { return oursRecovery(d, s); }));
      keepLeastWall(recPeer,
                    inFreshDir([&](const std::string& d) { return sqliteRecovery(d, s); }));
    }
    std::printf("transactions against SQLite %s (best of %d; seconds; table of %d rows)\n",
                sqlite3_libversion(), repeat, s.rows);
    printHeader();
    const std::string u = std::to_string(s.updates);
    printLine(u + " one-row transactions, alwaysCommit on / FULL", on.cost, full);
    printLine(u + " one-row transactions, alwaysCommit off / NORMAL", off.cost, normal);
    printLine(u + " one-row transactions, alwaysCommit off / OFF", off.cost, sqlOff);
    printLine(u + " updates in one transaction (off / OFF)", rbUpdOurs, rbUpdPeer);
    printLine("rollback of those " + u + " updates", rbOurs, rbPeer);
    printLine("open after a kill at " + std::to_string(s.inserts / 2) + " of " +
                  std::to_string(s.inserts) + " inserts (off / OFF)",
              recOurs, recPeer);
    std::printf("our fsyncs per one-row transaction: alwaysCommit on %.2f, off %.2f\n",
                on.fsyncsPerTransaction, off.fsyncsPerTransaction);
    return 0;
  });
}
