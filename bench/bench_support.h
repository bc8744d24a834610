// Pieces the benchmarks share: the cost of a pass (CPU and wall time), a seeded random
// sequence that is the same on every machine, failing a run that did not do its work, a
// prepared SQLite statement, the users row of a benchmark's session ("bench", password "pw"),
// and the rows of the items table that the driver benchmark and the
// context benchmark both use (unique names, prices, dates, ids) with the sums a full read of
// them must give; for the write benchmarks, a single-user session over a folder and the printed
// line of a comparison.  Header only: each .cpp in bench/ is one program.
#pragma once

#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "host/classkit/classkit.h"
#include "host/dos/dos.h"
#include "host/item/ascii.h"
#include "host/item/dates.h"
#include "host/rdd/work_areas.h"
#include "session/db.h"
#include "session/db_class.h"
#include "session/users_table.h"

namespace bench {

// The program's name in messages; each benchmark sets it first thing in main.
inline const char*& programName() {
  static const char* name = "bench";
  return name;
}

[[noreturn]] inline void die(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", programName(), what.c_str());
  std::exit(2);
}

inline void check(bool ok, const std::string& what) {
  if (!ok) die("check failed: " + what);
}

// ---- cost of a pass ----------------------------------------------------------------------

// Wall time and the process's CPU time (user + system), in seconds.  CPU time is the steadier
// figure on a machine that other work shares.
struct Cost {
  double wall = 0;
  double cpu = 0;
};

inline double cpuSeconds() {
  struct rusage u;
  ::getrusage(RUSAGE_SELF, &u);
  auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return sec(u.ru_utime) + sec(u.ru_stime);
}

class Stopwatch {
 public:
  Cost elapsed() const {
    return Cost{std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0_).count(),
                cpuSeconds() - cpu0_};
  }

 private:
  std::chrono::steady_clock::time_point wall0_ = std::chrono::steady_clock::now();
  double cpu0_ = cpuSeconds();
};

// Keeps, line by line, the pass with the least CPU time of each side: `costs` are the Line's
// Cost members, e.g. keepBest(best, now, &Line::ours, &Line::peer).
template <class Line, class... Costs>
void keepBest(std::vector<Line>& best, const std::vector<Line>& now, Costs Line::*... costs) {
  if (best.empty()) {
    best = now;
    return;
  }
  auto keep = [](Cost& kept, const Cost& c) {
    if (c.cpu < kept.cpu) kept = c;
  };
  for (size_t i = 0; i < best.size() && i < now.size(); ++i) (keep(best[i].*costs, now[i].*costs), ...);
}

// The pass with the least wall time (a cost still all zero takes the first pass).
inline void keepLeastWall(Cost& best, const Cost& now) {
  if (best.wall == 0 || now.wall < best.wall) best = now;
}

// A new folder `prefix`.XXXXXX in `parent`, for one run's files.
inline std::string makeTempDir(const std::string& parent, const char* prefix) {
  std::string tmpl = parent + "/" + prefix + ".XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) die("cannot make a folder in " + parent);
  return buf.data();
}

// A new folder `prefix`.XXXXXX in $TMPDIR (default /tmp); the caller removes it.
inline std::string freshDir(const char* prefix) {
  const char* base = std::getenv("TMPDIR");
  return makeTempDir(base && *base ? base : "/tmp", prefix);
}

// ---- random numbers ----------------------------------------------------------------------

