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
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/item/item.h"
#include "host/rdd/work_areas.h"

namespace {

using host::Item;
namespace rdd = host::rdd;

struct Cost {
  double wallMs = 0;
  double cpuMs = 0;
};

double cpuMs() {
  struct rusage u;
  ::getrusage(RUSAGE_SELF, &u);
  auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return ms(u.ru_utime) + ms(u.ru_stime);
}

template <class Body>
Cost timed(Body body) {
  auto w0 = std::chrono::steady_clock::now();
  double c0 = cpuMs();
  body();
  return Cost{std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - w0).count(),
              cpuMs() - c0};
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "bench_append_indexed: %s\n", what.c_str());
  std::exit(1);
}

void check(bool ok, const std::string& what) {
  if (!ok) fail(what);
}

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
  Cost c = timed([&] {
    for (uint32_t i = 2; i <= n; ++i) {
      check(a->append(), "APPEND BLANK");
      a->putField(1, Item::text(nameOf(i)));
      a->putField(2, Item::integer(i));
    }
    a->goTo(1);  // the last row's change written and keyed by a move, as a program's next step would
    rdd::closeAll();
  });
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
  auto exec = [&](const std::string& sql) {
    check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK, sql);
  };
  exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA locking_mode=EXCLUSIVE;");
  exec("CREATE TABLE app(name TEXT, id INTEGER);");
  exec("INSERT INTO app VALUES('" + nameOf(1) + "', 1);");
  exec("CREATE INDEX app_name ON app(upper(name)); CREATE INDEX app_id ON app(id);");
  sqlite3_stmt* ins = nullptr;
  check(sqlite3_prepare_v2(db, "INSERT INTO app VALUES(?, ?)", -1, &ins, nullptr) == SQLITE_OK,
        "prepare");
  Cost c = timed([&] {
    exec("BEGIN");
    for (uint32_t i = 2; i <= n; ++i) {
      std::string name = nameOf(i);
      sqlite3_bind_text(ins, 1, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int64(ins, 2, i);
      check(sqlite3_step(ins) == SQLITE_DONE, "insert");
      sqlite3_reset(ins);
    }
    exec("COMMIT");
  });
  sqlite3_finalize(ins);
  sqlite3_stmt* q = nullptr;
  check(sqlite3_prepare_v2(db, "SELECT count(*) FROM app", -1, &q, nullptr) == SQLITE_OK &&
            sqlite3_step(q) == SQLITE_ROW && sqlite3_column_int64(q, 0) == n,
        "sqlite row count");
  sqlite3_finalize(q);
  sqlite3_close(db);
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  std::string base = std::getenv("TMPDIR") && *std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
  uint32_t n = 100000;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--dir" && i + 1 < argc) base = argv[++i];
    else n = static_cast<uint32_t>(std::strtoul(argv[i], nullptr, 10));
  }
  std::string tmpl = base + "/twappend.XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  check(::mkdtemp(buf.data()) != nullptr, "temporary folder");
  std::string dir = buf.data();
  Cost o = ours(dir, n);
  Cost s = sqlite(dir, n);
  std::printf("append %u rows, two indexes open   ours %8.1f ms cpu (%8.1f wall)   sqlite %8.1f ms cpu (%8.1f wall)   ratio %5.2f\n",
              n - 1, o.cpuMs, o.wallMs, s.cpuMs, s.wallMs, o.cpuMs / s.cpuMs);
  std::filesystem::remove_all(dir);
  return 0;
}
