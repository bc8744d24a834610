// Table maintenance against SQLite on the same data in one run: packing a table of 1,000,000
// rows with 10% of them deleted and two indexes (ours: `pack`, which copies the live rows into
// a new file beside the table, puts it in place by renames under a journal and builds both
// indexes again; SQLite: VACUUM), and adding a column (ours: `alter` to a definition with one
// more column, which copies every row and builds the indexes again; SQLite: ALTER TABLE ADD
// COLUMN followed by an UPDATE that fills the column, so that every row is rewritten too).
// Both sides run with their crash-safe settings: ours flushes the copy to disk before the swap,
// SQLite keeps its rollback journal with synchronous=FULL.  Prints seconds for both and the
// ratio.
//
// Usage: bench_maintenance [--rows N]
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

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

constexpr int kDeletedEvery = 10;  // every tenth row is deleted before the pack

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_maintenance: %s\n", what.c_str());
  std::exit(2);
}

double secondsSince(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

std::string nameOf(int r) { return "NAME" + std::to_string((r * 7919) % 1000003); }

// The table ITEMS: ID (primary key), NAME (a second index), PRICE, DAY; `extra` adds a column.
tw::Table declareItems(bool extra) {
  tw::Table t = tw::Table::declare("ITEMS");
  t.column("ID", "N", 8);
  t.column("NAME", "C", 20);
  t.column("PRICE", "N", 10, 2);
  t.column("DAY", "D");
  if (extra) t.column("EXTRA", "C", 5);
  t.index(tw::IndexDef::on({"ID"}).asPrimary());
  t.index(tw::IndexDef::on({"NAME"}));
  return t;
}

struct Figures {
  double pack = 0;   // seconds
  double alter = 0;
};

Figures runOurs(const std::string& dir, int rows) {
  const std::string dosDir = dir + "/";
  std::ofstream(dir + "/tarnwick.cfg") << "MULTIUSER=NO\r\n";
  ::setenv("TWKCONFIG", dir.c_str(), 1);
  host::dos::setQuiet(true);
  tw::Db db;
  Item ntx = host::classkit::classObject(host::classkit::findClass("NTXINDEX"));
  db.define("bench", dosDir, std::nullopt, true, Item(), ntx);
  bench::addUser(dosDir);
  tw::Table items = declareItems(false);
  if (!db.logOn("bench", "pw")) die("log on");
  db.open();
  if (!items.open()) die("open");
  rdd::WorkArea* a = rdd::area(items.area());
  for (int r = 1; r <= rows; ++r) {
    a->append();
    a->putField(1, Item::integer(r));
    a->putField(2, Item::text(nameOf(r)));
    a->putField(3, Item::number(r * 1.25, 10, 2));
    a->putField(4, Item::date(2451545 + r % 3650));
    if (r % kDeletedEvery == 0) a->deleteRecord();
  }
  a->flush();

  Figures f;
  auto t0 = Clock::now();
  if (!items.pack()) die("pack");
  f.pack = secondsSince(t0);
  const int live = rows - rows / kDeletedEvery;
  if (items.numrecs() != live) die("pack kept " + std::to_string(items.numrecs()) + " rows");

  // The next run of the program declares the table with one more column.
  db.close();
  db.logOff();
  tw::session::resetForTesting();
  rdd::closeAll();
  db.define("bench", dosDir, std::nullopt, true, Item(), ntx);
  tw::Table wider = declareItems(true);
  if (!db.logOn("bench", "pw")) die("log on again");
  db.open();
  t0 = Clock::now();
  if (!wider.alter()) die("alter");
  f.alter = secondsSince(t0);
  if (!wider.testStruct() || wider.numrecs() != live) die("alter lost rows");
  db.close();
  db.logOff();
  tw::session::resetForTesting();
  rdd::closeAll();
  return f;
}

void exec(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK)
    die("sqlite: " + std::string(err ? err : "?"));
}

Figures runSqlite(const std::string& dir, int rows) {
  const std::string file = dir + "/bench.sqlite";
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) die("sqlite open");
  exec(db, "CREATE TABLE ITEMS(ID INTEGER PRIMARY KEY, NAME TEXT, PRICE REAL, DAY INTEGER)");
  exec(db, "CREATE INDEX ITEMS_NAME ON ITEMS(NAME)");
  exec(db, "BEGIN");
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO ITEMS VALUES(?,?,?,?)", -1, &insert, nullptr);
  for (int r = 1; r <= rows; ++r) {
    const std::string name = nameOf(r);
    sqlite3_bind_int(insert, 1, r);
    sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(insert, 3, r * 1.25);
    sqlite3_bind_int(insert, 4, 2451545 + r % 3650);
    if (sqlite3_step(insert) != SQLITE_DONE) die("sqlite insert");
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  exec(db, "COMMIT");
  exec(db, "DELETE FROM ITEMS WHERE ID % " + std::to_string(kDeletedEvery) + " = 0");

  Figures f;
  exec(db, "PRAGMA synchronous=FULL");
  auto t0 = Clock::now();
  exec(db, "VACUUM");
  f.pack = secondsSince(t0);
  t0 = Clock::now();
  exec(db, "BEGIN");
  exec(db, "ALTER TABLE ITEMS ADD COLUMN EXTRA TEXT");
  exec(db, "UPDATE ITEMS SET EXTRA = '     '");
  exec(db, "COMMIT");
  f.alter = secondsSince(t0);
  sqlite3_close(db);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  bench::programName() = "bench_maintenance";
  int rows = 1000000;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--rows" && i + 1 < argc) rows = std::atoi(argv[++i]);
    else die("usage: bench_maintenance [--rows N]");
  }
  return host::error::run(argc, argv, [&] {
    const std::string dir = (std::filesystem::temp_directory_path() / "twmaintbench.XXXXXX").string();
    std::string tmpl = dir;
    if (!::mkdtemp(tmpl.data())) die("temp dir");
    const Figures ours = runOurs(tmpl, rows);
    const Figures peer = runSqlite(tmpl, rows);
    std::filesystem::remove_all(tmpl);
    std::printf("%d rows, every %dth deleted, two indexes\n", rows, kDeletedEvery);
    std::printf("%-44s %10s %10s %8s\n", "seconds", "ours", "sqlite", "ratio");
    std::printf("%-44s %10.3f %10.3f %8.2f\n", "pack / VACUUM", ours.pack, peer.pack,
                ours.pack / peer.pack);
    std::printf("%-44s %10.3f %10.3f %8.2f\n", "alter adding a column / ADD COLUMN + UPDATE",
                ours.alter, peer.alter, ours.alter / peer.alter);
    return 0;
  });
}
