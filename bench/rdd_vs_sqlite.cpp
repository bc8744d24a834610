// The database driver (DBF table, NTX indexes, expression keys) against SQLite on the same
// rows and equivalent statements, in one run: appending, building a name and an id index,
// random exact seeks, a full scan in name order, random locked updates in shared use, and the
// driver's seeks and scans in shared use against its exclusive use.
//
// Usage: bench_rdd_vs_sqlite [--quick] [--repeat K | --rounds K] [--dir PATH] [N ...]
//   N         rows per run (default: 100000 and 1000000); --quick: 10000
//   --repeat  runs everything K times and keeps each line's best (least CPU) figure
//   --rounds  runs K rounds, each one run of every N in turn, ours and the peer taking turns
//             at going first from round to round, and prints each figure's median with the
//             machine's load at the start of every round
//   --dir     where the temporary folder is made (default $TMPDIR or /tmp)
//
// Each figure is the CPU time (user + system) and the wall time of a pass; each pass checks
// what it did (row counts, keys found, scan order, checksums), so a pass that did no work
// fails instead of looking fast.
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "bench/bench_support.h"
#include "host/item/dates.h"
#include "host/item/item.h"
#include "host/rdd/work_areas.h"

namespace {

using namespace bench;
using host::Item;
namespace rdd = host::rdd;

constexpr int kSeeks = 100000;        // random exact seeks per pass
constexpr int kUpdates = 10000;       // random locked updates
constexpr uint64_t kSeed = 0x5eed2026;

// The SQLite settings used throughout; printed with the results.  Our driver writes through
// the OS cache without a journal and flushes to disk only on COMMIT, which no pass calls, so
// SQLite runs without journal and without syncing: the same durability.
constexpr const char* kSqlitePragmas =
    "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;";

// The inputs of one run: rows, the rows sought, the rows updated and their new names.
struct Workload {
  std::vector<Row> rows;
  std::vector<uint32_t> seekRows;    // row indexes (0-based), with repeats
  std::vector<uint32_t> updateRows;  // distinct row indexes
  std::vector<std::string> newNames; // parallel to updateRows, unique as well
  Sums sums;
  // Every name in upper case.  Kept for the whole run: freeing a million small strings just
  // before the passes would leave the heap fragmented, slowing whichever side allocates.
  std::unordered_set<std::string> taken;
};

Workload makeWorkload(size_t n) {
  Rng rng{kSeed + n};
  Workload w;
  std::unordered_set<std::string>& taken = w.taken;
  w.rows = makeRows(n, rng, taken);
  for (int i = 0; i < kSeeks; ++i) w.seekRows.push_back(rng.below(static_cast<uint32_t>(n)));
  std::vector<uint32_t> all(n);
  for (uint32_t i = 0; i < n; ++i) all[i] = i;
  size_t updates = std::min<size_t>(kUpdates, n);
  for (size_t i = 0; i < updates; ++i) {  // partial Fisher-Yates: distinct rows
    std::swap(all[i], all[i + rng.below(static_cast<uint32_t>(n - i))]);
    w.updateRows.push_back(all[i]);
    w.newNames.push_back(freshName(rng, taken));
  }
  w.sums = expectedSums(w.rows);
  return w;
}

// ---- results ------------------------------------------------------------------------------

struct Line {
  std::string what;
  Cost ours;
  Cost peer;  // the exclusive-use figure on the shared-use lines
  std::string peerName;
};

// ---- our driver -----------------------------------------------------------------------------

class Ours {
 public:
  explicit Ours(const std::string& dir) : dbf_(dir + "/items.dbf"), nameNtx_(dir + "/itname.ntx"),
                                          idNtx_(dir + "/itid.ntx") {}

