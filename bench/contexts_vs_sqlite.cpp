// Contexts against the database driver they run on and against SQLite, in one run, on the rows
// of the driver benchmark's items table (unique names, prices, dates, ids) and on a parent
// table of 10,000 rows with 10 child rows each:
//   (a) a context's top and skip through the table in name order reading four cells per row,
//       against the driver's own scan in the same order and SQLite stepping SELECT ... ORDER BY
//       on the same index;
//   (b) two contexts on the table in different orders (name, id) skipping alternately, so that
//       every step changes the current context, against two SQLite statements stepped
//       alternately;
//   (c) 100,000 exact seeks through a context reading four cells, against the driver's seek and
//       SQLite's indexed SELECT;
//   (d) a child context re-synchronised on every parent row, read to its end, against the same
//       join stepped in SQLite;
//   (e) a filtered walk in name order (the filter ID < 1000 lets about one row in ten through),
//       against the driver's scan with the same filter block and SQLite walking the name index
//       with the same condition;
//   (f) makeCurrent of the context that is already current (no set-up: one read, one compare);
//   (g) makeCurrent alternating between two contexts in different orders on one table (the full
//       set-up each time), against the driver's own order change and GOTO.
// Every line runs with the tables open exclusive (SQLite locking_mode=EXCLUSIVE) and shared
// (locking_mode=NORMAL).  Each pass checks what it read (order, counts, sums).
//
// Usage: bench_contexts_vs_sqlite [--quick] [--repeat K] [--only LINES] [--dir PATH] [N]
//   N         rows of the items table (default 1000000); --quick: 20000 rows, 1000 parents
//   --repeat  runs everything K times and keeps each line's best (least CPU) figure
//   --only    the lines to run, e.g. "ac" (default: abcdefg); for profiling one of them
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "host/classkit/classkit.h"
#include "host/dos/dos.h"
#include "host/expr/expr.h"
#include "host/item/dates.h"
#include "host/rdd/work_areas.h"
#include "native/context/context_engine.h"
#include "schema/context_facade.h"
#include "schema/schema.h"
#include "session/db.h"
#include "session/users_table.h"

