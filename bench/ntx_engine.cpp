// The NTX index engine on its own against an SQLite index on the same keys, in one run: bulk
// build, inserting one key at a time, random seeks, a full ordered walk and removing half the
// keys; then the engine's shared use (semaphore and change check around every operation)
// against its exclusive use.
//
// Usage: bench_ntx_engine [--dir PATH] [N]      (N keys, default 200000)
//
// Pages are written through to the file as they change (no write-back cache); the figures
// here are what that costs.  Each figure is CPU time (user + system) and wall time; every pass
// checks its result (counts, keys found, order), so a pass that did no work fails.
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "host/rdd/ntx_file.h"

namespace {

using namespace bench;
namespace rdd = host::rdd;

constexpr uint16_t kKeySize = 20;
constexpr int kSeeks = 100000;
constexpr uint64_t kSeed = 0x6e7478;

void report(const char* what, Cost ours, Cost peer, const char* peerName = "sqlite") {
  std::printf("%-34s ours %8.3f s cpu (%7.3f wall)   %s %8.3f s cpu (%7.3f wall)   ratio %5.2f\n",
              what, ours.cpu, ours.wall, peerName, peer.cpu, peer.wall,
              peer.cpu > 0 ? ours.cpu / peer.cpu : 0.0);
}

std::string randomKey(Rng& rng) {
  std::string k(kKeySize, ' ');
  for (int i = 0; i < 12; ++i) k[size_t(i)] = char('A' + rng.next() % 26);
  return k;
}

class Sqlite {
 public:
  explicit Sqlite(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) die("sqlite open");
    exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;");
  }
  ~Sqlite() { sqlite3_close(db_); }
  void exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) die(std::string("sqlite: ") + err);
  }
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK) die("sqlite prepare");
    return s;
  }

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  bench::programName() = "bench_ntx_engine";
  std::string base = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
  size_t n = 200000;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc)
      base = argv[++i];
    else
      n = size_t(std::strtoull(argv[i], nullptr, 10));
  }
  std::string dir = base + "/bench_ntx_" + std::to_string(getpid());
  std::filesystem::create_directories(dir);

  Rng rng{kSeed};
  std::vector<std::string> keys(n);
  for (std::string& k : keys) k = randomKey(rng);
  std::vector<uint32_t> probes(kSeeks);
  for (uint32_t& p : probes) p = uint32_t(rng.next() % n);
  std::printf("NTX engine against SQLite (journal off, synchronous off): %zu keys of %u bytes\n", n,
              kKeySize);

  rdd::NtxDefinition def;
  def.keyExpr = "KEY";
  def.keySize = kKeySize;

  // Bulk build against CREATE INDEX on a filled table.
  Cost ours, peer;
  {
    Stopwatch w;
    rdd::NtxBuilder b(def);
    for (uint32_t r = 0; r < n; ++r) b.add(keys[r], r + 1);
    auto f = rdd::NtxFile::create(dir + "/bulk.ntx", b);
    ours = w.elapsed();
    check(f->count() == n, "bulk count");
  }
  Sqlite bulk(dir + "/bulk.db");
  bulk.exec("CREATE TABLE t(k TEXT, r INTEGER)");
  {
    bulk.exec("BEGIN");
    sqlite3_stmt* ins = bulk.prepare("INSERT INTO t VALUES(?, ?)");
    for (uint32_t r = 0; r < n; ++r) {
      sqlite3_bind_text(ins, 1, keys[r].data(), kKeySize, SQLITE_STATIC);
      sqlite3_bind_int(ins, 2, int(r + 1));
      if (sqlite3_step(ins) != SQLITE_DONE) die("sqlite insert");
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    bulk.exec("COMMIT");
    Stopwatch w;
    bulk.exec("CREATE INDEX ik ON t(k, r)");
    peer = w.elapsed();
  }
  report("bulk build", ours, peer);

  // One key at a time into an empty index.
  auto f = rdd::NtxFile::create(dir + "/one.ntx", rdd::NtxBuilder(def));
  {
    Stopwatch w;
    for (uint32_t r = 0; r < n; ++r) f->insert(keys[r], r + 1);
    ours = w.elapsed();
  }
  Sqlite one(dir + "/one.db");
  one.exec("CREATE TABLE t(k TEXT, r INTEGER); CREATE INDEX ik ON t(k, r);");
  {
    Stopwatch w;
    one.exec("BEGIN");
    sqlite3_stmt* ins = one.prepare("INSERT INTO t VALUES(?, ?)");
    for (uint32_t r = 0; r < n; ++r) {
      sqlite3_bind_text(ins, 1, keys[r].data(), kKeySize, SQLITE_STATIC);
      sqlite3_bind_int(ins, 2, int(r + 1));
      if (sqlite3_step(ins) != SQLITE_DONE) die("sqlite insert");
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    one.exec("COMMIT");
    peer = w.elapsed();
  }
  report("insert one by one", ours, peer);

  // Random exact seeks.
  uint64_t hits = 0;
  {
    Stopwatch w;
    for (uint32_t p : probes) hits += f->seek(keys[p]) ? 1 : 0;
    ours = w.elapsed();
  }
  check(hits == probes.size(), "every seek finds its key");
  uint64_t peerHits = 0;
  {
    Stopwatch w;
    sqlite3_stmt* q = one.prepare("SELECT r FROM t WHERE k >= ? ORDER BY k, r LIMIT 1");
    for (uint32_t p : probes) {
      sqlite3_bind_text(q, 1, keys[p].data(), kKeySize, SQLITE_STATIC);
      if (sqlite3_step(q) == SQLITE_ROW) ++peerHits;
      sqlite3_reset(q);
    }
    sqlite3_finalize(q);
    peer = w.elapsed();
  }
  check(peerHits == probes.size(), "sqlite seeks");
  report("random seeks (100000)", ours, peer);

  // Ordered walk of everything.
  uint64_t walked = 0;
  {
    Stopwatch w;
    std::string prev;
    for (bool ok = f->first(); ok; ok = f->next()) {
      check(prev <= f->key(), "walk order");
      prev.assign(f->key());
      ++walked;
    }
    ours = w.elapsed();
  }
  check(walked == n, "walk count");
  uint64_t peerWalked = 0;
  {
    Stopwatch w;
    sqlite3_stmt* q = one.prepare("SELECT k, r FROM t ORDER BY k, r");
    while (sqlite3_step(q) == SQLITE_ROW) ++peerWalked;
    sqlite3_finalize(q);
    peer = w.elapsed();
  }
  check(peerWalked == n, "sqlite walk count");
  report("ordered walk", ours, peer);

  // Removing every second key.
  {
    Stopwatch w;
    for (uint32_t r = 0; r < n; r += 2) check(f->remove(keys[r], r + 1), "remove");
    ours = w.elapsed();
  }
  {
    Stopwatch w;
    one.exec("BEGIN");
    sqlite3_stmt* del = one.prepare("DELETE FROM t WHERE k = ? AND r = ?");
    for (uint32_t r = 0; r < n; r += 2) {
      sqlite3_bind_text(del, 1, keys[r].data(), kKeySize, SQLITE_STATIC);
      sqlite3_bind_int(del, 2, int(r + 1));
      if (sqlite3_step(del) != SQLITE_DONE) die("sqlite delete");
      sqlite3_reset(del);
    }
    sqlite3_finalize(del);
    one.exec("COMMIT");
    peer = w.elapsed();
  }
  check(f->check().ok(), "tree sound after removes");
  report("remove half", ours, peer);
  f.reset();

  // Shared use against exclusive use: the same seeks and inserts.
  Cost excl, shared;
  for (bool sh : {false, true}) {
    rdd::NtxOpenOptions o;
    o.shared = sh;
    auto g = rdd::NtxFile::open(dir + "/bulk.ntx", o);
    Stopwatch w;
    uint64_t found = 0;
    for (uint32_t p : probes) found += g->seek(keys[p]) ? 1 : 0;
    for (uint32_t i = 0; i < 20000; ++i) g->insert(keys[probes[i]], uint32_t(n + 1 + i + (sh ? 20000 : 0)));
    (sh ? shared : excl) = w.elapsed();
    check(found == probes.size(), "seeks in shared/exclusive use");
  }
  report("100000 seeks + 20000 inserts", shared, excl, "exclusive");

  std::filesystem::remove_all(dir);
  return 0;
}
