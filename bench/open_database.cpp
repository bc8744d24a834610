// Opening a database of six tables with three indexes each, through the session and the
// dictionary classes, against SQLite opening a database of the same six tables and indexes:
// cold (every file created, every index built over 1,000 rows) and warm (the files exist: each
// table opens, its structure is checked against the definition and its three index files are
// opened and their key expressions compared).  Prints the time per table of both and the ratio.
//
// Usage: bench_open_database [--rows N] [--repeat K]
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "host/classkit/classkit.h"
#include "host/dos/dos.h"
#include "host/error/error.h"
#include "host/rdd/work_areas.h"
#include "schema/index.h"
#include "schema/schema.h"
#include "session/db.h"
#include "session/users_table.h"

namespace {

using host::Item;
using Clock = std::chrono::steady_clock;
namespace rdd = host::rdd;

constexpr int kTables = 6;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_open_database: %s\n", what.c_str());
  std::exit(2);
}

double msSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Six tables T1..T6 of four columns with a primary key, a name index and a compound index.
std::vector<tw::Table> declareTables() {
  std::vector<tw::Table> tables;
  for (int t = 1; t <= kTables; ++t) {
    tw::Table tab = tw::Table::declare("T" + std::to_string(t));
    tab.column("ID", "N", 6);
    tab.column("NAME", "C", 20);
    tab.column("PRICE", "N", 10, 2);
    tab.column("DAY", "D");
    tab.index(tw::IndexDef::on({"ID"}).asPrimary());
    tab.index(tw::IndexDef::on({"NAME"}));
    tab.index(tw::IndexDef::on({"DAY", "PRICE"}).withDescending({true, false}));
    tables.push_back(tab);
  }
  return tables;
}

// Appends `rows` rows to every (open) table, so that the cold open's index builds have work.
void fillTables(std::vector<tw::Table>& tables, int rows) {
  for (tw::Table& t : tables) {
    rdd::WorkArea* a = rdd::area(t.area());
    if (!a) die("table not open");
    for (int r = 1; r <= rows; ++r) {
      a->append();
      a->putField(1, Item::integer(r));
      a->putField(2, Item::text("NAME" + std::to_string((r * 7919) % rows)));
      a->putField(3, Item::number(r * 1.25, 10, 2));
      a->putField(4, Item::date(2451545 + r % 3650));
    }
    a->flush();
  }
}

struct Figures {
  double cold = 0;  // ms per table
  double warm = 0;
};

Figures runOurs(const std::string& dir, int rows) {
  std::string dosDir = dir + "/";
  std::ofstream(dir + "/tarnwick.cfg") << "MULTIUSER=NO\r\n";
  ::setenv("TWKCONFIG", dir.c_str(), 1);
  host::dos::setQuiet(true);
  tw::Db db;
  Item ntx = host::classkit::classObject(host::classkit::findClass("NTXINDEX"));
  db.define("bench", dosDir, std::nullopt, true, Item(), ntx);
  bench::addUser(dosDir);
  std::vector<tw::Table> tables = declareTables();
  if (!db.logOn("bench", "pw")) die("log on");
  db.open();

  // The rows go in first, then the index files are dropped, so that the cold open builds
  // every index over the rows.
  for (tw::Table& t : tables) t.open();
  fillTables(tables, rows);
  db.close();
  for (int t = 1; t <= kTables; ++t)
    for (int k = 1; k <= 3; ++k) {
      char name[32];
      std::snprintf(name, sizeof name, "/T%d.K%02d", t, k);
      std::filesystem::remove(dir + name);
    }

  Figures f;
  db.open();
  auto t0 = Clock::now();
  for (tw::Table& t : tables)
    if (!t.open()) die("cold open of " + t.filename());
  f.cold = msSince(t0) / kTables;
  db.close();

  db.open();
  t0 = Clock::now();
  for (tw::Table& t : tables)
    if (!t.open()) die("warm open of " + t.filename());
  f.warm = msSince(t0) / kTables;
  for (tw::Table& t : tables)
    if (t.numrecs() != rows) die("row count of " + t.filename());
  db.close();
  db.logOff();
  return f;
}

