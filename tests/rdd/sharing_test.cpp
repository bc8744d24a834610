// Several processes on one table: opening while others append, and creating or rebuilding a
// file that another process has open.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "host/dos/dos.h"
#include "rdd_support.h"
#include "tests/support/child_process.h"

namespace rddtest {
namespace {

namespace dos = host::dos;

class Sharing : public RddTest {
 protected:
  void makeTable(int records) {
    Item st = Item::arrayOf({row("NAME", "C", 12)});
    ASSERT_TRUE(rdd::createTable(file("T"), st));
    ASSERT_TRUE(rdd::use(file("T"), "T", true, rdd::OpenOptions{false, false}));
    rdd::WorkArea* a = rdd::area();
    ASSERT_TRUE(a->orderCreate(file("T.NTX"), "NAME", {}));
    for (int i = 1; i <= records; ++i) {
      a->append();
      a->putField(1, Item::text("R" + std::to_string(i)));
    }
    rdd::closeAll();
  }
};

// Processes that each open the table, append one record and close, over and over: no open is
// refused (an open racing an append must not take the header's newer count for a fault) and
// every appended record is there.
TEST_F(Sharing, OpeningWhileOthersAppendIsNeverRefusedAndLosesNothing) {
  makeTable(0);
  constexpr int kProcs = 4, kRounds = 150;
  std::fflush(nullptr);
  std::vector<pid_t> pids;
  for (int p = 0; p < kProcs; ++p) {
    pid_t pid = ::fork();
    if (pid == 0) {
      rdd::closeAll();
      int refused = 0;
      err::setErrorBlock(Item::block([&](host::Args) {
        ++refused;
        return Item::logical(false);
      }));
      for (int i = 0; i < kRounds; ++i) {
        if (!rdd::use(file("T"), "T", true, rdd::OpenOptions{true, false})) continue;
        rdd::WorkArea* a = rdd::area();
        if (a->orderListAdd(file("T.NTX"))) {
          int tries = 0;
          while (!a->append() && ++tries < 1000) ::usleep(100);
          a->putField(1, Item::text("P" + std::to_string(p) + "-" + std::to_string(i)));
        }
        rdd::closeAll();
      }
      ::_exit(refused > 100 ? 100 : refused);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "errors in a child (opens refused, appends failed)";
  }
  ASSERT_TRUE(rdd::use(file("T"), "T", true, rdd::OpenOptions{false, true}));
  rdd::WorkArea* a = rdd::area();
  ASSERT_TRUE(a->orderListAdd(file("T.NTX")));
  EXPECT_EQ(a->lastRec(), uint32_t(kProcs * kRounds));
  std::set<std::string> names;
  for (a->goTop(); !a->eof(); a->skip(1)) names.insert(a->getField(1).textCopy());
  EXPECT_EQ(names.size(), size_t(kProcs * kRounds));
  EXPECT_TRUE(errors_.empty());
}

// A process keeps the table and its index open; here, creating the table anew and rebuilding
// the index are refused with the sharing error, and the other process's files stay whole.
TEST_F(Sharing, CreatingOrRebuildingAFileOpenElsewhereIsRefused) {
  makeTable(5);
  int toChild[2], fromChild[2];
  ASSERT_EQ(::pipe(toChild), 0);
  ASSERT_EQ(::pipe(fromChild), 0);
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    // Only the ends it uses: should this test end early, the child reads the end of the pipe
    // and leaves instead of waiting for ever.
    ::close(toChild[1]);
    ::close(fromChild[0]);
    rdd::closeAll();
    bool ok = rdd::use(file("T"), "T", true, rdd::OpenOptions{true, false}) &&
              rdd::area()->orderListAdd(file("T.NTX"));
    char c = ok ? 'o' : 'x';
    if (::write(fromChild[1], &c, 1) != 1 || ::read(toChild[0], &c, 1) != 1) ::_exit(3);
    rdd::WorkArea* a = rdd::area();
    int seen = 0;  // the child still reads every record through its index
    for (a->goTop(); !a->eof(); a->skip(1)) ++seen;
    ::_exit(seen == 5 ? 0 : 4);
  }
  ::close(toChild[0]);
  ::close(fromChild[1]);
  struct Ends {  // the parent's ends, closed however the test ends
    int fd[2];
    ~Ends() { ::close(fd[0]), ::close(fd[1]); }
  } ends{{toChild[1], fromChild[0]}};
  char c = 0;
  pollfd pfd{fromChild[0], POLLIN, 0};
  ASSERT_EQ(::poll(&pfd, 1, 20000), 1);
  ASSERT_EQ(::read(fromChild[0], &c, 1), 1);
  ASSERT_EQ(c, 'o');

  Item st = Item::arrayOf({row("NAME", "C", 12)});
  EXPECT_FALSE(rdd::createTable(file("T"), st));
  EXPECT_EQ(lastGen(), err::kGenCreate);
  EXPECT_EQ(errors_.back().osCode, dos::kErrSharingViolation);

  ASSERT_TRUE(rdd::use(file("T"), "T", true, rdd::OpenOptions{true, false}));
  rdd::WorkArea* a = rdd::area();
  errors_.clear();
  EXPECT_FALSE(a->orderCreate(file("T.NTX"), "NAME", {}));
  ASSERT_FALSE(errors_.empty());
  EXPECT_EQ(errors_.back().genCode, err::kGenCreate);
  EXPECT_EQ(errors_.back().osCode, dos::kErrSharingViolation);
  EXPECT_EQ(a->lastRec(), 5u);
  rdd::closeAll();

  ASSERT_EQ(::write(toChild[1], "g", 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace rddtest