namespace {

using namespace bench;
using host::Item;
namespace rdd = host::rdd;

constexpr int kSeeks = 100000;
constexpr int kFilterIdBelow = 1000;  // (e): ids are 0 ... 9999
constexpr int kUnforcedCalls = 1000000;
constexpr int kSwitches = 100000;
constexpr int kKidsPerParent = 10;
constexpr uint64_t kSeed = 0x5eed2026;  // the driver benchmark's: the same rows for the same N
constexpr const char* kSqlitePragmas = "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;";

// ---- the workload --------------------------------------------------------------------------

struct Parent {
  std::string pid;    // "P000001" ...
  std::string pname;  // a name of the items
};

struct JoinSums {
  uint64_t rows = 0;
  int64_t knos = 0;
  int64_t cents = 0;
  int64_t nameBytes = 0;  // parent name lengths over all joined rows
  bool operator==(const JoinSums&) const = default;
};

int64_t kidCents(size_t parent, int kno) { return static_cast<int64_t>((parent * 37 + kno * 11) % 100000); }

int dayOf(int32_t julian) {
  int y, m, d;
  host::ymdFromJulian(julian, y, m, d);
  return d;
}

struct Workload {
  std::vector<Row> rows;
  std::vector<uint32_t> seekRows;  // row indexes (0-based), with repeats
  Sums sums;
  Sums filtered;                   // the rows with ID < kFilterIdBelow
  std::vector<Parent> parents;
  JoinSums join;
  std::unordered_set<std::string> taken;  // kept for the run: see the driver benchmark
};

Workload makeWorkload(size_t n, size_t parents) {
  Rng rng{kSeed + n};
  Workload w;
  w.rows = makeRows(n, rng, w.taken);
  for (int i = 0; i < kSeeks; ++i) w.seekRows.push_back(rng.below(static_cast<uint32_t>(n)));
  w.sums = expectedSums(w.rows);
  for (const Row& r : w.rows)
    if (r.id < kFilterIdBelow) w.filtered.add(r.id, r.cents, dayOf(r.julian));
  for (size_t p = 0; p < parents; ++p) {
    char pid[32];
    std::snprintf(pid, sizeof pid, "P%06zu", p + 1);
    w.parents.push_back(Parent{pid, w.rows[p % n].name});
    for (int k = 1; k <= kKidsPerParent; ++k) {
      ++w.join.rows;
      w.join.knos += k;
      w.join.cents += kidCents(p, k);
      w.join.nameBytes += static_cast<int64_t>(w.rows[p % n].name.size());
    }
  }
  return w;
}

// The driver's key of a name in the name index, without the marker: UPPER(NAME) in 20 bytes.
std::string nameKey(const Row& r) {
  std::string k = r.upper;
  k.resize(kNameLen, ' ');
  return k;
}

// Adds one read row to a scan's sums, checking the name order when `prev` is given.
void takeRow(Sums& s, std::string* prev, const Item& name, const Item& price, const Item& sold,
             const Item& id) {
  if (prev) {
    std::string cur = host::upper(name.str());
    check(*prev <= cur, "scan in name order");
    prev->swap(cur);
  }
  s.add(id.asInt(), std::llround(price.asDouble() * 100), dayOf(sold.asDate()));
}

// ---- our side: the session, the dictionary, contexts --------------------------------------------

Item field(const char* n, const char* t, int len, int dec) {
  return Item::arrayOf({Item::text(n), Item::text(t), Item::integer(len), Item::integer(dec)});
}

// Writes a table file straight through the driver (faster than through the library's writes,
// which are not what is measured here).
template <class Fill>
void writeTable(const std::string& path, const Item& structure, Fill fill) {
  check(rdd::createTable(path, structure), "DBCREATE " + path);
  rdd::OpenOptions exclusive{false, false};
  check(rdd::use(path, "FILL", true, exclusive), "USE " + path);
  fill(*rdd::areaByAlias("FILL"));
  rdd::closeArea(rdd::aliasArea("FILL"));
}

class Ours {
 public:
  Ours(const std::string& dir, const Workload& w) : dosDir_(dir + "/") {
    writeTable(dosDir_ + "ITEMS.DBF",
               Item::arrayOf({field("NAME", "C", kNameLen, 0), field("PRICE", "N", kPriceLen, kPriceDec),
                              field("SOLD", "D", 8, 0), field("ID", "N", kIdLen, 0)}),
               [&](rdd::WorkArea& a) {
                 for (const Row& r : w.rows) {
                   a.append();
                   a.putField(1, Item::text(r.name));
                   a.putField(2, Item::number(static_cast<double>(r.cents) / 100, kPriceLen, kPriceDec));
                   a.putField(3, Item::date(r.julian));
                   a.putField(4, Item::integer(r.id, kIdLen));
                 }
               });
    writeTable(dosDir_ + "PARENTS.DBF", Item::arrayOf({field("PID", "C", 7, 0), field("PNAME", "C", kNameLen, 0)}),
               [&](rdd::WorkArea& a) {
                 for (const Parent& p : w.parents) {
                   a.append();
                   a.putField(1, Item::text(p.pid));
                   a.putField(2, Item::text(p.pname));
                 }
               });
    writeTable(dosDir_ + "KIDS.DBF",
               Item::arrayOf({field("PID", "C", 7, 0), field("KNO", "N", 2, 0), field("AMOUNT", "N", 10, 2)}),
               [&](rdd::WorkArea& a) {
                 // Children in an order unlike their key order, as rows arrive in life.
                 for (int k = kKidsPerParent; k >= 1; --k)
                   for (size_t p = 0; p < w.parents.size(); ++p) {
                     a.append();
                     a.putField(1, Item::text(w.parents[p].pid));
                     a.putField(2, Item::integer(k, 2));
                     a.putField(3, Item::number(static_cast<double>(kidCents(p, k)) / 100, 10, 2));
                   }
               });
    std::ofstream(dir + "/tarnwick.cfg") << "MULTIUSER=NO\r\n";
    ::setenv("TWKCONFIG", dir.c_str(), 1);
    host::dos::setQuiet(true);
    Item ntx = host::classkit::classObject(host::classkit::findClass("NTXINDEX"));
    db_.define("bench", dosDir_, std::nullopt, true, Item(), ntx);
    addUser(dosDir_);
    check(db_.logOn("bench", "pw"), "log on");
    db_.open();
    items_ = tw::Table::declare("items", "", "", false);
    items_.column("name", "C", kNameLen);
    items_.column("price", "N", kPriceLen, kPriceDec);
    items_.column("sold", "D");
    items_.column("id", "N", kIdLen);
    items_.index(tw::IndexDef::on({"name"}).asPrimary());
    items_.index(tw::IndexDef::on({"id"}).named("byid"));
    parents_ = tw::Table::declare("parents", "", "", false);
    parents_.column("pid", "C", 7);
    parents_.column("pname", "C", kNameLen);
    parents_.index(tw::IndexDef::on({"pid"}).asPrimary());
    kids_ = tw::Table::declare("kids", "", "", false);
    kids_.column("pid", "C", 7);
    kids_.column("kno", "N", 2);
    kids_.column("amount", "N", 10, 2);
    kids_.index(tw::IndexDef::on({"pid", "kno"}).asPrimary());
    open(false);  // builds the index files
  }