void exec(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK)
    die("sqlite: " + std::string(err ? err : "?"));
}

Figures runSqlite(const std::string& dir, int rows) {
  std::string file = dir + "/bench.sqlite";
  Figures f;
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;");
  for (int t = 1; t <= kTables; ++t) {
    std::string n = "T" + std::to_string(t);
    exec(db, "CREATE TABLE " + n + "(ID INTEGER PRIMARY KEY, NAME TEXT, PRICE REAL, DAY INTEGER)");
    exec(db, "BEGIN");
    for (int r = 1; r <= rows; ++r)
      exec(db, "INSERT INTO " + n + " VALUES(" + std::to_string(r) + ",'NAME" +
                   std::to_string((r * 7919) % rows) + "'," + std::to_string(r * 1.25) + "," +
                   std::to_string(2451545 + r % 3650) + ")");
    exec(db, "COMMIT");
  }
  // Cold: the indexes are built over the rows.
  auto t0 = Clock::now();
  for (int t = 1; t <= kTables; ++t) {
    std::string n = "T" + std::to_string(t);
    exec(db, "CREATE INDEX " + n + "_NAME ON " + n + "(upper(NAME))");
    exec(db, "CREATE INDEX " + n + "_DAY ON " + n + "(DAY DESC, PRICE)");
  }
  f.cold = msSince(t0) / kTables;
  sqlite3_close(db);
  // Warm: open the file and touch every table through each index (the schema is read).
  t0 = Clock::now();
  sqlite3_open(file.c_str(), &db);
  for (int t = 1; t <= kTables; ++t) {
    std::string n = "T" + std::to_string(t);
    exec(db, "SELECT ID FROM " + n + " WHERE ID=1; SELECT ID FROM " + n +
                 " WHERE upper(NAME)='NAME1'; SELECT ID FROM " + n + " WHERE DAY=2451546");
  }
  f.warm = msSince(t0) / kTables;
  sqlite3_close(db);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  bench::programName() = "bench_open_database";
  int rows = 1000, repeat = 3;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--rows" && i + 1 < argc) rows = std::atoi(argv[++i]);
    else if (a == "--repeat" && i + 1 < argc) repeat = std::atoi(argv[++i]);
    else die("usage: bench_open_database [--rows N] [--repeat K]");
  }
  return host::error::run(argc, argv, [&] {
    Figures best{1e18, 1e18}, peer{1e18, 1e18};
    for (int r = 0; r < repeat; ++r) {
      char tmpl[] = "/tmp/twopenbench.XXXXXX";
      if (!::mkdtemp(tmpl)) die("temp dir");
      std::string dir = tmpl;
      Figures o = runOurs(dir, rows);
      Figures s = runSqlite(dir, rows);
      best.cold = std::min(best.cold, o.cold);
      best.warm = std::min(best.warm, o.warm);
      peer.cold = std::min(peer.cold, s.cold);
      peer.warm = std::min(peer.warm, s.warm);
      tw::session::resetForTesting();
      rdd::closeAll();
      std::filesystem::remove_all(dir);
    }
    std::printf("open a database of %d tables x 3 indexes, %d rows each (best of %d)\n", kTables,
                rows, repeat);
    std::printf("%-34s %12s %12s %8s\n", "ms per table", "ours", "sqlite", "ratio");
    std::printf("%-34s %12.3f %12.3f %8.2f\n", "cold (files created, indexes built)", best.cold,
                peer.cold, best.cold / peer.cold);
    std::printf("%-34s %12.3f %12.3f %8.2f\n", "warm (files exist, checked)", best.warm,
                peer.warm, best.warm / peer.warm);
    return 0;
  });
}
