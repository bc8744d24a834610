// Appending rows to a table whose indexes are open, against SQLite in one run.  Ours: exclusive
// USE with a name index (UPPER(NAME)) and an id index open, APPEND BLANK and two REPLACEs per
// row; each row reaches the file before its keys do.  Both sides hold one row before the
// indexes are made; the figures are for the rows after it.  SQLite: journal_mode=OFF,
// synchronous=OFF, locking_mode=EXCLUSIVE, indexes on upper(name) and id, the INSERTs in one
// transaction.
//
// Usage: bench_append_indexed [--dir PATH] [N]      (N rows, default 100000)
//
// Figures are CPU time (user + system) and wall time in milliseconds.  Each pass checks what
// it did (row count, the last row found through both indexes), so a pass that did no work
// fails instead of looking fast.
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/bench_support.h"
#include "host/item/item.h"
#include "host/rdd/work_areas.h"

namespace {

using bench::check;
using bench::Cost;
using host::Item;
namespace rdd = host::rdd;

// Row i's name: 12 letters, mixed case, the same on every machine.
std::string nameOf(uint32_t i) {
  uint64_t z = i * 0x9e3779b97f4a7c15ull + 12345;
  std::string s(12, 'a');
  for (char& c : s) {
    z = (z ^ (z >> 29)) * 0xbf58476d1ce4e5b9ull;
    c = static_cast<char>((z >> 60 & 1 ? 'A' : 'a') + (z >> 32) % 26);
  }
  return s;
}

Cost ours(const std::string& dir, uint32_t n) {
  std::string table = dir + "/APP.DBF";
  Item st = Item::arrayOf(
      {Item::arrayOf({Item::text("NAME"), Item::text("C"), Item::integer(12), Item::integer(0)}),
       Item::arrayOf({Item::text("ID"), Item::text("N"), Item::integer(8), Item::integer(0)})});
  check(rdd::createTable(table, st), "create the table");
  check(rdd::use(table, "APP", false, rdd::OpenOptions{false, false}), "USE");
  rdd::WorkArea* a = rdd::area();
  // The first row before the indexes, so that their keys take their shapes from a row.
  check(a->append(), "APPEND BLANK");
  a->putField(1, Item::text(nameOf(1)));
  a->putField(2, Item::integer(1));
  check(a->orderCreate(dir + "/APPNAME.NTX", "UPPER(NAME)", {}), "INDEX ON name");
  check(a->orderCreate(dir + "/APPID.NTX", "ID", {}), "INDEX ON id");
  rdd::closeAll();
  check(rdd::use(table, "APP", false, rdd::OpenOptions{false, false}), "USE");
  a = rdd::area();
  check(a->orderListAdd(dir + "/APPNAME.NTX") && a->orderListAdd(dir + "/APPID.NTX"), "SET INDEX");
  bench::Stopwatch watch;
  for (uint32_t i = 2; i <= n; ++i) {
    check(a->append(), "APPEND BLANK");
    a->putField(1, Item::text(nameOf(i)));
    a->putField(2, Item::integer(i));
  }
  a->goTo(1);  // the last row's change written and keyed by a move, as a program's next step would
  rdd::closeAll();
  Cost c = watch.elapsed();
  check(rdd::use(table, "APP", false, rdd::OpenOptions{true, true}), "USE again");
  a = rdd::area();
  check(a->lastRec() == n, "LASTREC() after appending");
  check(a->orderListAdd(dir + "/APPNAME.NTX") && a->orderListAdd(dir + "/APPID.NTX"), "SET INDEX");
  std::string last = nameOf(n);
  for (char& ch : last)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
  check(a->seek(Item::text(last), false), "the last name through the name index");
  a->setOrder(2);
  check(a->seek(Item::integer(n), false) && a->recNo() == n, "the last id through the id index");
  rdd::closeAll();
  return c;
}

Cost sqlite(const std::string& dir, uint32_t n) {
  sqlite3* db = nullptr;
  check(sqlite3_open((dir + "/app.sqlite").c_str(), &db) == SQLITE_OK, "sqlite open");
  bench::exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA locking_mode=EXCLUSIVE;");
  bench::exec(db, "CREATE TABLE app(name TEXT, id INTEGER);");
  bench::exec(db, "INSERT INTO app VALUES('" + nameOf(1) + "', 1);");
  bench::exec(db, "CREATE INDEX app_name ON app(upper(name)); CREATE INDEX app_id ON app(id);");
  Cost c;
  {
    bench::Stmt ins(db, "INSERT INTO app VALUES(?, ?)");
    bench::Stopwatch watch;
    bench::exec(db, "BEGIN");
    for (uint32_t i = 2; i <= n; ++i) {
      std::string name = nameOf(i);
      sqlite3_bind_text(ins.get(), 1, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int64(ins.get(), 2, i);
      bench::stepOnce(ins.get(), "insert");
    }
    bench::exec(db, "COMMIT");
    c = watch.elapsed();
  }
  check(bench::countOf(db, "app") == n, "sqlite row count");
  sqlite3_close(db);
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  bench::programName() = "bench_append_indexed";
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp && *tmp ? tmp : "/tmp";
  uint32_t n = 100000;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--dir" && i + 1 < argc) base = argv[++i];
    else n = static_cast<uint32_t>(std::strtoul(argv[i], nullptr, 10));
  }
  std::string dir = bench::makeTempDir(base, "twappend");
  Cost o = ours(dir, n);
  Cost s = sqlite(dir, n);
  std::printf("append %u rows, two indexes open   ours %8.1f ms cpu (%8.1f wall)   sqlite %8.1f ms cpu (%8.1f wall)   ratio %5.2f\n",
              n - 1, o.cpu * 1e3, o.wall * 1e3, s.cpu * 1e3, s.wall * 1e3, o.cpu / s.cpu);
  std::filesystem::remove_all(dir);
  return 0;
}
