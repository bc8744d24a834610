// The demonstration program's start, from MAIN to the main menu waiting for its first key, in
// a data directory prepared by `twadmin demo` (300 customers, about 3,000 line items): cold (the
// index files are missing, so the start builds all fifteen with the progress window) and warm
// (every file exists: each table opens, its structure is checked and its indexes opened).  The
// screen is the headless back end, where the automatic log-on's 0.2 s pauses pass in virtual
// time, so the figure is the program's own work.  The peer is SQLite with the same six tables
// and rows: cold builds the same indexes, warm opens the database and reads the first row of
// each table.  Prints milliseconds for both and the ratio.
//
// Usage: bench_demo_startup [--repeat K]
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "demo/error_handler.h"
#include "demo/sample_data.h"
#include "demo/startup.h"
#include "host/error/error.h"
#include "host/rdd/work_areas.h"
#include "host/screen/headless.h"
#include "host/screen/keyboard.h"
#include "host/screen/keys.h"
#include "host/screen/screen.h"
#include "session/db.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
namespace hs = host::screen;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_demo_startup: %s\n", what.c_str());
  std::exit(2);
}

double msSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

bool hasExtension(const fs::path& p, const char* ext) {
  std::string e = p.extension().string();
  std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return std::tolower(c); });
  return e == ext;
}

// One start of the program in `dir`: milliseconds until the main menu waits for a key; Alt-X
// then ends it.
double startOnce(const fs::path& dir) {
  const fs::path previous = fs::current_path();
  fs::current_path(dir);
  hs::resetScreen();
  hs::HeadlessBackend backend;
  hs::setBackend(&backend);
  demo::restartAutoTyping();
  double ms = -1;
  Clock::time_point t0;
  int waits = 0;
  backend.setIdleHook([&](hs::HeadlessBackend& b) {
    if (waits++ == 0) ms = msSince(t0);
    b.pushKey(hs::key::kAltX);
  });
  char name[] = "twdemo";
  char* argv[] = {name};
  t0 = Clock::now();
  host::error::run(1, argv, [] {
    demo::errorSys();
    demo::demoMain();
    return 0;
  });
  hs::setBackend(nullptr);
  tw::session::resetForTesting();
  host::rdd::closeAll();
  fs::current_path(previous);
  if (ms < 0 || !hs::screenText(7).find("Referential Integrity")) die("the main menu never came");
  return ms;
}

// ---- SQLite: the same tables and rows -----------------------------------------------------------
void exec(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK)
    die("sqlite: " + std::string(message ? message : "?") + " in " + sql);
}

const char* const kIndexes[] = {
    "CREATE UNIQUE INDEX parts_pk ON parts(part_no)",
    "CREATE UNIQUE INDEX customer_pk ON customer(cust_id)",
    "CREATE UNIQUE INDEX customer_name ON customer(lname COLLATE NOCASE, fname COLLATE NOCASE)",
    "CREATE INDEX customer_city ON customer(state COLLATE NOCASE, city COLLATE NOCASE)",
    "CREATE UNIQUE INDEX salesmen_pk ON salesmen(sm_code)",
    "CREATE UNIQUE INDEX invoice_pk ON invoice(cust_id, inv_no)",
    "CREATE INDEX invoice_sales ON invoice(cust_id, date DESC)",
    "CREATE INDEX invoice_cus ON invoice(cust_id)",
    "CREATE INDEX invoice_sm ON invoice(sm_code)",
    "CREATE INDEX invoice_number ON invoice(inv_no)",
    "CREATE UNIQUE INDEX lineitem_pk ON lineitem(cust_id, inv_no, line_no)",
    "CREATE INDEX lineitem_inv ON lineitem(cust_id, inv_no)",
    "CREATE INDEX lineitem_part ON lineitem(part_no)",
    "CREATE INDEX lineitem_number ON lineitem(inv_no, line_no)",
    "CREATE UNIQUE INDEX demoinfo_pk ON demoinfo(screen)",
};

