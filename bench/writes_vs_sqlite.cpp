// Context writes against SQLite, in one run:
//   inserts  N rows added through a context (its checks, the write path, the indexes) inside one
//            transaction, against N INSERTs of a prepared statement inside one SQLite transaction;
//   cascade  P parents with C children each deleted one by one through a context, a CASCADE rule
//            removing the children through the child's foreign-key index, against
//            DELETE FROM parent WHERE id=? with ON DELETE CASCADE and an index on the child's key.
//
// Durability is the same on both sides: our side writes through the OS cache (alwaysCommit off:
// no fsync), SQLite runs with synchronous=OFF.  Inside a transaction both keep what undoes it
// (our log rows and images, SQLite's rollback journal); outside one, neither does
// (journal_mode=OFF).
//
// Usage: bench_writes_vs_sqlite [--quick] [--repeat K] [--rows N] [--parents P] [--children C]
//   defaults: N = 100000, P = 1000, C = 100, K = 1; --quick: N = 10000, P = 100, C = 100
//
// Each pass checks what it did (row counts before and after), so a pass that did no work fails
// instead of looking fast.  Figures are wall and CPU (user + system) seconds.
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/classkit/classkit.h"
#include "host/dos/dos.h"
#include "host/error/error.h"
#include "host/rdd/work_areas.h"
#include "schema/context_facade.h"
#include "schema/index.h"
#include "schema/schema.h"
#include "session/db.h"
#include "session/db_class.h"
#include "session/users_table.h"

namespace {

using host::Item;
using Clock = std::chrono::steady_clock;
namespace rdd = host::rdd;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_writes_vs_sqlite: %s\n", what.c_str());
  std::exit(2);
}

void check(bool ok, const std::string& what) {
  if (!ok) die("check failed: " + what);
}

struct Cost {
  double wall = 1e18;
  double cpu = 1e18;
  void keepBest(const Cost& c) {
    wall = std::min(wall, c.wall);
    cpu = std::min(cpu, c.cpu);
  }
};

double cpuSeconds() {
  struct rusage u;
  ::getrusage(RUSAGE_SELF, &u);
  auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return sec(u.ru_utime) + sec(u.ru_stime);
}

class Stopwatch {
 public:
  Cost elapsed() const {
    return Cost{std::chrono::duration<double>(Clock::now() - wall0_).count(), cpuSeconds() - cpu0_};
  }

 private:
  Clock::time_point wall0_ = Clock::now();
  double cpu0_ = cpuSeconds();
};

struct Sizes {
  int rows = 100000;
  int parents = 1000;
  int children = 100;
};

std::string nameOf(int i, int n) { return "NAME" + std::to_string((static_cast<int64_t>(i) * 7919) % n); }

// ---- our side -------------------------------------------------------------------------------

// The users row the administration tool would write.
void addUser(const std::string& dosDir) {
  rdd::OpenOptions shared;
  if (!rdd::use(tw::users::filePath(dosDir, tw::users::kTableFile), "ADDUSER", true, shared))
    die("users table");
  rdd::WorkArea* a = rdd::areaByAlias("ADDUSER");
  a->orderListAdd(tw::users::filePath(dosDir, tw::users::kIndexFile));
  a->append();
  a->putField(tw::users::kFieldName, Item::text(tw::users::scrambledName("bench")));
  a->putField(tw::users::kFieldPassword, Item::text(tw::users::scrambledPassword("pw")));
  a->putField(tw::users::kFieldLevel, Item::text(tw::users::scrambledLevel(1)));
  a->putField(tw::users::kFieldLogBase, Item::text(""));
  a->putField(tw::users::kFieldInTx, Item::logical(false));
  a->flush();
  rdd::closeArea(a->number());
}

// Whether the session has transactions (begin and commit) to run the writes in.
bool sessionHasTransactions() {
  const auto side = host::classkit::metaclassOf(tw::session::dbClass());
  return host::classkit::understands(side, "BEGIN") && host::classkit::understands(side, "COMMIT");
}

class OurDatabase {
 public:
  explicit OurDatabase(const std::string& dir) {
    const std::string dosDir = dir + "/";
    std::ofstream(dir + "/tarnwick.cfg") << "MULTIUSER=NO\r\n";
    ::setenv("TWKCONFIG", dir.c_str(), 1);
    host::dos::setQuiet(true);
    Item ntx = host::classkit::classObject(host::classkit::findClass("NTXINDEX"));
    db.define("bench", dosDir, std::nullopt, true, Item(), ntx);
    addUser(dosDir);
  }
  ~OurDatabase() {
    db.close();
    db.logOff();
    tw::session::resetForTesting();
    rdd::closeAll();
  }
  void open() {
    if (!db.logOn("bench", "pw")) die("log on");
    db.setAlwaysCommit(false);
    db.open();
  }
  tw::Db db;
};