  // Opens the tables exclusive or shared (the session's multiUser decides).
  void open(bool shared) {
    host::classkit::sendWith(db_.object(), "_MULTIUSER", Item::logical(shared));
    for (tw::Table* t : {&items_, &parents_, &kids_}) {
      t->close();
      check(t->open(), "open " + t->filename());
    }
    check(items_.numrecs() > 0, "items counted");
  }

  // The driver's own scan in name order, on the work area the contexts use, with the filter
  // block when there is one.
  Cost driverScan(const Sums& want, const Item& filter = Item()) {
    rdd::WorkArea* a = itemsArea();
    if (filter.isBlock()) a->setFilter(filter);
    Sums s;
    std::string prev;
    Stopwatch t0;
    for (a->goTop(); !a->eof(); a->skip(1)) {
      Item name = a->getField(1), price = a->getField(2), sold = a->getField(3), id = a->getField(4);
      takeRow(s, &prev, name, price, sold, id);
    }
    Cost t = t0.elapsed();
    a->clearFilter();
    tw::context::forgetCurrentContext();  // the work area moved behind the contexts' backs
    check(s == want, "the driver's scan read every row it shows once");
    return t;
  }

  // A context in name order, with the filter block when there is one, read from top to bottom.
  Cost contextScan(const Sums& want, const Item& filter = Item()) {
    tw::Context c = tw::Context::open(items_);
    if (filter.isBlock()) c.setFilter(filter);
    Cells cells(c);
    Sums s;
    std::string prev;
    Stopwatch t0;
    c.top();
    do {
      cells.take(s, &prev);
    } while (c.skip(1) == 1);
    Cost t = t0.elapsed();
    c.destroy();
    check(s == want, "the context's scan read every row it shows once");
    return t;
  }

  Cost twoContexts(const Workload& w) {
    tw::Context byName = tw::Context::open(items_), byId = tw::Context::open(items_, "byid");
    Cells nameCells(byName), idCells(byId);
    Sums s1, s2;
    std::string prev;
    Stopwatch t0;
    byName.top();
    byId.top();
    bool more1 = true, more2 = true;
    while (more1 || more2) {
      if (more1) {
        nameCells.take(s1, &prev);
        more1 = byName.skip(1) == 1;
      }
      if (more2) {
        idCells.take(s2, nullptr);
        more2 = byId.skip(1) == 1;
      }
    }
    Cost t = t0.elapsed();
    byName.destroy();
    byId.destroy();
    check(s1 == w.sums && s2 == w.sums, "both contexts read every row once");
    return t;
  }

  Cost driverSeeks(const Workload& w) {
    rdd::WorkArea* a = itemsArea();
    a->setOrder(1);
    Sums s;
    Stopwatch t0;
    for (uint32_t i : w.seekRows) {
      check(a->seek(Item::text("A" + nameKey(w.rows[i])), false), "the driver's seek");
      takeRow(s, nullptr, a->getField(1), a->getField(2), a->getField(3), a->getField(4));
    }
    Cost t = t0.elapsed();
    tw::context::forgetCurrentContext();
    checkSeekSums(w, s);
    return t;
  }

  Cost contextSeeks(const Workload& w) {
    tw::Context c = tw::Context::open(items_);
    Cells cells(c);
    Sums s;
    Stopwatch t0;
    for (uint32_t i : w.seekRows) {
      check(c.seek(Item::text(nameKey(w.rows[i]))) && c.found(), "the context's seek");
      cells.take(s, nullptr);
    }
    Cost t = t0.elapsed();
    c.destroy();
    checkSeekSums(w, s);
    return t;
  }

