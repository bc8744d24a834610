// Several processes under load, and processes killed at random moments, on one table with two
// indexes.  Writers append, change keys and delete, each writing down what the driver
// acknowledged; readers walk and seek meanwhile; a rebuilder makes an index of its own over
// and over and is refused the ones others have open.  Afterwards `twadmin check` finds
// nothing wrong and every acknowledged change is in the table.
//
// After a kill the indexes may lack the change that was in flight (a DBF/NTX driver keeps no
// journal): the table must still open, hold every acknowledged record and have no index entry
// for a record it does not hold; rebuilding the indexes (twadmin index) then makes the files
// check clean.  TW_KILL_SEEDS sets how many random kills to try (scripts/soak.sh runs many).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "host/dos/dos.h"
#include "host/error/error.h"
#include "host/rdd/work_areas.h"
#include "tests/support/files.h"
#include "tools/twadmin/admin.h"

namespace {

using host::Item;
namespace rdd = host::rdd;
namespace err = host::error;
namespace dos = host::dos;

constexpr const char* kNameKey = "IF(DELETED(),'Z','A')+NAME";
constexpr const char* kIdKey = "STR(ID,8,0)";

std::string makeTempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/twdurable.XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  return ::mkdtemp(buf.data()) ? std::string(buf.data()) : std::string();
}

struct Files {
  std::string dir;
  std::string table() const { return dir + "/L.DBF"; }
  std::string names() const { return dir + "/LNAME.NTX"; }
  std::string ids() const { return dir + "/LID.NTX"; }
  std::string own() const { return dir + "/LOWN.NTX"; }
  std::string acks(int w) const { return dir + "/acks" + std::to_string(w); }
  std::string intents(int w) const { return dir + "/intents" + std::to_string(w); }
};

void createFiles(const Files& f) {
  rdd::closeAll();
  Item st = Item::arrayOf(
      {Item::arrayOf({Item::text("ID"), Item::text("N"), Item::integer(8), Item::integer(0)}),
       Item::arrayOf({Item::text("NAME"), Item::text("C"), Item::integer(12), Item::integer(0)})});
  ASSERT_TRUE(rdd::createTable(f.table(), st));
  std::string error;
  ASSERT_TRUE(twadmin::buildIndex(f.table(), kNameKey, f.names(), false, "", &error)) << error;
  ASSERT_TRUE(twadmin::buildIndex(f.table(), kIdKey, f.ids(), false, "", &error)) << error;
}

// What a writer was told had happened: lines "step A id name", "step C id name", "step D id",
// written to its acknowledgement file (and so to the system) once the driver acknowledged them.
// Every step is first written to its intentions file, so that a change in flight when the
// writer was killed is known: it may or may not have reached the table.
class AckLog {
 public:
  AckLog(const std::string& acks, const std::string& intents)
      : acks_(::open(acks.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)),
        intents_(::open(intents.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)) {}
  ~AckLog() {
    ::close(acks_);
    ::close(intents_);
  }
  void intend(const std::string& line) {
    std::string l = line + "\n";
    if (::write(intents_, l.data(), l.size()) < 0) ::_exit(90);
    pending_ += l;
  }
  void publish() {  // the steps intended so far are acknowledged
    if (!pending_.empty() && ::write(acks_, pending_.data(), pending_.size()) < 0) ::_exit(90);
    pending_.clear();
  }

 private:
  int acks_, intents_;
  std::string pending_;
};

struct State {
  std::string name;
  bool deleted = false;
  friend bool operator==(const State&, const State&) = default;
};

