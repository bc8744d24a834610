// One full redraw of the demonstration's transaction screen (TRANSACT: customers, their invoices
// with the salesman's name, the invoice's line items with the part's description) against a
// 16 ms frame, on a demonstration database of a few hundred customers and a few thousand line
// items.  The screen runs on the headless back end: a roll back outside a transaction (Alt-R)
// redraws all three windows (every row read again through the contexts and their relations),
// and a move to the next customer refreshes the two child windows.  The peer is SQLite reading
// the same rows for the three windows (the first rows of each, with the two joins) from the
// same data.  Prints milliseconds per redraw (median of the runs), the peer's and the ratio.
//
// Usage: bench_transact_redraw [--customers N] [--redraws K]
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "demo/browse_screens.h"
#include "demo/datadict.h"
#include "demo/demo_user.h"
#include "host/dos/dos.h"
#include "host/error/error.h"
#include "host/item/dates.h"
#include "host/rdd/work_areas.h"
#include "host/screen/headless.h"
#include "host/screen/keys.h"
#include "host/screen/screen.h"
#include "schema/context_facade.h"
#include "session/db.h"
#include "session/users_table.h"

namespace {

using host::Item;
using Clock = std::chrono::steady_clock;
namespace hs = host::screen;

// With the default 300 customers these give 900 invoices and 3600 line items, drawn from 40 parts
// and 8 salesmen.
constexpr int kInvoicesPerCustomer = 3;
constexpr int kLinesPerInvoice = 4;
constexpr int kParts = 40;
constexpr int kSalesmen = 8;
// Each median is printed as "within" when it is at most this many milliseconds, otherwise as
// "OVER".
constexpr double kFrameMs = 16.0;
// The rows the windows show: customers and invoices 8 rows, line items 5.
constexpr int kUpperRows = 8, kLowerRows = 5;

// Exits with status 2, kept apart from main's 0 and from the code that host::error::run returns.
[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_transact_redraw: %s\n", what.c_str());
  std::exit(2);
}

double msBetween(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// Takes its vector by value, so the sort leaves the caller's samples alone. With an even count it
// answers the upper of the two middle values: {1, 2, 3, 4} gives 3. An empty vector gives 0.
double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Gives a scattered but repeatable name that both sides use, so they read the same texts. For
// example, c = 2 gives 15838 % 100003 = 15838, so "NAME15838".
std::string customerName(int c) { return "NAME" + std::to_string((c * 7919) % 100003); }

// Appends one row through a context opened for that row alone and destroyed right after. A failed
// add ends the program instead of leaving the data short.
void add(tw::Db& db, const char* table, std::initializer_list<std::pair<const char*, Item>> v) {
  tw::Context c = tw::Context::open(tw::Table(db.table(table)));
  c.newrec();
  for (const auto& [column, value] : v) c.assign(column, value);
  if (!c.add()) die(std::string("adding to ") + table);
  c.destroy();
}

// Invoice numbers run across all customers, so customer c owns invoices (c-1)*3+1 through c*3.
// runSqlite relies on this numbering for its line-item lookup. Dates fall within 365 days of the
// start day, salesman codes within 1..8 and part numbers within 1..40. For example, invoice 5 with
// l = 3 gives part 1 + 8 % 40 = 9.
void fill(tw::Db& db, int customers) {
  const int32_t day = host::julianFromYmd(2024, 1, 1);
  for (int p = 1; p <= kParts; ++p)
    add(db, "prt", {{"desc", Item::text("PART " + std::to_string(p))},
                    {"price", Item::number(p * 1.25, 6, 2)}});
  for (int s = 1; s <= kSalesmen; ++s)
    add(db, "sm", {{"lname", Item::text("SALES" + std::to_string(s))},
                   {"fname", Item::text("S")}});
  int invoice = 0;
  for (int c = 1; c <= customers; ++c) {
    add(db, "cus", {{"cust_id", Item::integer(c)},
                    {"lname", Item::text(customerName(c))},
                    {"fname", Item::text("F" + std::to_string(c))},
                    {"city", Item::text("CITY")},
                    {"state", Item::text("ST")},
                    {"zip", Item::text("00000")}});
    for (int i = 0; i < kInvoicesPerCustomer; ++i) {
      ++invoice;
      add(db, "inv", {{"cust_id", Item::integer(c)},
                      {"date", Item::date(day + invoice % 365)},
                      {"sm_code", Item::integer(1 + invoice % kSalesmen)}});
      for (int l = 0; l < kLinesPerInvoice; ++l)
        add(db, "line", {{"cust_id", Item::integer(c)},
                         {"inv_no", Item::integer(invoice)},
                         {"part_no", Item::integer(1 + (invoice + l) % kParts)}});
    }
  }
}

struct Figures {
  double redraw = 0;  // ms: all three windows drawn again
  double move = 0;    // ms: the next customer, its invoices and line items
};

// Runs TRANSACT on the headless screen; each idle moment (the screen is drawn and waits for a
// key) ends one measured step and types the next key.
Figures runOurs(int redraws) {
  // The back end must be installed before transact() starts and removed after it returns, because
  // the screen code reaches it through setBackend.
  hs::HeadlessBackend backend;
  hs::setBackend(&backend);
  std::vector<double> redrawMs, moveMs;
  int step = 0;
  Clock::time_point started;
  // The hook drives the whole run. The first idle moment (the first drawing) records nothing and
  // types Alt-R. Each later idle moment records the step just timed and types the next key: Down
  // after a redraw, Alt-R after a move. With redraws = 50 this records steps 1..100, giving 50
  // redraws and 50 moves, and then types Esc.
  backend.setIdleHook([&](hs::HeadlessBackend& b) {
    const Clock::time_point now = Clock::now();
    // An odd step was started by Alt-R and an even one by Down, so odd steps are redraws and even
    // steps are moves.
    if (step > 0) (step % 2 == 1 ? redrawMs : moveMs).push_back(msBetween(started, now));
    if (step >= 2 * redraws) {
      b.pushKey(hs::key::kEsc);
      return;
    }
    b.pushKey(step % 2 == 0 ? hs::key::kAltR : hs::key::kDown);
    ++step;
    // The clock starts after the key is queued, so each sample covers only the screen's handling
    // of that key.
    started = Clock::now();
  });
  demo::transact();
  hs::setBackend(nullptr);
  return {median(redrawMs), median(moveMs)};
}

void exec(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK)
    die("sqlite: " + std::string(err ? err : "?"));
}

// The rows of a statement stepped through and their texts fetched, as a window shows them;
// answers the bytes fetched.
size_t readRows(sqlite3_stmt* s) {
  size_t bytes = 0;
  while (sqlite3_step(s) == SQLITE_ROW) {
    for (int c = 0; c < sqlite3_column_count(s); ++c) {
      const unsigned char* t = sqlite3_column_text(s, c);
      if (t) bytes += std::char_traits<char>::length(reinterpret_cast<const char*>(t));
    }
  }
  sqlite3_reset(s);
  return bytes;
}

// The peer's tables carry only the columns the three windows read. Dates are stored as bare day
// offsets. Journal and sync are turned off only to make the load fast, and the load runs inside
// one transaction.
double runSqlite(const std::string& dir, int customers, int redraws) {
  sqlite3* db = nullptr;
  sqlite3_open((dir + "/peer.sqlite").c_str(), &db);
  exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;");
  exec(db, "CREATE TABLE parts(part_no INTEGER PRIMARY KEY, desc TEXT, price REAL)");
  exec(db, "CREATE TABLE salesmen(sm_code INTEGER PRIMARY KEY, lname TEXT, fname TEXT)");
  exec(db, "CREATE TABLE customer(cust_id INTEGER PRIMARY KEY, lname TEXT, fname TEXT)");
  exec(db, "CREATE TABLE invoice(cust_id INTEGER, inv_no INTEGER, date INTEGER, sm_code INTEGER,"
           " PRIMARY KEY(cust_id, inv_no))");
  exec(db, "CREATE TABLE lineitem(cust_id INTEGER, inv_no INTEGER, line_no INTEGER,"
           " part_no INTEGER, PRIMARY KEY(cust_id, inv_no, line_no))");
  exec(db, "BEGIN");
  for (int p = 1; p <= kParts; ++p)
    exec(db, "INSERT INTO parts VALUES(" + std::to_string(p) + ",'PART " + std::to_string(p) +
                 "'," + std::to_string(p * 1.25) + ")");
  for (int s = 1; s <= kSalesmen; ++s)
    exec(db, "INSERT INTO salesmen VALUES(" + std::to_string(s) + ",'SALES" + std::to_string(s) +
                 "','S')");
  int invoice = 0;
  for (int c = 1; c <= customers; ++c) {
    exec(db, "INSERT INTO customer VALUES(" + std::to_string(c) + ",'" + customerName(c) +
                 "','F" + std::to_string(c) + "')");
    for (int i = 0; i < kInvoicesPerCustomer; ++i) {
      ++invoice;
      exec(db, "INSERT INTO invoice VALUES(" + std::to_string(c) + "," +
                   std::to_string(invoice) + "," + std::to_string(invoice % 365) + "," +
                   std::to_string(1 + invoice % kSalesmen) + ")");
      for (int l = 0; l < kLinesPerInvoice; ++l)
        exec(db, "INSERT INTO lineitem VALUES(" + std::to_string(c) + "," +
                     std::to_string(invoice) + "," + std::to_string(l + 1) + "," +
                     std::to_string(1 + (invoice + l) % kParts) + ")");
    }
  }
  exec(db, "COMMIT");
  // Each statement is prepared once, before timing starts. The LIMITs match the rows the windows
  // show.
  sqlite3_stmt *cus = nullptr, *inv = nullptr, *line = nullptr;
  sqlite3_prepare_v2(db,
                     ("SELECT cust_id, lname, fname FROM customer ORDER BY cust_id LIMIT " +
                      std::to_string(kUpperRows))
                         .c_str(),
                     -1, &cus, nullptr);
  sqlite3_prepare_v2(db,
                     ("SELECT i.cust_id, i.inv_no, i.date, s.lname FROM invoice i LEFT JOIN "
                      "salesmen s ON s.sm_code = i.sm_code WHERE i.cust_id = ?1 ORDER BY "
                      "i.inv_no LIMIT " +
                      std::to_string(kUpperRows))
                         .c_str(),
                     -1, &inv, nullptr);
  sqlite3_prepare_v2(db,
                     ("SELECT l.cust_id, l.line_no, p.desc FROM lineitem l LEFT JOIN parts p ON "
                      "p.part_no = l.part_no WHERE l.cust_id = ?1 AND l.inv_no = ?2 ORDER BY "
                      "l.line_no LIMIT " +
                      std::to_string(kLowerRows))
                         .c_str(),
                     -1, &line, nullptr);
  std::vector<double> ms;
  for (int r = 0; r < redraws; ++r) {
    // Customers are visited in turn: r = 0 reads customer 1, and r = customers wraps back to 1.
    const int customer = 1 + r % customers;
    const Clock::time_point t0 = Clock::now();
    size_t bytes = readRows(cus);
    sqlite3_bind_int(inv, 1, customer);
    bytes += readRows(inv);
    sqlite3_bind_int(line, 1, customer);
    // Uses the customer's first invoice under fill's numbering; for example, customer 4 gives
    // invoice 3*3+1 = 10.
    sqlite3_bind_int(line, 2, (customer - 1) * kInvoicesPerCustomer + 1);
    bytes += readRows(line);
    ms.push_back(msBetween(t0, Clock::now()));
    // A pass that read nothing ends the run rather than reporting a fast time.
    if (bytes == 0) die("the peer read no rows");
  }
  sqlite3_finalize(cus);
  sqlite3_finalize(inv);
  sqlite3_finalize(line);
  sqlite3_close(db);
  return median(ms);
}

}  // namespace