Cost oursInserts(const std::string& dir, int n, bool inTransaction) {
  OurDatabase o(dir);
  tw::Table t = tw::Table::declare("ITEMS");
  t.column("ID", "N", 8);
  t.column("NAME", "C", 20);
  t.column("QTY", "N", 6);
  t.index(tw::IndexDef::on({"ID"}).asPrimary());
  t.index(tw::IndexDef::on({"NAME"}));
  o.open();
  check(t.open(), "open ITEMS");
  Stopwatch w;
  if (inTransaction) o.db.begin();
  tw::Context c = tw::Context::open(t);
  for (int i = 1; i <= n; ++i) {
    c.newrec();
    c.assign("ID", Item::integer(i));
    c.assign("NAME", Item::text(nameOf(i, n)));
    c.assign("QTY", Item::integer(i % 1000));
    if (!c.add()) die("insert " + std::to_string(i));
  }
  if (inTransaction) check(o.db.commit(), "commit");
  Cost cost = w.elapsed();
  check(t.numrecs() == n, "ITEMS holds every row");
  c.destroy();
  return cost;
}

Cost oursCascade(const std::string& dir, const Sizes& s, bool inTransaction) {
  OurDatabase o(dir);
  tw::Table parent = tw::Table::declare("PARENT");
  parent.column("ID", "N", 6);
  parent.column("NAME", "C", 20);
  parent.index(tw::IndexDef::on({"ID"}).asPrimary());
  tw::Table child = tw::Table::declare("CHILD");
  child.column("ID", "N", 8);
  child.column("PID", "N", 6);
  child.column("QTY", "N", 6);
  child.index(tw::IndexDef::on({"ID"}).asPrimary());
  tw::Rule::declare(parent, {"PID"}, child, "CASCADE", "CASCADE",
                    child.index(tw::IndexDef::on({"PID"})));
  o.open();
  check(parent.open() && child.open(), "open PARENT and CHILD");
  {
    tw::Context p = tw::Context::open(parent);
    tw::Context c = tw::Context::open(child);
    int id = 0;
    for (int i = 1; i <= s.parents; ++i) {
      p.newrec();
      p.assign("ID", Item::integer(i));
      p.assign("NAME", Item::text(nameOf(i, s.parents)));
      check(p.add(), "parent row");
      for (int k = 0; k < s.children; ++k) {
        c.newrec();
        c.assign("ID", Item::integer(++id));
        c.assign("PID", Item::integer(i));
        c.assign("QTY", Item::integer(k));
        check(c.add(), "child row");
      }
    }
    p.destroy();
    c.destroy();
  }
  check(child.numrecs() == s.parents * s.children, "CHILD filled");
  Stopwatch w;
  if (inTransaction) o.db.begin();
  tw::Context p = tw::Context::open(parent);
  for (int i = 1; i <= s.parents; ++i) {
    if (!p.seek(Item::arrayOf({Item::integer(i)}))) die("parent " + std::to_string(i) + " not found");
    p.loadRec();
    if (!p.del()) die("delete of parent " + std::to_string(i));
  }
  if (inTransaction) check(o.db.commit(), "commit");
  Cost cost = w.elapsed();
  p.destroy();
  tw::Context left = tw::Context::open(child);
  check(left.isEmpty(), "every child row deleted");
  left.destroy();
  return cost;
}

// ---- SQLite ---------------------------------------------------------------------------------

void exec(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK)
    die("sqlite: " + std::string(err ? err : "?") + " in " + sql);
}

int64_t countOf(sqlite3* db, const std::string& table) {
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, ("SELECT count(*) FROM " + table).c_str(), -1, &st, nullptr);
  int64_t n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
  sqlite3_finalize(st);
  return n;
}

void stepOnce(sqlite3_stmt* st, const char* what) {
  if (sqlite3_step(st) != SQLITE_DONE) die(std::string("sqlite step: ") + what);
  sqlite3_reset(st);
}

sqlite3* openSqlite(const std::string& dir, bool inTransaction) {
  const std::string file = dir + "/bench.sqlite";
  std::filesystem::remove(file);
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) die("sqlite open");
  exec(db, inTransaction ? "PRAGMA journal_mode=DELETE; PRAGMA synchronous=OFF;"
                         : "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;");
  exec(db, "PRAGMA foreign_keys=ON;");
  return db;
}