  Cost append(const Workload& w) {
    Item st = Item::arrayOf({field("NAME", "C", kNameLen, 0), field("PRICE", "N", kPriceLen, kPriceDec),
                             field("SOLD", "D", 8, 0), field("ID", "N", kIdLen, 0)});
    check(rdd::createTable(dbf_, st), "DBCREATE");
    Stopwatch t0;
    open(false, false);
    rdd::WorkArea* a = rdd::area();
    for (const Row& r : w.rows) {
      check(a->append(), "append");
      a->putField(1, Item::text(r.name));
      a->putField(2, Item::number(static_cast<double>(r.cents) / 100, kPriceLen, kPriceDec));
      a->putField(3, Item::date(r.julian));
      a->putField(4, Item::integer(r.id, kIdLen));
    }
    rdd::closeArea();  // writes back the cached records and the header (no fsync)
    Cost t = t0.elapsed();
    open(false, false);
    check(rdd::area()->lastRec() == w.rows.size(), "LASTREC() after appending");
    rdd::closeArea();
    return t;
  }

  // Builds the name index (with the deleted marker) and the id index; the cost of each.
  std::pair<Cost, Cost> index() {
    open(false, false);
    rdd::WorkArea* a = rdd::area();
    Stopwatch t0;
    check(a->orderCreate(nameNtx_, kNameKey, {}), "INDEX ON name");
    Cost tName = t0.elapsed();
    t0 = Stopwatch();
    check(a->orderCreate(idNtx_, kIdKey, {}), "INDEX ON id");
    Cost tId = t0.elapsed();
    rdd::closeArea();
    return {tName, tId};
  }

  // Opens the table with both indexes, the name order controlling.
  void open(bool shared, bool withIndexes) {
    check(rdd::use(dbf_, "ITEMS", false, rdd::OpenOptions{shared, false}), "USE");
    if (!withIndexes) return;
    rdd::WorkArea* a = rdd::area();
    check(a->orderListAdd(nameNtx_) && a->orderListAdd(idNtx_), "SET INDEX");
    a->setOrder(1);
  }
  void close() { rdd::closeArea(); }

  Cost seeks(const Workload& w) {
    rdd::WorkArea* a = rdd::area();
    std::string key;
    int found = 0;
    int64_t idSum = 0, expectIds = 0;
    Stopwatch t0;
    for (uint32_t i : w.seekRows) {
      const Row& r = w.rows[i];
      key.assign("A").append(r.upper).resize(1 + kNameLen, ' ');
      if (!a->seek(Item::text(key), false)) continue;
      ++found;
      Item name = a->getField(1), price = a->getField(2), sold = a->getField(3), id = a->getField(4);
      idSum += id.asInt();
      check(name.str().substr(0, r.name.size()) == r.name && sold.asDate() == r.julian &&
                std::llround(price.asDouble() * 100) == r.cents,
            "the row found by a seek");
    }
    Cost t = t0.elapsed();
    for (uint32_t i : w.seekRows) expectIds += w.rows[i].id;
    check(found == static_cast<int>(w.seekRows.size()) && idSum == expectIds, "every seek found");
    return t;
  }

  Cost scan(const Workload& w) {
    rdd::WorkArea* a = rdd::area();
    Sums s;
    std::string prev, cur;
    Stopwatch t0;
    for (a->goTop(); !a->eof(); a->skip(1)) {
      Item name = a->getField(1), price = a->getField(2), sold = a->getField(3), id = a->getField(4);
      cur = host::upper(name.str());
      check(prev <= cur, "scan in name order");
      prev.swap(cur);
      int y, m, d;
      host::ymdFromJulian(sold.asDate(), y, m, d);
      ++s.rows;
      s.ids += id.asInt();
      s.cents += std::llround(price.asDouble() * 100);
      s.days += d;
    }
    Cost t = t0.elapsed();
    check(s == w.sums, "the scan read every row once");
    return t;
  }