// For each acknowledged record: the states it may show, the acknowledged one first, then the
// states that steps intended after it (not acknowledged) would give.
std::map<long, std::vector<State>> acceptable(const Files& f, int writers) {
  std::map<long, std::vector<State>> out;
  for (int w = 0; w < writers; ++w) {
    std::map<long, State> acked;
    long lastAcked = -1;
    std::ifstream a(f.acks(w));
    long step, id;
    std::string op, name;
    auto apply = [&](State& s) {
      if (op == "D") s.deleted = true;
      else s.name = name;
    };
    while (a >> step >> op >> id) {
      if (op != "D") a >> name;
      apply(acked[id]);
      lastAcked = step;
    }
    for (const auto& [i, s] : acked) out[i].push_back(s);
    std::ifstream in(f.intents(w));
    while (in >> step >> op >> id) {
      if (op != "D") in >> name;
      if (step <= lastAcked || !acked.count(id)) continue;
      State next = out[id].back();
      apply(next);
      out[id].push_back(next);
    }
  }
  return out;
}

// Checks that the table holds every acknowledged change (or a later intended one); returns the
// problems found.
std::vector<std::string> missingAcknowledged(const Files& f, int writers) {
  std::vector<std::string> problems;
  std::map<long, State> have;
  bool ok = twadmin::guarded(
      [&] {
        rdd::OpenOptions o;
        o.shared = true;
        o.readOnly = true;
        if (!rdd::use(f.table(), "CHECKL", true, o)) err::breakWith();
        rdd::WorkArea* a = rdd::area();
        for (uint32_t r = 1; r <= a->lastRec(); ++r) {
          a->goTo(r);
          long id = static_cast<long>(a->getField(1).asDouble());
          std::string name = a->getField(2).textCopy();
          name.erase(name.find_last_not_of(' ') + 1);
          have[id] = State{name, a->deleted()};
        }
      },
      nullptr);
  if (int n = rdd::aliasArea("CHECKL")) rdd::closeArea(n);
  if (!ok) problems.push_back("the table does not open");
  auto show = [](const State& s) { return "'" + s.name + (s.deleted ? "' deleted" : "'"); };
  for (const auto& [id, states] : acceptable(f, writers)) {
    auto it = have.find(id);
    if (it == have.end()) {
      problems.push_back("acknowledged record " + std::to_string(id) + " missing");
    } else if (std::find(states.begin(), states.end(), it->second) == states.end()) {
      problems.push_back("record " + std::to_string(id) + " is " + show(it->second) +
                         ", acknowledged " + show(states.front()));
    }
  }
  return problems;
}

// ---- the processes -------------------------------------------------------------------------

struct Counter {  // errors the driver raised in this process (a busy append lock aside)
  int errors = 0;
  Item block() {
    return Item::block([this](host::Args a) {
      if (err::readError(a.empty() ? Item() : a[0]).genCode != err::kGenAppendLock) ++errors;
      return Item::logical(false);
    });
  }
};

bool openTable(const Files& f, bool shared) {
  rdd::closeAll();
  rdd::OpenOptions o;
  o.shared = shared;
  if (!rdd::use(f.table(), "L", true, o)) return false;
  return rdd::area()->orderListAdd(f.names()) && rdd::area()->orderListAdd(f.ids());
}

template <class Try>
bool retry(Try attempt) {
  for (int i = 0; i < 20000; ++i) {  // others hold locks briefly; a rebuild holds the table
    if (attempt()) return true;
    ::usleep(200);
  }
  return false;
}