Cost sqliteInserts(const std::string& dir, int n, bool inTransaction) {
  sqlite3* db = openSqlite(dir, inTransaction);
  exec(db, "CREATE TABLE items(id INTEGER PRIMARY KEY, name TEXT, qty INTEGER)");
  exec(db, "CREATE INDEX items_name ON items(name)");
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO items VALUES(?,?,?)", -1, &ins, nullptr);
  Stopwatch w;
  if (inTransaction) exec(db, "BEGIN");
  for (int i = 1; i <= n; ++i) {
    const std::string name = nameOf(i, n);
    sqlite3_bind_int(ins, 1, i);
    sqlite3_bind_text(ins, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(ins, 3, i % 1000);
    stepOnce(ins, "insert");
  }
  if (inTransaction) exec(db, "COMMIT");
  Cost cost = w.elapsed();
  sqlite3_finalize(ins);
  check(countOf(db, "items") == n, "sqlite items holds every row");
  sqlite3_close(db);
  return cost;
}

Cost sqliteCascade(const std::string& dir, const Sizes& s, bool inTransaction) {
  sqlite3* db = openSqlite(dir, inTransaction);
  exec(db, "CREATE TABLE parent(id INTEGER PRIMARY KEY, name TEXT)");
  exec(db,
       "CREATE TABLE child(id INTEGER PRIMARY KEY, pid INTEGER REFERENCES parent(id) "
       "ON DELETE CASCADE ON UPDATE CASCADE, qty INTEGER)");
  exec(db, "CREATE INDEX child_pid ON child(pid)");
  exec(db, "BEGIN");
  sqlite3_stmt* p = nullptr;
  sqlite3_stmt* c = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO parent VALUES(?,?)", -1, &p, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO child VALUES(?,?,?)", -1, &c, nullptr);
  int id = 0;
  for (int i = 1; i <= s.parents; ++i) {
    const std::string name = nameOf(i, s.parents);
    sqlite3_bind_int(p, 1, i);
    sqlite3_bind_text(p, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    stepOnce(p, "parent");
    for (int k = 0; k < s.children; ++k) {
      sqlite3_bind_int(c, 1, ++id);
      sqlite3_bind_int(c, 2, i);
      sqlite3_bind_int(c, 3, k);
      stepOnce(c, "child");
    }
  }
  exec(db, "COMMIT");
  sqlite3_finalize(p);
  sqlite3_finalize(c);
  check(countOf(db, "child") == static_cast<int64_t>(s.parents) * s.children, "sqlite child filled");
  sqlite3_stmt* del = nullptr;
  sqlite3_prepare_v2(db, "DELETE FROM parent WHERE id=?", -1, &del, nullptr);
  Stopwatch w;
  if (inTransaction) exec(db, "BEGIN");
  for (int i = 1; i <= s.parents; ++i) {
    sqlite3_bind_int(del, 1, i);
    stepOnce(del, "delete");
    if (sqlite3_changes(db) != 1) die("sqlite parent " + std::to_string(i) + " not deleted");
  }
  if (inTransaction) exec(db, "COMMIT");
  Cost cost = w.elapsed();
  sqlite3_finalize(del);
  check(countOf(db, "child") == 0, "sqlite every child row deleted");
  sqlite3_close(db);
  return cost;
}

// ---- the run --------------------------------------------------------------------------------

std::string freshDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/twwritesbench.XXXXXX";
  if (!::mkdtemp(tmpl.data())) die("temp dir");
  return tmpl;
}

void printLine(const std::string& what, const Cost& ours, const Cost& peer) {
  std::printf("%-52s %9.3f %9.3f %7.2f   %9.3f %9.3f %7.2f\n", what.c_str(), ours.wall, peer.wall,
              ours.wall / peer.wall, ours.cpu, peer.cpu, ours.cpu / peer.cpu);
}

}  // namespace

int main(int argc, char** argv) {
  Sizes s;
  int repeat = 1;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--quick") s = Sizes{10000, 100, 100};
    else if (a == "--repeat" && i + 1 < argc) repeat = std::max(1, std::atoi(argv[++i]));
    else if (a == "--rows" && i + 1 < argc) s.rows = std::atoi(argv[++i]);
    else if (a == "--parents" && i + 1 < argc) s.parents = std::atoi(argv[++i]);
    else if (a == "--children" && i + 1 < argc) s.children = std::atoi(argv[++i]);
    else die("usage: bench_writes_vs_sqlite [--quick] [--repeat K] [--rows N] [--parents P] [--children C]");
  }
  return host::error::run(argc, argv, [&] {
    const bool tx = sessionHasTransactions();
    Cost insOurs, insPeer, casOurs, casPeer;
    for (int r = 0; r < repeat; ++r) {
      std::string dir = freshDir();
      insOurs.keepBest(oursInserts(dir, s.rows, tx));
      insPeer.keepBest(sqliteInserts(dir, s.rows, tx));
      std::filesystem::remove_all(dir);
      dir = freshDir();
      casOurs.keepBest(oursCascade(dir, s, false));
      casPeer.keepBest(sqliteCascade(dir, s, false));
      std::filesystem::remove_all(dir);
    }
    std::printf("context writes against SQLite %s (best of %d; seconds)\n", sqlite3_libversion(),
                repeat);
    if (!tx)
      std::printf("NOTE: this session has no transactions (begin/commit); the inserts run outside "
                  "one on both sides\n");
    std::printf("%-52s %9s %9s %7s   %9s %9s %7s\n", "", "ours", "sqlite", "ratio", "ours cpu",
                "sqlite cpu", "ratio");
    printLine(std::to_string(s.rows) + " inserts" + (tx ? " in one transaction" : ""), insOurs,
              insPeer);
    printLine(std::to_string(s.parents) + " parents x " + std::to_string(s.children) +
                  " children deleted (CASCADE)",
              casOurs, casPeer);
    return 0;
  });
}