  // The filter as an application writes it: an expression compiled into a block, evaluated on
  // the work area's record.
  static Item idFilter() { return host::expr::compile("ID < " + std::to_string(kFilterIdBelow)); }

  Cost unforcedMakeCurrent() {
    tw::Context c = tw::Context::open(items_);
    c.top();
    const Item& object = c.object();
    const int32_t handle = tw::context::currentContextHandle();
    check(handle == c.handle(), "the context is current");
    Stopwatch t0;
    for (int i = 0; i < kUnforcedCalls; ++i) tw::context::makeCurrent(object, false);
    Cost t = t0.elapsed();
    check(tw::context::currentContextHandle() == handle, "still current");
    c.destroy();
    return t;
  }

  // Each call makes the other context current: filter, record, order and MRU set up in full.
  Cost switchingMakeCurrent() {
    tw::Context byName = tw::Context::open(items_), byId = tw::Context::open(items_, "byid");
    byName.top();
    byId.bottom();
    const uint32_t r1 = byName.recno(), r2 = byId.recno();
    rdd::WorkArea* a = itemsArea();
    Stopwatch t0;
    for (int i = 0; i < kSwitches; ++i) tw::context::makeCurrent((i & 1 ? byId : byName).object(), false);
    Cost t = t0.elapsed();
    check(a->recNo() == r2 && tw::context::currentContextHandle() == byId.handle(), "the last switch");
    byName.destroy();
    byId.destroy();
    check(r1 != r2, "two records");
    return t;
  }

  // The same changes made on the driver: order and record.
  Cost driverSwitches() {
    rdd::WorkArea* a = itemsArea();
    a->goTop();
    const uint32_t r1 = a->recNo();
    a->setOrder(2);
    a->goBottom();
    const uint32_t r2 = a->recNo();
    Stopwatch t0;
    for (int i = 0; i < kSwitches; ++i) {
      a->setOrder(i & 1 ? 2 : 1);
      a->goTo(i & 1 ? r2 : r1);
    }
    Cost t = t0.elapsed();
    check(a->recNo() == r2, "the last switch");
    a->setOrder(1);
    tw::context::forgetCurrentContext();
    return t;
  }

  // Every parent row, and for each the child context's rows to its end.
  Cost join(const Workload& w) {
    tw::Context parents = tw::Context::open(parents_), kids = tw::Context::open(kids_);
    kids.childOf(parents, {"pid"});
    tw::Cell pname = parents.cell(2), kno = kids.cell(2), amount = kids.cell(3);
    JoinSums s;
    Stopwatch t0;
    parents.top();
    do {
      const int64_t nameBytes = static_cast<int64_t>(host::trimRight(pname.value().str()).size());
      do {  // the first read re-synchronises the child with its parent
        ++s.rows;
        s.knos += kno.value().asInt();
        s.cents += std::llround(amount.value().asDouble() * 100);
        s.nameBytes += nameBytes;
      } while (kids.skip(1) == 1);
    } while (parents.skip(1) == 1);
    Cost t = t0.elapsed();
    kids.destroy();
    parents.destroy();
    check(s == w.join, "the child context read every child of every parent once");
    return t;
  }

 private:
  // The four cells of a context's record.
  struct Cells {
    explicit Cells(const tw::Context& c) : name(c.cell(1)), price(c.cell(2)), sold(c.cell(3)), id(c.cell(4)) {}
    void take(Sums& s, std::string* prev) {
      takeRow(s, prev, name.value(), price.value(), sold.value(), id.value());
    }
    tw::Cell name, price, sold, id;
  };

  rdd::WorkArea* itemsArea() {
    rdd::WorkArea* a = rdd::area(items_.area());
    check(a != nullptr, "items open");
    a->setOrder(1);
    return a;
  }

  static void checkSeekSums(const Workload& w, const Sums& s) {
    Sums want;
    for (uint32_t i : w.seekRows) want.add(w.rows[i].id, w.rows[i].cents, dayOf(w.rows[i].julian));
    check(s == want, "every seek found its row");
  }

