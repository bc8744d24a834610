// Two processes append to one shared table and change indexed keys of each other's records at
// the same time, every record locked while it is written; afterwards the table and both of its
// indexes are consistent: every record keyed exactly once, keys in order, the count right.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "host/error/error.h"
#include "host/rdd/work_areas.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tools/twadmin/admin.h"

namespace {

using host::Item;
namespace rdd = host::rdd;

constexpr int kAppendsPerWriter = 400;

// Both writers open the table before either writes: `ready` gets a byte from each, and `go`
// gives each a byte once both are open.
struct Barrier {
  int ready[2];
  int go[2];
};

// One writer: appends records and, every other step, renames a random existing record.
int writer(const std::string& dir, int id, const Barrier& b) {
  rdd::closeAll();
  host::error::setErrorBlock(Item::block([](host::Args) { return Item::logical(false); }));
  if (!rdd::use(dir + "/T.DBF", "T", true, rdd::OpenOptions{true, false})) return 10;
  rdd::WorkArea* a = rdd::area(0);
  if (!a->orderListAdd(dir + "/TNAME.NTX") || !a->orderListAdd(dir + "/TID.NTX")) return 11;
  char byte = 'r';
  if (::write(b.ready[1], &byte, 1) != 1 || ::read(b.go[0], &byte, 1) != 1) return 14;
  uint32_t seed = 12345u * static_cast<uint32_t>(id);
  for (int i = 0; i < kAppendsPerWriter; ++i) {
    int tries = 0;
    while (!a->append()) {
      if (++tries > 2000) return 12;
      ::usleep(200);
    }
    a->putField(1, Item::text("W" + std::to_string(id) + "N" + std::to_string(i)));
    a->putField(2, Item::integer(id * 1000 + i));
    a->unlockAll();
    if (i % 2 == 1) {
      seed = seed * 1103515245u + 12345u;
      uint32_t n = a->lastRec();
      uint32_t r = 1 + (seed >> 8) % n;
      a->goTo(r);
      int waits = 0;
      while (!a->lockRecord(r)) {
        if (++waits > 2000) return 13;
        ::usleep(200);
      }
      a->goTo(r);  // read the record again now that it is ours
      a->putField(1, Item::text("R" + std::to_string(id) + "X" + std::to_string(i)));
      a->unlockAll();
    }
  }
  rdd::closeAll();
  return 0;
}

TEST(ConcurrentWriters, TableAndIndexesStayConsistent) {
  std::string dir = twtest::makeTempDir("twconc");
  rdd::closeAll();
  Item st = Item::arrayOf(
      {Item::arrayOf({Item::text("NAME"), Item::text("C"), Item::integer(12), Item::integer(0)}),
       Item::arrayOf({Item::text("ID"), Item::text("N"), Item::integer(6), Item::integer(0)})});
  ASSERT_TRUE(rdd::createTable(dir + "/T.DBF", st));
  ASSERT_TRUE(rdd::use(dir + "/T.DBF", "T", true, rdd::OpenOptions{false, false}));
  rdd::WorkArea* a = rdd::area(0);
  ASSERT_TRUE(a->orderCreate(dir + "/TNAME.NTX", "IF(DELETED(),'Z','A')+UPPER(NAME)", {}));
  ASSERT_TRUE(a->orderCreate(dir + "/TID.NTX", "STR(ID,6,0)", {}));
  rdd::closeAll();

  Barrier b;
  ASSERT_EQ(::pipe(b.ready), 0);
  ASSERT_EQ(::pipe(b.go), 0);
  std::fflush(nullptr);
  pid_t pids[2];
  for (int w = 0; w < 2; ++w) {
    pids[w] = ::fork();
    if (pids[w] == 0) ::_exit(writer(dir, w + 1, b));
  }
  ::close(b.ready[1]);
  ::close(b.go[0]);
  // Wait (bounded) until both writers have the table open; a writer that fails first is
  // reported by its exit code below.
  int opened = 0;
  char byte;
  pollfd pfd{b.ready[0], POLLIN, 0};
  while (opened < 2 && ::poll(&pfd, 1, 20000) == 1 && ::read(b.ready[0], &byte, 1) == 1) ++opened;
  EXPECT_EQ(opened, 2);
  EXPECT_EQ(::write(b.go[1], "gg", 2), 2);
  ::close(b.go[1]);
  if (opened < 2)
    for (pid_t p : pids) ::kill(p, SIGKILL);
  ::close(b.ready[0]);
  for (pid_t p : pids) {
    int status = 0;
    ASSERT_EQ(::waitpid(p, &status, 0), p);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }

  twadmin::CheckResult r =
      twadmin::checkFiles(dir + "/T.DBF", {dir + "/TNAME.NTX", dir + "/TID.NTX"});
  for (const std::string& p : r.problems) ADD_FAILURE() << p;
  EXPECT_NE(r.summary.find("2 ind"), std::string::npos) << r.summary;
  ASSERT_TRUE(rdd::use(dir + "/T.DBF", "T", true, rdd::OpenOptions{true, true}));
  EXPECT_EQ(rdd::area(0)->lastRec(), 2u * kAppendsPerWriter);
  rdd::closeAll();
  std::filesystem::remove_all(dir);
}

}  // namespace