  // In shared use: go to the record, lock it, change the name, unlock (which writes the record
  // and updates the indexes).
  Cost updates(const Workload& w) {
    rdd::WorkArea* a = rdd::area();
    Stopwatch t0;
    for (size_t k = 0; k < w.updateRows.size(); ++k) {
      uint32_t rec = w.updateRows[k] + 1;
      a->goTo(rec);
      check(a->lockRecord(), "RLOCK");
      check(a->putField(1, Item::text(w.newNames[k])), "REPLACE name");
      a->unlockRecord(rec);
    }
    Cost t = t0.elapsed();
    for (size_t k = 0; k < w.updateRows.size(); ++k) {  // every new name is in the index
      std::string key = "A" + host::upper(w.newNames[k]);
      key.resize(1 + kNameLen, ' ');
      check(a->seek(Item::text(key), false) && a->recNo() == w.updateRows[k] + 1,
            "seek of an updated name");
    }
    return t;
  }

 private:
  static Item field(const char* n, const char* t, int len, int dec) {
    return Item::arrayOf({Item::text(n), Item::text(t), Item::integer(len), Item::integer(dec)});
  }
  static constexpr const char* kNameKey = "IF(DELETED(),'Z','A')+UPPER(NAME)";
  static constexpr const char* kIdKey = "ID";