  std::string dosDir_;
  tw::Db db_;
  tw::Table items_{Item()}, parents_{Item()}, kids_{Item()};
};

// ---- SQLite ---------------------------------------------------------------------------------

class Peer {
 public:
  Peer(const std::string& dir, const Workload& w) {
    check(sqlite3_open((dir + "/bench.sqlite").c_str(), &db_) == SQLITE_OK, "sqlite3_open");
    exec(db_, kSqlitePragmas);
    exec(db_, "CREATE TABLE items(name TEXT, price REAL, sold TEXT, id INTEGER);"
              "CREATE TABLE parents(pid TEXT, pname TEXT);"
              "CREATE TABLE kids(pid TEXT, kno INTEGER, amount REAL);");
    exec(db_, "BEGIN;");
    {
      insertItems(db_, w.rows);
      Stmt par(db_, "INSERT INTO parents VALUES(?, ?);");
      for (const Parent& p : w.parents) {
        sqlite3_bind_text(par.get(), 1, p.pid.data(), static_cast<int>(p.pid.size()), SQLITE_STATIC);
        sqlite3_bind_text(par.get(), 2, p.pname.data(), static_cast<int>(p.pname.size()), SQLITE_STATIC);
        par.step();
        par.reset();
      }
      Stmt kid(db_, "INSERT INTO kids VALUES(?, ?, ?);");
      for (int k = kKidsPerParent; k >= 1; --k)
        for (size_t p = 0; p < w.parents.size(); ++p) {
          const std::string& pid = w.parents[p].pid;
          sqlite3_bind_text(kid.get(), 1, pid.data(), static_cast<int>(pid.size()), SQLITE_STATIC);
          sqlite3_bind_int(kid.get(), 2, k);
          sqlite3_bind_double(kid.get(), 3, static_cast<double>(kidCents(p, k)) / 100);
          kid.step();
          kid.reset();
        }
    }
    exec(db_, "COMMIT;");
    exec(db_, "CREATE INDEX items_name ON items(upper(name));"
              "CREATE INDEX items_id ON items(id);"
              "CREATE UNIQUE INDEX parents_pid ON parents(pid);"
              "CREATE UNIQUE INDEX kids_key ON kids(pid, kno);");
  }
  ~Peer() { sqlite3_close(db_); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  // EXCLUSIVE keeps the file lock between statements, as our exclusive use keeps the file;
  // NORMAL takes the locks and checks the cache per statement.
  void lockingMode(bool exclusive) {
    exec(db_, exclusive ? "PRAGMA locking_mode=EXCLUSIVE;" : "PRAGMA locking_mode=NORMAL;");
    exec(db_, "SELECT count(*) FROM parents;");  // takes (or gives up) the lock now
  }

  // In name order, with the condition on id when `idBelow` is given: the same walk as the
  // filtered context's, the name index in order and the condition tested on each row (INDEXED BY
  // keeps SQLite from choosing the id index and a sort, which would be another task).
  Cost scan(const Sums& want, int idBelow = -1) {
    const std::string sql =
        idBelow < 0 ? "SELECT name, price, sold, id FROM items ORDER BY upper(name);"
                    : "SELECT name, price, sold, id FROM items INDEXED BY items_name WHERE id < " +
                          std::to_string(idBelow) + " ORDER BY upper(name);";
    requirePlan(sql.c_str(), "USING INDEX items_name", "TEMP B-TREE");
    Stmt sel(db_, sql.c_str());
    Sums s;
    std::string prev;
    Stopwatch t0;
    while (sel.step()) take(sel, s, &prev);
    Cost t = t0.elapsed();
    check(s == want, "SQLite's scan read every row it selects once");
    return t;
  }

  Cost twoCursors(const Workload& w) {
    const char* byName = "SELECT name, price, sold, id FROM items ORDER BY upper(name);";
    const char* byId = "SELECT name, price, sold, id FROM items ORDER BY id;";
    requirePlan(byId, "USING INDEX items_id", "TEMP B-TREE");
    Stmt a(db_, byName), b(db_, byId);
    Sums s1, s2;
    std::string prev;
    Stopwatch t0;
    bool more1 = true, more2 = true;
    while (more1 || more2) {
      if (more1 && (more1 = a.step())) take(a, s1, &prev);
      if (more2 && (more2 = b.step())) take(b, s2, nullptr);
    }
    Cost t = t0.elapsed();
    check(s1 == w.sums && s2 == w.sums, "both statements read every row once");
    return t;
  }

  Cost seeks(const Workload& w) {
    const char* sql = "SELECT name, price, sold, id FROM items WHERE upper(name) = ?;";
    requirePlan(sql, "USING INDEX items_name", "");
    Stmt sel(db_, sql);
    Sums s, want;
    Stopwatch t0;
    for (uint32_t i : w.seekRows) {
      const Row& r = w.rows[i];
      sqlite3_bind_text(sel.get(), 1, r.upper.data(), static_cast<int>(r.upper.size()), SQLITE_STATIC);
      check(sel.step(), "SQLite's seek");
      take(sel, s, nullptr);
      sel.reset();
    }
    Cost t = t0.elapsed();
    for (uint32_t i : w.seekRows) want.add(w.rows[i].id, w.rows[i].cents, dayOf(w.rows[i].julian));
    check(s == want, "every seek found its row");
    return t;
  }

  Cost join(const Workload& w) {
    // CROSS JOIN keeps the parents outside, as the contexts walk them (without statistics the
    // planner would scan the children and sort); each parent's children come in the order of
    // kids_key, as the child context reads them, without a sort.
    const char* sql =
        "SELECT p.pname, k.kno, k.amount FROM parents p CROSS JOIN kids k ON k.pid = p.pid "
        "ORDER BY p.pid;";
    requirePlan(sql, "INDEX kids_key", "TEMP B-TREE");
    Stmt sel(db_, sql);
    JoinSums s;
    Stopwatch t0;
    while (sel.step()) {
      ++s.rows;
      s.nameBytes += sqlite3_column_bytes(sel.get(), 0);
      s.knos += sqlite3_column_int(sel.get(), 1);
      s.cents += std::llround(sqlite3_column_double(sel.get(), 2) * 100);
    }
    Cost t = t0.elapsed();
    check(s == w.join, "SQLite's join read every child of every parent once");
    return t;
  }

 private:
  static void take(Stmt& st, Sums& s, std::string* prev) {
    const char* name = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0));
    double price = sqlite3_column_double(st.get(), 1);
    const char* sold = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 2));
    int id = sqlite3_column_int(st.get(), 3);
    if (prev) {
      std::string cur = host::upper(name);
      check(*prev <= cur, "scan in name order");
      prev->swap(cur);
    }
    s.add(id, std::llround(price * 100), (sold[8] - '0') * 10 + (sold[9] - '0'));
  }

  void requirePlan(const char* sql, const char* want, const char* avoid) {
    Stmt st(db_, (std::string("EXPLAIN QUERY PLAN ") + sql).c_str());
    std::string plan;
    while (st.step()) plan += std::string(reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 3))) + "; ";
    if (plan.find(want) == std::string::npos || (*avoid && plan.find(avoid) != std::string::npos))
      die(std::string("unexpected query plan for ") + sql + ": " + plan);
  }

  sqlite3* db_ = nullptr;
};

