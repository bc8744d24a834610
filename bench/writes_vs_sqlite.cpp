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

#include <algorithm>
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
  int rows = 100000;
  int parents = 1000;
  int children = 100;
};

std::string nameOf(int i, int n) { return "NAME" + std::to_string((static_cast<int64_t>(i) * 7919) % n); }

// ---- our side -------------------------------------------------------------------------------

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
  programName() = "bench_writes_vs_sqlite";
  return host::error::run(argc, argv, [&] {
    const bool tx = sessionHasTransactions();
    Cost insOurs, insPeer, casOurs, casPeer;
    for (int r = 0; r < repeat; ++r) {
      std::string dir = freshDir("twwritesbench");
      keepLeastWall(insOurs, oursInserts(dir, s.rows, tx));
      keepLeastWall(insPeer, sqliteInserts(dir, s.rows, tx));
      std::filesystem::remove_all(dir);
      dir = freshDir("twwritesbench");
      keepLeastWall(casOurs, oursCascade(dir, s, false));
      keepLeastWall(casPeer, sqliteCascade(dir, s, false));
      std::filesystem::remove_all(dir);
    }
    std::printf("context writes against SQLite %s (best of %d; seconds)\n", sqlite3_libversion(),
                repeat);
    if (!tx)
      std::printf("NOTE: this session has no transactions (begin/commit); the inserts run outside "
                  "one on both sides\n");
    printHeader();
    printLine(std::to_string(s.rows) + " inserts" + (tx ? " in one transaction" : ""), insOurs,
              insPeer);
    printLine(std::to_string(s.parents) + " parents x " + std::to_string(s.children) +
                  " children deleted (CASCADE)",
              casOurs, casPeer);
    return 0;
  });
}