// A SQLite database with the sample rows (read from the prepared tables), without indexes.
void makeSqliteRows(const fs::path& dataDir, const std::string& file) {
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) die("sqlite open");
  exec(db, "PRAGMA synchronous=FULL");
  exec(db, "CREATE TABLE parts(part_no INTEGER, desc TEXT, price REAL)");
  exec(db, "CREATE TABLE customer(cust_id INTEGER, lname TEXT, fname TEXT, addr1 TEXT, "
           "addr2 TEXT, city TEXT, state TEXT, zip TEXT)");
  exec(db, "CREATE TABLE salesmen(sm_code INTEGER, lname TEXT, fname TEXT, hired TEXT, "
           "comments TEXT)");
  exec(db, "CREATE TABLE invoice(cust_id INTEGER, inv_no INTEGER, date TEXT, sm_code INTEGER)");
  exec(db, "CREATE TABLE lineitem(cust_id INTEGER, inv_no INTEGER, line_no INTEGER, "
           "part_no INTEGER)");
  exec(db, "CREATE TABLE demoinfo(screen TEXT, text TEXT)");
  exec(db, "BEGIN");
  for (const char* table : {"parts", "customer", "salesmen", "invoice", "lineitem", "demoinfo"}) {
    host::rdd::OpenOptions shared;
    if (!host::rdd::use((dataDir / (std::string(table) + ".dbf")).string(), "", true, shared))
      die(std::string("cannot open ") + table);
    host::rdd::WorkArea* a = host::rdd::area();
    const int fields = a->fieldCount() - 1;  // without the record control field
    for (a->goTop(); !a->eof(); a->skip(1)) {
      std::string values;
      for (int f = 1; f <= fields; ++f) {
        const host::Item v = a->getField(f);
        std::string literal;
        if (v.isText()) {
          literal = "'";
          for (char c : v.str()) literal += c == '\'' ? std::string("''") : std::string(1, c);
          literal += "'";
        } else {
          literal = std::to_string(v.isNumeric() ? v.asDouble() : static_cast<double>(v.asInt()));
        }
        values += (f > 1 ? "," : "") + literal;
      }
      exec(db, std::string("INSERT INTO ") + table + " VALUES(" + values + ")");
    }
    host::rdd::closeArea();
  }
  exec(db, "COMMIT");
  sqlite3_close(db);
}

double sqliteCold(const std::string& rowsFile, const fs::path& work) {
  const std::string file = (work / "cold.sqlite").string();
  fs::copy_file(rowsFile, file, fs::copy_options::overwrite_existing);
  const Clock::time_point t0 = Clock::now();
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) die("sqlite open");
  exec(db, "PRAGMA synchronous=FULL");
  exec(db, "BEGIN");
  for (const char* sql : kIndexes) exec(db, sql);
  exec(db, "COMMIT");
  for (const char* table : {"parts", "customer", "salesmen", "invoice", "lineitem", "demoinfo"})
    exec(db, std::string("SELECT * FROM ") + table + " LIMIT 1");
  sqlite3_close(db);
  return msSince(t0);
}

double sqliteWarm(const fs::path& work) {
  const std::string file = (work / "cold.sqlite").string();
  const Clock::time_point t0 = Clock::now();
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) die("sqlite open");
  for (const char* table : {"parts", "customer", "salesmen", "invoice", "lineitem", "demoinfo"})
    exec(db, std::string("SELECT * FROM ") + table + " ORDER BY rowid LIMIT 1");
  sqlite3_close(db);
  return msSince(t0);
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 5;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--repeat") repeat = std::max(1, std::atoi(argv[i + 1]));

  const fs::path work = fs::temp_directory_path() / ("twbench-demo-" + std::to_string(::getpid()));
  fs::remove_all(work);
  fs::create_directories(work);
  const fs::path prepared = work / "prepared";
  demo::SampleCounts counts;
  std::string error;
  if (!demo::prepareDataDirectory(prepared.string(), &counts, &error)) die(error);
  tw::session::resetForTesting();
  host::rdd::closeAll();
  const std::string rows = (work / "rows.sqlite").string();
  makeSqliteRows(prepared, rows);

  double cold = 1e300, warm = 1e300, liteCold = 1e300, liteWarm = 1e300;
  for (int r = 0; r < repeat; ++r) {
    const fs::path dir = work / ("run" + std::to_string(r));
    fs::copy(prepared, dir, fs::copy_options::recursive);
    for (const auto& e : fs::directory_iterator(dir))
      if (hasExtension(e.path(), ".ntx")) fs::remove(e.path());
    cold = std::min(cold, startOnce(dir));
    warm = std::min(warm, startOnce(dir));
    fs::remove_all(dir);
    liteCold = std::min(liteCold, sqliteCold(rows, work));
    liteWarm = std::min(liteWarm, sqliteWarm(work));
  }
  fs::remove_all(work);

  std::printf("demonstration start to the main menu: %d customers, %d invoices, %d line items "
              "(best of %d)\n",
              counts.customers, counts.invoices, counts.lineItems, repeat);
  std::printf("%-40s %10s %10s %8s\n", "ms", "ours", "sqlite", "ratio");
  std::printf("%-40s %10.2f %10.2f %8.2f\n", "cold (15 indexes built)", cold, liteCold,
              cold / liteCold);
  std::printf("%-40s %10.2f %10.2f %8.2f\n", "warm (files exist, checked)", warm, liteWarm,
              warm / liteWarm);
  return 0;
}