// Appends, renames and deletes its own records.  Shared: every change is acknowledged once its
// locks are released; exclusive: at each COMMIT.  Reports each acknowledgement on `progress`
// (a byte per step) when given.  Exit code: the number of errors raised (at most 100).
int writer(const Files& f, int w, int steps, bool shared, uint32_t seed, int progress) {
  Counter c;
  err::setErrorBlock(c.block());
  AckLog log(f.acks(w), f.intents(w));
  std::mt19937 rng(seed);
  std::vector<std::pair<long, uint32_t>> own;  // id, record number
  if (!openTable(f, shared)) return 100;
  for (int i = 0; i < steps; ++i) {
    if (shared && i % 40 == 39 && !openTable(f, shared)) return 100;  // opens race appends
    rdd::WorkArea* a = rdd::area();
    unsigned pick = rng() % 10;
    long id = (w + 1) * 1000000L + i;
    std::string name = "W" + std::to_string(w) + "N" + std::to_string(i);
    if (own.empty() || pick < 6) {
      log.intend(std::to_string(i) + " A " + std::to_string(id) + " " + name);
      if (!retry([&] { return a->append(); })) return 101;
      a->putField(1, Item::integer(id));
      a->putField(2, Item::text(name));
      own.emplace_back(id, a->recNo());
      a->unlockAll();
    } else {
      auto [ownId, rec] = own[rng() % own.size()];
      bool rename = pick < 9;
      log.intend(std::to_string(i) + (rename ? " C " : " D ") + std::to_string(ownId) +
                 (rename ? " " + name : ""));
      a->goTo(rec);
      if (!retry([&] { return a->lockRecord(); })) return 102;
      if (rename) a->putField(2, Item::text(name));
      else a->deleteRecord();
      a->unlockAll();
    }
    if (!shared && i % 25 != 24) continue;  // exclusive use acknowledges at COMMIT
    if (!shared) a->flush();
    log.publish();
    if (progress >= 0 && ::write(progress, "s", 1) != 1) return 103;
  }
  rdd::closeAll();
  log.publish();
  return std::min(c.errors, 100);
}

// Walks both orders while the writers change the table and checks what it can: ids never
// change, so the id order must show them rising and every id seen must be found by a seek; the
// name order must reach records (their names may change under the walk).  It also walks the
// rebuilder's index when it can have it.  Exit code: errors raised plus wrong sights.
int reader(const Files& f, int rounds) {
  Counter c;
  err::setErrorBlock(c.block());
  int wrong = 0;
  auto idOf = [](rdd::WorkArea* a) { return static_cast<long>(a->getField(1).asDouble()); };
  for (int round = 0; round < rounds; ++round) {
    rdd::closeAll();
    rdd::OpenOptions o;
    o.shared = true;
    o.readOnly = true;
    if (!rdd::use(f.table(), "L", true, o)) return 100;
    rdd::WorkArea* a = rdd::area();
    if (!a->orderListAdd(f.names()) || !a->orderListAdd(f.ids())) return 100;
    std::vector<long> ids;
    a->setOrder(2);
    for (a->goTop(); !a->eof(); a->skip(1)) {
      if (!ids.empty() && idOf(a) < ids.back()) ++wrong;
      ids.push_back(idOf(a));
    }
    a->setOrder(1);
    size_t named = 0;
    for (a->goTop(); !a->eof(); a->skip(1)) ++named;
    if (named + 50 < ids.size()) ++wrong;  // only records added meanwhile may differ
    a->setOrder(2);
    for (size_t k = 0; k < ids.size(); k += 7) {
      std::string key = std::to_string(ids[k]);
      if (!a->seek(Item::text(std::string(8 - key.size(), ' ') + key), false) ||
          idOf(a) != ids[k])
        ++wrong;
    }
    // The rebuilder's index: being replaced now and then, it may be refused (error 32).
    int before = c.errors;
    if (dos::exists(f.own()) && a->orderListAdd(f.own())) {
      a->setOrder(3);
      for (a->goTop(); !a->eof(); a->skip(1)) {
      }
    } else {
      c.errors = before;
    }
  }
  rdd::closeAll();
  if (c.errors + wrong) std::fprintf(stderr, "reader: %d errors, %d wrong\n", c.errors, wrong);
  return std::min(c.errors + wrong, 100);
}