struct Rng {  // splitmix64: the same sequence on every machine
  uint64_t s;
  uint64_t next() {
    uint64_t z = (s += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
};

// ---- SQLite --------------------------------------------------------------------------------

class Stmt {
 public:
  Stmt(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &s_, nullptr) != SQLITE_OK)
      die(std::string("prepare: ") + sqlite3_errmsg(db) + ": " + sql);
  }
  ~Stmt() { sqlite3_finalize(s_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  sqlite3_stmt* get() { return s_; }
  bool step() {  // true: a row
    int rc = sqlite3_step(s_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) die(std::string("step: ") + sqlite3_errmsg(db_));
    return false;
  }
  void reset() { sqlite3_reset(s_); }

 private:
  sqlite3* db_;
  sqlite3_stmt* s_ = nullptr;
};

inline void exec(sqlite3* db, const char* sql) {
  char* msg = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
    std::string m = msg ? msg : "?";
    sqlite3_free(msg);
    die(std::string("exec: ") + m + ": " + sql);
  }
}

inline void exec(sqlite3* db, const std::string& sql) { exec(db, sql.c_str()); }

// The first column of the first row of a query; -1 when it gives none.
inline int64_t queryInt(sqlite3* db, const std::string& sql) {
  Stmt st(db, sql.c_str());
  return st.step() ? sqlite3_column_int64(st.get(), 0) : -1;
}

inline int64_t countOf(sqlite3* db, const std::string& table) {
  return queryInt(db, "SELECT count(*) FROM " + table);
}

// Steps a statement that gives no row, and resets it.
inline void stepOnce(sqlite3_stmt* st, const char* what) {
  if (sqlite3_step(st) != SQLITE_DONE) die(std::string("sqlite step: ") + what);
  sqlite3_reset(st);
}

// ---- the items table ------------------------------------------------------------------------

inline constexpr int kNameLen = 20;   // NAME C 20
inline constexpr int kPriceLen = 10;  // PRICE N 10,2
inline constexpr int kPriceDec = 2;
inline constexpr int kIdLen = 4;      // ID N 4,0

struct Row {
  std::string name;   // 8 to 20 letters, mixed case, no trailing blanks; unique in upper case
  std::string upper;  // UPPER(name)
  int64_t cents;      // price * 100
  int32_t julian;     // the date as a Julian day
  std::string iso;    // the date as SQLite keeps it: YYYY-MM-DD
  int id;             // 0 ... 9999
};

// A name whose upper-case form is in no row yet (it is added to `taken`).
inline std::string freshName(Rng& rng, std::unordered_set<std::string>& taken) {
  for (;;) {
    int len = 8 + static_cast<int>(rng.below(kNameLen - 8 + 1));
    std::string s(len, ' ');
    for (int i = 0; i < len; ++i)
      s[i] = static_cast<char>((i == 0 || rng.below(4) == 0 ? 'A' : 'a') + rng.below(26));
    if (taken.insert(host::upper(s)).second) return s;
  }
}

inline std::vector<Row> makeRows(size_t n, Rng& rng, std::unordered_set<std::string>& taken) {
  std::vector<Row> rows(n);
  int32_t base = host::julianFromYmd(1990, 1, 1);
  for (Row& r : rows) {
    r.name = freshName(rng, taken);
    r.upper = host::upper(r.name);
    r.cents = static_cast<int64_t>(rng.below(10000000));  // 0.00 ... 99999.99
    r.julian = base + static_cast<int32_t>(rng.below(365 * 30));
    int y, m, d;
    host::ymdFromJulian(r.julian, y, m, d);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
    r.iso = buf;
    r.id = static_cast<int>(rng.below(10000));
  }
  return rows;
}

// What a full read of the rows must add up to.
struct Sums {
  uint64_t rows = 0;
  int64_t ids = 0;
  int64_t cents = 0;
  int64_t days = 0;  // day of month over all rows
  bool operator==(const Sums&) const = default;
  void add(int id, int64_t cents_, int day) {
    ++rows;
    ids += id;
    cents += cents_;
    days += day;
  }
};

inline Sums expectedSums(const std::vector<Row>& rows) {
  Sums s;
  for (const Row& r : rows) {
    int y, m, d;
    host::ymdFromJulian(r.julian, y, m, d);
    s.add(r.id, r.cents, d);
  }
  return s;
}

// Inserts the rows into an SQLite table items(name, price, sold, id), in one statement stepped
// once per row; the caller opens and commits the transaction.
inline void insertItems(sqlite3* db, const std::vector<Row>& rows) {
  Stmt ins(db, "INSERT INTO items(name, price, sold, id) VALUES(?, ?, ?, ?);");
  for (const Row& r : rows) {
    sqlite3_bind_text(ins.get(), 1, r.name.data(), static_cast<int>(r.name.size()), SQLITE_STATIC);
    sqlite3_bind_double(ins.get(), 2, static_cast<double>(r.cents) / 100);
    sqlite3_bind_text(ins.get(), 3, r.iso.data(), static_cast<int>(r.iso.size()), SQLITE_STATIC);
    sqlite3_bind_int(ins.get(), 4, r.id);
    ins.step();
    ins.reset();
  }
}

// ---- the session ---------------------------------------------------------------------------

// The users row the administration tool would write: user "bench", password "pw", level 1.
inline void addUser(const std::string& dosDir) {
  namespace users = tw::users;
  host::rdd::OpenOptions shared;
  check(host::rdd::use(users::filePath(dosDir, users::kTableFile), "ADDUSER", true, shared), "users table");
  host::rdd::WorkArea* a = host::rdd::areaByAlias("ADDUSER");
  a->orderListAdd(users::filePath(dosDir, users::kIndexFile));
  a->append();
  a->putField(users::kFieldName, host::Item::text(users::scrambledName("bench")));
  a->putField(users::kFieldPassword, host::Item::text(users::scrambledPassword("pw")));
  a->putField(users::kFieldLevel, host::Item::text(users::scrambledLevel(1)));
  a->putField(users::kFieldInTx, host::Item::logical(false));
  a->flush();
  host::rdd::closeArea(a->number());
}

// Whether the session has transactions (begin and commit) to run the writes in.
inline bool sessionHasTransactions() {
  const auto side = host::classkit::metaclassOf(tw::session::dbClass());
  return host::classkit::understands(side, "BEGIN") && host::classkit::understands(side, "COMMIT");
}

// A single-user database defined over `dir` (its configuration folder too), with the user added
// unless told otherwise; open() logs on and opens with alwaysCommit as given.  Closed and
// forgotten at the end.
class OurDatabase {
 public:
  explicit OurDatabase(const std::string& dir, bool withUser = true) {
    const std::string dosDir = dir + "/";
    std::ofstream(dir + "/tarnwick.cfg") << "MULTIUSER=NO\r\n";
    ::setenv("TWKCONFIG", dir.c_str(), 1);
    host::dos::setQuiet(true);
    host::Item ntx = host::classkit::classObject(host::classkit::findClass("NTXINDEX"));
    db.define("bench", dosDir, std::nullopt, true, host::Item(), ntx);
    if (withUser) addUser(dosDir);
  }
  ~OurDatabase() {
    db.close();
    db.logOff();
    tw::session::resetForTesting();
    host::rdd::closeAll();
  }
  void open(bool alwaysCommit = false) {
    if (!db.logOn("bench", "pw")) die("log on");
    db.setAlwaysCommit(alwaysCommit);
    db.open();
    check(db.isOpen(), "open");
  }
  tw::Db db;
};

// ---- printing -------------------------------------------------------------------------------

inline void printHeader() {
  std::printf("%-58s %9s %9s %7s   %9s %9s %7s\n", "", "ours", "sqlite", "ratio", "ours cpu",
              "sqlite cpu", "ratio");
}

inline void printLine(const std::string& what, const Cost& ours, const Cost& peer) {
  std::printf("%-58s %9.3f %9.3f %7.2f   %9.3f %9.3f %7.2f\n", what.c_str(), ours.wall, peer.wall,
              ours.wall / peer.wall, ours.cpu, peer.cpu, ours.cpu / peer.cpu);
}

}  // namespace bench
