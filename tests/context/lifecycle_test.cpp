


// The life of contexts: made and destroyed a hundred thousand times with memory flat, and the
// internal faults of the context engine, which end the program with "Assertion failed:", the
// module and the condition, and exit code 100.
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "host/item/gc.h"
#include "session/db_class.h"
#include "session/db_layout.h"
#include "tests/context/context_fixture.h"

namespace {

using namespace contexttest;
namespace ctx = tw::ctx;

TEST_F(ContextTest, HundredThousandContextsMadeAndDestroyedLeaveNothingBehind) {
  Table t = people({{"A", "ann", 1}, {"B", "bo", 2}, {"C", "cy", 3}});
  Context parent = Context::open(t);
  Item contexts = tw::access::var(tw::session::db(), tw::dbv::aContexts);
  // Every third one a child of `parent`, the others ordered by name or code, every fifth
  // one filtered.
  auto round = [&](int i) {
    const bool child = i % 3 == 0;  // follows the parent's code: ordered by code
    Context c = Context::open(t, !child && i % 2 ? "byname" : "");
    if (child) c.childOf(parent);
    if (i % 5 == 0) c.setFilter(Item::block([](host::Args) { return Item::logical(true); }));
    c.skip(1);
    EXPECT_EQ(c.value("code").str().substr(0, 1), child ? "A" : "B") << i;
    c.destroy();
  };
  host::Collector::collect();
  const size_t arrays = host::Collector::liveArrays();
  const size_t blocks = host::Collector::liveBlocks();
  const size_t registered = contexts.length();
  constexpr int kRounds = 100000;
  for (int i = 1; i <= kRounds; ++i) {
    round(i);
    if (HasFailure()) return;
    if (i % 25000 == 0) {
      host::Collector::collect();
      EXPECT_EQ(host::Collector::liveArrays(), arrays) << "after " << i;
    }
  }
  host::Collector::collect();
  EXPECT_EQ(host::Collector::liveArrays(), arrays);
  EXPECT_EQ(host::Collector::liveBlocks(), blocks);
  EXPECT_EQ(contexts.length(), registered);
  EXPECT_EQ(tw::access::var(parent.object(), ctx::aChildren).length(), 0u);
  EXPECT_TRUE(codes().empty());
}

// Runs `body` in a child process and answers what it wrote to standard output and how it ended.
struct Ending {
  std::string out;
  int status = 0;
};

Ending inChild(const std::function<void()>& body) {
  int out[2];
  if (::pipe(out) != 0) return {};
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    body();
    std::fflush(nullptr);
    ::_exit(0);  // the body should not have come back
  }
  ::close(out[1]);
  Ending e;
  char buf[256];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) e.out.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  ::waitpid(pid, &e.status, 0);
  return e;
}

TEST_F(ContextTest, InternalFaultsEndTheProgramNamingTheirModule) {
  Table t = people({{"A", "ann", 1}, {"B", "bo", 2}});
  Context c = Context::open(t);
  const int control = areaOf(t).fieldCount();
  struct Case {
    const char* expected;
    std::function<void()> fault;
  } cases[] = {
      {"Assertion failed: TWCON001 ! err",
       [&] {
         tw::context::setUnreadableFieldForTesting(2);
         c.loadRec();
       }},
      {"Assertion failed: TWCON013 ! err",
       [&] {
         c.skip(1);  // nothing loaded: newrec reads the record control field
         tw::context::setUnreadableFieldForTesting(control);
         c.newrec();
       }},
      {"Assertion failed: TWCON007 ! err",
       [&] {
         tw::context::setUnreadableFieldForTesting(1);  // the key column
         c.setScope(Item::text("A"));
       }},
      {"Assertion failed: TWCON007 wa",
       [&] {
         t.close();
         host::callNativeWith("_TWCON007", c.object());
       }},
  };
  for (const Case& k : cases) {
    Ending e = inChild(k.fault);
    EXPECT_EQ(e.out, k.expected);  // no line end
    ASSERT_TRUE(WIFEXITED(e.status)) << k.expected;
    EXPECT_EQ(WEXITSTATUS(e.status), 100) << k.expected;
  }
}

}  // namespace