int main(int argc, char** argv) {
  // Sets the defaults that the flags may override. atoi turns a non-numeric value into 0.
  int customers = 300, redraws = 50;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--customers" && i + 1 < argc) customers = std::atoi(argv[++i]);
    else if (a == "--redraws" && i + 1 < argc) redraws = std::atoi(argv[++i]);
    else die("usage: bench_transact_redraw [--customers N] [--redraws K]");
  }
  // The working directory and TWKCONFIG both point at the fresh folder, and the configuration file
  // is written there, before any session code runs. This keeps every file the demo creates inside
  // the folder.
  char pattern[] = "/tmp/twbench_transactXXXXXX";
  const char* tmp = ::mkdtemp(pattern);
  if (!tmp) die("temporary directory");
  const std::string dir = tmp;
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  ::setenv("TWKCONFIG", dir.c_str(), 1);
  std::ofstream(dir + "/tarnwick.cfg") << "MULTIUSER=NO\r\n";
  host::dos::setQuiet(true);
  const int code = host::error::run(argc, argv, [&] {
    // The demo user must exist before demo::tarnwick() runs and before the session logs on. The
    // users work area is closed once the user is added.
    if (!tw::users::createTableIfMissing("")) die("users table");
    host::rdd::WorkArea* users = tw::users::openForAdministration("");
    if (!users || !tw::users::appendUser(*users, demo::demoUser(), demo::demoPassword(),
                                         demo::kDemoUserLevel))
      die("demo user");
    host::rdd::closeArea();
    demo::tarnwick();
    tw::Db db;
    if (!db.logOn(demo::demoUser(), demo::demoPassword())) die("log on");
    db.open();
    // Only the filling is timed here; the figure is printed in seconds.
    const Clock::time_point t0 = Clock::now();
    fill(db, customers);
    std::printf("sample data: %d customers, %d invoices, %d line items (%.1f s)\n", customers,
                customers * kInvoicesPerCustomer,
                customers * kInvoicesPerCustomer * kLinesPerInvoice,
                msBetween(t0, Clock::now()) / 1000);
    // Our side runs while the session is open. The session is closed before SQLite opens its own
    // file in the same folder.
    const Figures ours = runOurs(redraws);
    db.close();
    const double peer = runSqlite(dir, customers, redraws);
    std::printf("TRANSACT on the headless screen, median of %d runs, frame %.0f ms\n", redraws,
                kFrameMs);
    std::printf("%-44s %10s %10s %8s %10s\n", "step", "ours ms", "peer ms", "ratio", "frame");
    // The single peer figure, a read of all three windows, serves as the reference for both of our
    // steps. The ratio prints 0 when the peer time is 0.
    std::printf("%-44s %10.3f %10.3f %8.1f %10s\n", "full redraw of the three windows (Alt-R)",
                ours.redraw, peer, peer > 0 ? ours.redraw / peer : 0,
                ours.redraw <= kFrameMs ? "within" : "OVER");
    std::printf("%-44s %10.3f %10.3f %8.1f %10s\n", "next customer (two child windows)",
                ours.move, peer, peer > 0 ? ours.move / peer : 0,
                ours.move <= kFrameMs ? "within" : "OVER");
    return 0;
  });
  // The old working directory is restored before the folder is removed. The error_code overload
  // makes a failed removal pass silently instead of throwing.
  std::filesystem::current_path(previous);
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return code;
}