// Builds its own index again and again (nobody else maintains it), and tries to rebuild one
// the writers have open, which must be refused with the sharing error.  Exit code 0 when at
// least one build went through and every refusal was a clean one.
int rebuilder(const Files& f, int rounds) {
  int built = 0, unclean = 0;
  err::setErrorBlock(Item::block([&](host::Args a) {
    err::ErrorSpec e = err::readError(a.empty() ? Item() : a[0]);
    bool clean = e.genCode == err::kGenCreate &&
                 (e.osCode == dos::kErrSharingViolation || e.osCode == dos::kErrLockViolation);
    if (!clean) ++unclean;
    return Item::logical(false);
  }));
  for (int round = 0; round < rounds; ++round) {
    rdd::closeAll();
    if (!rdd::use(f.table(), "L", true, rdd::OpenOptions{true, false})) return 100;
    if (rdd::area()->orderCreate(f.own(), "UPPER(NAME)", {})) ++built;
    rdd::area()->orderListClear();
    rdd::area()->orderCreate(f.names(), kNameKey, {});  // open in the writers: refused
  }
  rdd::closeAll();
  return built > 0 && unclean == 0 ? 0 : 1;
}

int waitFor(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

pid_t spawn(const std::function<int()>& body) {
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  return pid;
}

std::vector<std::string> checkProblems(const Files& f) {
  return twadmin::checkFiles(f.table(), {f.names(), f.ids()}).problems;
}

// twadmin index killed at each of its writes, from the first page of the new index to the
// last: the index under the name is the old one, whole, and checks clean against the table.
TEST(Durability, TwadminIndexKilledAtAnyWriteLeavesTheOldIndexWhole) {
  Files f{makeTempDir()};
  ASSERT_FALSE(f.dir.empty());
  createFiles(f);
  rdd::closeAll();
  ASSERT_TRUE(rdd::use(f.table(), "L", true, rdd::OpenOptions{false, false}));
  for (int i = 1; i <= 30000; ++i) {
    ASSERT_TRUE(rdd::area()->append());
    rdd::area()->putField(1, Item::integer(i));
    rdd::area()->putField(2, Item::text("N" + std::to_string(i * 7919 % 30011)));
  }
  rdd::closeAll();
  std::string error;
  ASSERT_TRUE(twadmin::buildIndex(f.table(), kIdKey, f.own(), false, "", &error)) << error;
  const std::string old = twtest::readWholeFile(f.own());
  // The writes of a build over another key into the same name (the index or a file beside it).
  const std::string target = dos::mapPath(f.own());
  auto isBuildWrite = [&](const dos::IoRequest& r) {
    return (r.kind == dos::IoKind::Write || r.kind == dos::IoKind::SetSize) &&
           r.path.compare(0, target.size(), target) == 0;
  };
  int writes = 0;
  dos::setIoFaultHook([&](const dos::IoRequest& r) { return isBuildWrite(r) ? (++writes, 0) : 0; });
  bool built = twadmin::buildIndex(f.table(), kNameKey, f.own(), false, "", &error);
  dos::setIoFaultHook(nullptr);
  ASSERT_TRUE(built) << error;
  ASSERT_GE(writes, 3);
  ASSERT_NE(twtest::readWholeFile(f.own()), old);
  for (int k = 1; k <= writes; ++k) {
    SCOPED_TRACE("killed at write " + std::to_string(k) + " of " + std::to_string(writes));
    twtest::writeWholeFile(f.own(), old);
    pid_t child = spawn([&] {
      int n = 0;
      dos::setIoFaultHook([&](const dos::IoRequest& r) {
        if (isBuildWrite(r) && ++n == k) ::raise(SIGKILL);
        return 0;
      });
      std::string e;
      twadmin::buildIndex(f.table(), kNameKey, f.own(), false, "", &e);
      return 0;
    });
    EXPECT_EQ(waitFor(child), 200) << "the build was not killed";
    EXPECT_TRUE(twtest::readWholeFile(f.own()) == old) << "the old index is not whole";
    for (const std::string& p : twadmin::checkFiles(f.table(), {f.own()}).problems)
      ADD_FAILURE() << p;
  }
  std::filesystem::remove_all(f.dir);
}

TEST(Durability, WritersReadersAndARebuilderAtOnceLoseNothing) {
  Files f{makeTempDir()};
  ASSERT_FALSE(f.dir.empty());
  createFiles(f);
  constexpr int kWriters = 3;
  std::vector<pid_t> writers, others;
  for (int w = 0; w < kWriters; ++w)
    writers.push_back(spawn([&, w] { return writer(f, w, 200, true, 77u + w, -1); }));
  others.push_back(spawn([&] { return reader(f, 12); }));
  others.push_back(spawn([&] { return rebuilder(f, 6); }));
  for (pid_t p : writers) EXPECT_EQ(waitFor(p), 0) << "a writer met errors";
  EXPECT_EQ(waitFor(others[0]), 0) << "the reader saw errors or disorder";
  EXPECT_EQ(waitFor(others[1]), 0) << "the rebuilder built nothing or failed uncleanly";
  for (const std::string& p : checkProblems(f)) ADD_FAILURE() << p;
  for (const std::string& p : missingAcknowledged(f, kWriters)) ADD_FAILURE() << p;
  EXPECT_GT(acceptable(f, kWriters).size(), 300u);
  std::filesystem::remove_all(f.dir);
}

// Kills a writer after a random number of acknowledged steps and a random spin more, in shared
// use (with a second writer going on) and in exclusive use.
TEST(Durability, AWriterKilledAtARandomMomentLosesNothingAcknowledged) {
  const char* env = std::getenv("TW_KILL_SEEDS");
  int seeds = env ? std::max(1, std::atoi(env)) : 6;
  for (int seed = 1; seed <= seeds; ++seed) {
    for (bool shared : {true, false}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + (shared ? " shared" : " exclusive"));
      Files f{makeTempDir()};
      ASSERT_FALSE(f.dir.empty());
      createFiles(f);
      std::mt19937 rng(seed * 7919u + shared);
      int steps = 120;
      int killAfter = 1 + static_cast<int>(rng() % (shared ? steps : steps / 25 - 1));
      int spinMicros = static_cast<int>(rng() % 400);
      int progress[2];
      ASSERT_EQ(::pipe(progress), 0);
      pid_t victim = spawn([&] {
        ::close(progress[0]);
        return writer(f, 0, steps, shared, seed, progress[1]);
      });
      ::close(progress[1]);
      pid_t other = shared ? spawn([&] { return writer(f, 1, 60, true, seed + 1000u, -1); }) : -1;
      char c;
      int seen = 0;
      while (seen < killAfter && ::read(progress[0], &c, 1) == 1) ++seen;
      auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(spinMicros);
      while (std::chrono::steady_clock::now() < until) {
      }
      ::kill(victim, SIGKILL);
      waitFor(victim);
      ::close(progress[0]);
      // The other writer goes on to its end; it may meet an index page that the kill left
      // half-changed (no journal), so only its ending by itself is asked for.
      if (other > 0) EXPECT_LT(waitFor(other), 200) << "the other writer did not end by itself";

      // The table opens and holds every acknowledged change; no index names a record beyond it.
      for (const std::string& p : missingAcknowledged(f, shared ? 2 : 1)) ADD_FAILURE() << p;
      for (const std::string& p : checkProblems(f))
        if (p.find("which the table does not have") != std::string::npos) ADD_FAILURE() << p;
      // Rebuilding the indexes is the recovery; then everything checks clean.
      std::string error;
      EXPECT_TRUE(twadmin::buildIndex(f.table(), kNameKey, f.names(), false, "", &error)) << error;
      EXPECT_TRUE(twadmin::buildIndex(f.table(), kIdKey, f.ids(), false, "", &error)) << error;
      for (const std::string& p : checkProblems(f)) ADD_FAILURE() << p;
      for (const std::string& p : missingAcknowledged(f, shared ? 2 : 1)) ADD_FAILURE() << p;
      std::filesystem::remove_all(f.dir);
    }
  }
}

}  // namespace