  std::string dbf_, nameNtx_, idNtx_;
};

// ---- SQLite -------------------------------------------------------------------------------

class Peer {
 public:
  explicit Peer(const std::string& dir) : path_(dir + "/items.sqlite") {}
  ~Peer() { close(); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  // exclusive: locking_mode=EXCLUSIVE (the file lock kept between statements, as our exclusive
  // use keeps the file); otherwise NORMAL (locks taken and the cache checked per transaction).
  void open(bool exclusive) {
    close();
    if (sqlite3_open(path_.c_str(), &db_) != SQLITE_OK) die("sqlite3_open " + path_);
    exec(db_, kSqlitePragmas);
    exec(db_, exclusive ? "PRAGMA locking_mode=EXCLUSIVE;" : "PRAGMA locking_mode=NORMAL;");
    settings_ = "journal_mode=" + text("PRAGMA journal_mode;") +
                " synchronous=" + text("PRAGMA synchronous;") +
                " page_size=" + text("PRAGMA page_size;") +
                " cache_size=" + text("PRAGMA cache_size;");
  }
  // The settings in force, as SQLite reports them (locking mode apart).
  const std::string& settings() const { return settings_; }
  void close() {
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
  }

  Cost append(const Workload& w) {
    open(true);
    exec(db_, "CREATE TABLE items(name TEXT, price REAL, sold TEXT, id INTEGER);");
    Stopwatch t0;
    exec(db_, "BEGIN;");
    insertItems(db_, w.rows);
    exec(db_, "COMMIT;");
    Cost t = t0.elapsed();
    check(count("SELECT count(*) FROM items;") == static_cast<int64_t>(w.rows.size()), "count(*)");
    return t;
  }

  std::pair<Cost, Cost> index() {
    Stopwatch t0;
    exec(db_, "CREATE INDEX items_name ON items(upper(name));");
    Cost tName = t0.elapsed();
    t0 = Stopwatch();
    exec(db_, "CREATE INDEX items_id ON items(id);");
    Cost tId = t0.elapsed();
    return {tName, tId};
  }

  Cost seeks(const Workload& w) {
    const char* sql = "SELECT name, price, sold, id FROM items WHERE upper(name) = ?;";
    requirePlan(sql, "USING INDEX items_name", "");
    Stmt sel(db_, sql);
    int found = 0;
    int64_t idSum = 0, expectIds = 0;
    Stopwatch t0;
    for (uint32_t i : w.seekRows) {
      const Row& r = w.rows[i];
      sqlite3_bind_text(sel.get(), 1, r.upper.data(), static_cast<int>(r.upper.size()), SQLITE_STATIC);
      if (sel.step()) {
        ++found;
        const char* name = reinterpret_cast<const char*>(sqlite3_column_text(sel.get(), 0));
        double price = sqlite3_column_double(sel.get(), 1);
        const char* sold = reinterpret_cast<const char*>(sqlite3_column_text(sel.get(), 2));
        idSum += sqlite3_column_int(sel.get(), 3);
        check(r.name == name && r.iso == sold && std::llround(price * 100) == r.cents,
              "the row found by a seek");
      }
      sel.reset();
    }
    Cost t = t0.elapsed();
    for (uint32_t i : w.seekRows) expectIds += w.rows[i].id;
    check(found == static_cast<int>(w.seekRows.size()) && idSum == expectIds, "every seek found");
    return t;
  }

  Cost scan(const Workload& w) {
    const char* sql = "SELECT name, price, sold, id FROM items ORDER BY upper(name);";
    requirePlan(sql, "USING INDEX items_name", "TEMP B-TREE");
    Stmt sel(db_, sql);
    Sums s;
    std::string prev, cur;
    Stopwatch t0;
    while (sel.step()) {
      const char* name = reinterpret_cast<const char*>(sqlite3_column_text(sel.get(), 0));
      double price = sqlite3_column_double(sel.get(), 1);
      const char* sold = reinterpret_cast<const char*>(sqlite3_column_text(sel.get(), 2));
      int id = sqlite3_column_int(sel.get(), 3);
      cur = host::upper(name);
      check(prev <= cur, "scan in name order");
      prev.swap(cur);
      ++s.rows;
      s.ids += id;
      s.cents += std::llround(price * 100);
      s.days += (sold[8] - '0') * 10 + (sold[9] - '0');
    }
    Cost t = t0.elapsed();
    check(s == w.sums, "the scan read every row once");
    return t;
  }

  // Each UPDATE its own transaction, as each of our locked updates is visible on its own.
  Cost updates(const Workload& w) {
    Stmt upd(db_, "UPDATE items SET name = ? WHERE rowid = ?;");
    Stopwatch t0;
    for (size_t k = 0; k < w.updateRows.size(); ++k) {
      const std::string& n = w.newNames[k];
      sqlite3_bind_text(upd.get(), 1, n.data(), static_cast<int>(n.size()), SQLITE_STATIC);
      sqlite3_bind_int64(upd.get(), 2, w.updateRows[k] + 1);
      upd.step();
      check(sqlite3_changes(db_) == 1, "UPDATE changed one row");
      upd.reset();
    }
    Cost t = t0.elapsed();
    Stmt sel(db_, "SELECT rowid FROM items WHERE upper(name) = ?;");
    for (size_t k = 0; k < w.updateRows.size(); ++k) {
      std::string u = host::upper(w.newNames[k]);
      sqlite3_bind_text(sel.get(), 1, u.data(), static_cast<int>(u.size()), SQLITE_TRANSIENT);
      check(sel.step() && sqlite3_column_int64(sel.get(), 0) == w.updateRows[k] + 1,
            "select of an updated name");
      sel.reset();
    }
    return t;
  }

 private:
  std::string text(const char* sql) {
    Stmt s(db_, sql);
    return s.step() ? reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0)) : "?";
  }
  int64_t count(const char* sql) {
    Stmt s(db_, sql);
    return s.step() ? sqlite3_column_int64(s.get(), 0) : -1;
  }
  // The query plan must mention `want` and must not mention `avoid` (when given).
  void requirePlan(const char* sql, const char* want, const char* avoid) {
    Stmt s(db_, (std::string("EXPLAIN QUERY PLAN ") + sql).c_str());
    std::string plan;
    while (s.step()) plan += std::string(reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 3))) + "; ";
    if (plan.find(want) == std::string::npos || (*avoid && plan.find(avoid) != std::string::npos))
      die(std::string("unexpected query plan for ") + sql + ": " + plan);
  }

  std::string path_;
  sqlite3* db_ = nullptr;
  std::string settings_;
};

// ---- one run --------------------------------------------------------------------------------

// CPU microseconds of one small system call (a pread of 32 bytes) on this machine: shared use
// makes one (a look at the index semaphore) for each run of index pages it copies from the
// file, where exclusive use makes none.
double smallReadMicros(const std::string& path) {
  constexpr int kReads = 20000;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return 0;
  char buf[32];
  Stopwatch t0;
  for (int i = 0; i < kReads; ++i)
    if (::pread(::fileno(f), buf, sizeof buf, 0) < 0) break;
  double us = t0.elapsed().cpu * 1e6 / kReads;
  std::fclose(f);
  return us;
}