// ---- one run --------------------------------------------------------------------------------

struct Line {
  std::string what;
  Cost ours, driver, peer;
  bool hasDriver = false;
  bool hasPeer = true;
};

std::vector<Line> runOne(size_t n, size_t parents, const std::string& parent, const std::string& only) {
  const std::string dir = makeTempDir(parent, "twctxbench");
  Workload w = makeWorkload(n, parents);
  std::vector<Line> lines;
  {
    Ours ours(dir, w);
    Peer peer(dir, w);
    for (bool shared : {false, true}) {
      const std::string mode = shared ? ", shared" : ", exclusive";
      ours.open(shared);
      peer.lockingMode(!shared);
      auto wanted = [&](char line) { return only.find(line) != std::string::npos; };
      if (wanted('a'))
        lines.push_back({"a. scan, 4 cells a row" + mode, ours.contextScan(w.sums), ours.driverScan(w.sums), peer.scan(w.sums), true});
      if (wanted('b'))
        lines.push_back({"b. two contexts alternating" + mode, ours.twoContexts(w), {}, peer.twoCursors(w), false});
      if (wanted('c'))
        lines.push_back({"c. 100,000 exact seeks" + mode, ours.contextSeeks(w), ours.driverSeeks(w), peer.seeks(w), true});
      if (wanted('d'))
        lines.push_back({"d. child per parent row" + mode, ours.join(w), {}, peer.join(w), false});
      if (wanted('e'))
        lines.push_back({"e. filtered walk, 1 row in 10" + mode, ours.contextScan(w.filtered, Ours::idFilter()),
                         ours.driverScan(w.filtered, Ours::idFilter()), peer.scan(w.filtered, kFilterIdBelow), true});
      if (wanted('f'))
        lines.push_back({"f. 1,000,000 unforced makeCurrent" + mode, ours.unforcedMakeCurrent(), {}, {}, false, false});
      if (wanted('g'))
        lines.push_back({"g. 100,000 switching makeCurrent" + mode, ours.switchingMakeCurrent(),
                         ours.driverSwitches(), {}, true, false});
    }
  }
  std::filesystem::remove_all(dir);
  return lines;
}