// `peerFirst`: of each pair of passes the peer's runs first (rounds take turns, so that
// neither side always finds the machine's caches the way the other left them).
std::vector<Line> runOne(size_t n, const std::string& parent, bool peerFirst, std::string* settings,
                         double* readMicros) {
  std::string dir = makeTempDir(parent, "twbench");

  Workload w = makeWorkload(n);
  Ours ours(dir);
  Peer peer(dir);
  std::vector<Line> lines;
  auto add = [&](std::string what, Cost o, Cost p, const char* peerName = "SQLite") {
    lines.push_back(Line{std::move(what), o, p, peerName});
  };

  // Runs both sides' parts of a step in this run's order.
  auto inTurn = [&](auto oursPart, auto peerPart) {
    if (peerFirst) {
      peerPart();
      oursPart();
    } else {
      oursPart();
      peerPart();
    }
  };
  Cost oApp, pApp, oName, oId, pName, pId, oSeek, oScan, pSeek, pScan, oSeekS, oScanS, oUpd, pUpd;
  inTurn([&] { oApp = ours.append(w); }, [&] { pApp = peer.append(w); });
  add("1. append all rows", oApp, pApp);
  *settings = peer.settings();
  inTurn([&] { std::tie(oName, oId) = ours.index(); }, [&] { std::tie(pName, pId) = peer.index(); });
  add("2a. index on the name", oName, pName);
  add("2b. index on the id", oId, pId);

  inTurn(
      [&] {
        ours.open(false, true);
        oSeek = ours.seeks(w);
        oScan = ours.scan(w);
        ours.close();
      },
      [&] {
        pSeek = peer.seeks(w);
        pScan = peer.scan(w);
      });
  add("3. 100,000 exact seeks", oSeek, pSeek);
  add("4. scan in name order", oScan, pScan);

  inTurn(
      [&] {
        ours.open(true, true);
        oSeekS = ours.seeks(w);
        oScanS = ours.scan(w);
        oUpd = ours.updates(w);
        ours.close();
      },
      [&] {
        peer.open(false);  // NORMAL locking: each UPDATE locks the file and checks the cache
        pUpd = peer.updates(w);
        peer.close();
      });
  add("6a. seeks, shared", oSeekS, oSeek, "exclusive");
  add("6b. scan, shared", oScanS, oScan, "exclusive");
  add("5. 10,000 locked updates, shared", oUpd, pUpd);

  *readMicros = smallReadMicros(dir + "/items.dbf");
  std::filesystem::remove_all(dir);
  return lines;
}