void print(size_t n, size_t parents, int passes, const std::vector<Line>& lines) {
  std::printf("\nN = %zu items; %zu parents with %d children each; best of %d pass%s\n", n, parents,
              kKidsPerParent, passes, passes == 1 ? "" : "es");
  std::printf("%-44s %9s %9s %6s %9s %6s | %9s %9s %6s\n", "", "CPU ms", "", "", "", "", "wall ms", "", "");
  std::printf("%-44s %9s %9s %6s %9s %6s | %9s %9s %6s\n", "line", "context", "driver", "c/d",
              "SQLite", "c/S", "context", "SQLite", "c/S");
  for (const Line& l : lines) {
    char driver[32] = "-", ratio[32] = "-", peer[32] = "-", peerRatio[32] = "-", peerWall[32] = "-",
         wallRatio[32] = "-";
    if (l.hasDriver) {
      std::snprintf(driver, sizeof driver, "%.1f", l.driver.cpu * 1000);
      std::snprintf(ratio, sizeof ratio, "%.2f", l.ours.cpu / l.driver.cpu);
    }
    if (l.hasPeer) {
      std::snprintf(peer, sizeof peer, "%.1f", l.peer.cpu * 1000);
      std::snprintf(peerRatio, sizeof peerRatio, "%.2f", l.ours.cpu / l.peer.cpu);
      std::snprintf(peerWall, sizeof peerWall, "%.1f", l.peer.wall * 1000);
      std::snprintf(wallRatio, sizeof wallRatio, "%.2f", l.ours.wall / l.peer.wall);
    }
    std::printf("%-44s %9.1f %9s %6s %9s %6s | %9.1f %9s %6s\n", l.what.c_str(), l.ours.cpu * 1000,
                driver, ratio, peer, peerRatio, l.ours.wall * 1000, peerWall, wallRatio);
  }
}

}  // namespace

int main(int argc, char** argv) {
  bench::programName() = "bench_contexts_vs_sqlite";
  size_t n = 1000000, parents = 10000;
  int passes = 1;
  std::string only = "abcdefg";
  const char* tmp = std::getenv("TMPDIR");
  std::string parent = tmp && *tmp ? tmp : "/tmp";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--quick") {
      n = 20000;
      parents = 1000;
    } else if (a == "--dir" && i + 1 < argc) {
      parent = argv[++i];
    } else if (a == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else if (a == "--repeat" && i + 1 < argc) {
      passes = std::max(1, std::atoi(argv[++i]));
    } else if (!a.empty() && std::all_of(a.begin(), a.end(), ::isdigit)) {
      n = std::stoul(a);
    } else {
      die("usage: bench_contexts_vs_sqlite [--quick] [--repeat K] [--only LINES] [--dir PATH] [N]");
    }
  }
  if (n < 1) die("N must be at least 1");
  std::printf("Contexts against the database driver and SQLite %s\n", sqlite3_libversion());
  std::printf("SQLite: %s locking_mode=EXCLUSIVE on the exclusive lines, NORMAL on the shared\n"
              "  ones; indexes on upper(name), id, parents(pid), kids(pid, kno).  Ours: the tables\n"
              "  opened exclusive or shared by the session; contexts read cells by message, as an\n"
              "  application does.  c/d = context / driver, c/S = context / SQLite: below 1 is the\n"
              "  context faster.  CPU = user + system time of the process.\n",
              kSqlitePragmas);
  std::fflush(stdout);
  std::vector<Line> best;
  for (int k = 0; k < passes; ++k) keepBest(best, runOne(n, parents, parent, only), &Line::ours, &Line::driver, &Line::peer);
  print(n, parents, passes, best);
  return 0;
}