void print(size_t n, const std::string& how, const std::vector<Line>& lines,
           const std::string& settings, double readMicros) {
  std::printf("\nN = %zu rows, %s; SQLite %s\n", n, how.c_str(), settings.c_str());
  std::printf("%-34s %10s %10s %6s | %10s %10s %6s  %s\n", "", "CPU ms", "", "", "wall ms", "", "", "");
  std::printf("%-34s %10s %10s %6s | %10s %10s %6s  %s\n", "operation", "ours", "peer", "ratio",
              "ours", "peer", "ratio", "peer");
  for (const Line& l : lines)
    std::printf("%-34s %10.1f %10.1f %6.2f | %10.1f %10.1f %6.2f  %s\n", l.what.c_str(),
                l.ours.cpu * 1000, l.peer.cpu * 1000, l.ours.cpu / l.peer.cpu, l.ours.wall * 1000,
                l.peer.wall * 1000, l.ours.wall / l.peer.wall, l.peerName.c_str());
  std::printf("One small system call costs %.2f us of CPU here (shared use makes one per run of "
              "index pages copied from the file).\n", readMicros);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// Each figure of each line is the median of that figure over the rounds.
std::vector<Line> medians(const std::vector<std::vector<Line>>& rounds) {
  std::vector<Line> out = rounds.front();
  for (size_t i = 0; i < out.size(); ++i) {
    auto of = [&](Cost Line::*side, double Cost::*what) {
      std::vector<double> v;
      for (const auto& r : rounds) v.push_back(r[i].*side.*what);
      return median(v);
    };
    out[i].ours = Cost{of(&Line::ours, &Cost::wall), of(&Line::ours, &Cost::cpu)};
    out[i].peer = Cost{of(&Line::peer, &Cost::wall), of(&Line::peer, &Cost::cpu)};
  }
  return out;
}

// The 1-minute load average, as /proc/loadavg gives it ("?" when unreadable).
std::string loadNow() {
  FILE* f = std::fopen("/proc/loadavg", "r");
  char buf[32] = "?";
  if (f) {
    if (std::fscanf(f, "%31s", buf) != 1) std::snprintf(buf, sizeof buf, "?");
    std::fclose(f);
  }
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  bench::programName() = "bench_rdd_vs_sqlite";
  std::vector<size_t> sizes;
  int passes = 1, rounds = 0;
  const char* tmp = std::getenv("TMPDIR");
  std::string parent = tmp && *tmp ? tmp : "/tmp";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--quick") sizes.push_back(10000);
    else if (a == "--dir" && i + 1 < argc) parent = argv[++i];
    else if (a == "--repeat" && i + 1 < argc) passes = std::max(1, std::atoi(argv[++i]));
    else if (a == "--rounds" && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
    else if (!a.empty() && std::all_of(a.begin(), a.end(), ::isdigit)) sizes.push_back(std::stoul(a));
    else die("usage: bench_rdd_vs_sqlite [--quick] [--repeat K | --rounds K] [--dir PATH] [N ...]");
  }
  if (sizes.empty()) sizes = {100000, 1000000};
  for (size_t n : sizes)
    if (n < 1) die("N must be at least 1");
  std::printf("Database driver (DBF/NTX) against SQLite %s\n", sqlite3_libversion());
  std::printf("SQLite: %s locking_mode=EXCLUSIVE for 1-4, NORMAL for 5; page size and cache\n"
              "  size left at their defaults; indexes on upper(name) and on id.  Ours: exclusive USE\n"
              "  for 1-4, shared for 5-6; keys IF(DELETED(),'Z','A')+UPPER(NAME) and ID (numeric).\n"
              "ratio = ours / peer: below 1 is ours faster.  CPU = user + system time of the process.\n",
              kSqlitePragmas);
  if (rounds > 0) {
    std::vector<std::vector<std::vector<Line>>> all(sizes.size());  // size, round, line
    std::vector<std::vector<double>> reads(sizes.size());
    std::vector<std::string> loads;
    std::string settings;
    for (int k = 0; k < rounds; ++k) {
      std::string load = loadNow();
      std::string loadsNow;
      for (size_t s = 0; s < sizes.size(); ++s) {
        double readMicros = 0;
        all[s].push_back(runOne(sizes[s], parent, k % 2 == 1, &settings, &readMicros));
        reads[s].push_back(readMicros);
      }
      loads.push_back(load + "-" + loadNow());
      std::printf("round %d of %d done (%s first), load %s\n", k + 1, rounds,
                  k % 2 ? "SQLite" : "ours", loads.back().c_str());
      std::fflush(stdout);
    }
    std::string how = "medians of " + std::to_string(rounds) + " rounds, load at each round's " +
                      "start-end:";
    for (const std::string& l : loads) how += " " + l;
    for (size_t s = 0; s < sizes.size(); ++s)
      print(sizes[s], how, medians(all[s]), settings, median(reads[s]));
    return 0;
  }
  for (size_t n : sizes) {
    std::string settings;
    std::vector<Line> best;
    double readMicros = 0, bestRead = 0;
    for (int k = 0; k < passes; ++k) {
      keepBest(best, runOne(n, parent, false, &settings, &readMicros), &Line::ours, &Line::peer);
      if (k == 0 || readMicros < bestRead) bestRead = readMicros;
    }
    print(n, "best of " + std::to_string(passes) + (passes == 1 ? " pass" : " passes"), best,
          settings, bestRead);
  }
  return 0;
}
