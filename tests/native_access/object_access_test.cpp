// The natives' object-access layer: variables by position, the session object, live keys,
// message helpers, error reports, dependent-context invalidation and the fatal assertion.
#include "native/context/object_access.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/classkit/natives.h"
#include "host/error/error.h"
#include "tests/classkit/error_catcher.h"

namespace {

using host::Args;
using host::Frame;
using host::Item;
using namespace host::classkit;
using namespace tw::access;
namespace ctx = tw::ctx;

// ---- variables by position ---------------------------------------------------------------

TEST(ObjectAccessVars, ReadConvertsOrGivesNeutralValues) {
  // Six elements of different kinds; positions 7 and 0 lie outside them.
  Item obj = Item::arrayOf({Item::integer(7), Item::number(3.9), Item::logical(true),
                            Item::text("abc"), Item(), Item::date(2451545)});
  struct Case {
    int pos;
    int32_t asInt;
    bool asLogical;
    const char* asText;
    int kind;
  } cases[] = {
      {1, 7, false, "", host::kKindNumeric},
      {2, 3, false, "", host::kKindFloatNumeric},  // truncated toward zero
      {3, 0, true, "", host::kKindLogical},
      {4, 0, false, "abc", host::kKindCharacter},
      {5, 0, false, "", host::kKindNil},
      {6, 2451545, false, "", host::kKindDate},      // a date reads as its day number
      {7, 0, false, "", host::kKindNil},             // beyond the object
      {0, 0, false, "", host::kKindNil},
  };
  for (const Case& c : cases) {
    // Each accessor converts rather than fails: 3.9 reads as 3, a date reads as its day number,
    // and a kind that does not fit gives 0, false or "".
    EXPECT_EQ(varInt(obj, c.pos), c.asInt) << c.pos;
    EXPECT_EQ(varLogical(obj, c.pos), c.asLogical) << c.pos;
    EXPECT_EQ(varText(obj, c.pos), c.asText) << c.pos;
    EXPECT_EQ(varKind(obj, c.pos), c.kind) << c.pos;
  }
  EXPECT_TRUE(var(Item(), 1).isNil());  // not an object at all
  // An item that is not an array gives NIL from var and 0 from varInt.
  EXPECT_EQ(varInt(Item::integer(5), 1), 0);
}

TEST(ObjectAccessVars, WritesStoreAtThePositionAndIgnoreTheRest) {
  Item obj = Item::array(3);
  setInt(obj, 1, -5);
  setLogical(obj, 2, true);
  // The length is passed explicitly, so the embedded NUL is kept and all 3 bytes are stored.
  setText(obj, 3, std::string_view("x\0y", 3));
  EXPECT_EQ(obj.get(1).asInt(), -5);
  EXPECT_TRUE(obj.get(1).isNumeric());
  EXPECT_TRUE(obj.get(2).isLogical() && obj.get(2).asLogical());
  EXPECT_EQ(obj.get(3).str(), std::string_view("x\0y", 3));
  setInt(obj, 4, 1);
  setText(obj, 0, "no");
  // Writes at position 4, past the end, and at position 0 are ignored, so the array keeps its 3
  // elements.
  EXPECT_EQ(obj.length(), 3u);
  // Arrays are shared, not copied: the variable and the caller see one array.
  Item inner = Item::array(1);
  setVar(obj, 1, inner);
  // The change made through var shows up in inner, so setVar stored the same array and not a copy.
  var(obj, 1).put(1, Item::integer(8));
  EXPECT_EQ(inner.get(1).asInt(), 8);
}

// The rule is that nat must be logical true to give natural mode; failing that, fscope of text
// kind, even empty, gives scoped mode, and any other fscope gives indexed mode.
TEST(ObjectAccessVars, NavigationModeTestsNatBeforeTheFixedPrefix) {
  struct Case {
    Item nat;
    Item fscope;
    NavigationMode mode;
  } cases[] = {
      {Item::logical(true), Item::text("AB"), NavigationMode::naturalMode},
      {Item::logical(true), Item(), NavigationMode::naturalMode},
      {Item::logical(false), Item::text("AB"), NavigationMode::scopedMode},
      {Item::logical(false), Item::text(""), NavigationMode::scopedMode},
      {Item(), Item::text("AB"), NavigationMode::scopedMode},  // nat of another kind: false
      {Item::logical(false), Item(), NavigationMode::indexedMode},
      {Item::logical(false), Item::integer(3), NavigationMode::indexedMode},
  };
  for (const Case& c : cases) {
    // A fresh context with kVarCount slots for each case, so one case cannot leak into the next.
    Item context = Item::array(ctx::kVarCount);
    setVar(context, ctx::nat, c.nat);
    setVar(context, ctx::fscope, c.fscope);
    EXPECT_EQ(navigationMode(context), c.mode) << c.nat.valType() << c.fscope.valType();
  }
}

// ---- the session object and error reports ------------------------------------------------

struct SessionCalls {
  std::vector<std::vector<Item>> errors;  // the arguments of every ERROR
  std::vector<std::vector<Item>> mru;     // the arguments of every SETMRU
};

// The class answers error and setMru as class methods; each call records its arguments from 1 to
// count into calls and returns the receiver.
ClassHandle sessionLikeClass(const char* name, SessionCalls* calls) {
  auto record = [](std::vector<std::vector<Item>>* into) {
    return [into](Frame& f) {
      std::vector<Item> a;
      for (int n = 1; n <= f.count(); ++n) a.push_back(f.item(n));
      into->push_back(a);
      f.ret(f.receiver());
    };
  };
  return ClassBuilder(name)
      .method("init", [](Frame&) {})
      .classMethod("error", record(&calls->errors))
      .classMethod("setMru", record(&calls->mru))
      .build();
}

class SessionTest : public ::testing::Test {
 protected:
  // The session registration is global, so it is cleared both before and after each test.
  void SetUp() override { resetSessionForTesting(); }
  void TearDown() override { resetSessionForTesting(); }
  static void sysHandle(int32_t n) {
    Item a[] = {Item::integer(n)};
    // SYSHANDLE receives a single integer argument, the class handle.
    host::callNative("SYSHANDLE", Args(a, 1));
  }
};

TEST_F(SessionTest, SyshandleRegistersTheClassObjectOnce) {
  SessionCalls first, second;
  ClassHandle h1 = sessionLikeClass("SessTestA", &first);
  ClassHandle h2 = sessionLikeClass("SessTestB", &second);

  EXPECT_TRUE(sessionObject().isNil());  // nothing registered: nothing cached either
  sysHandle(0x10000 + h1);               // only the low 16 bits count
  EXPECT_EQ(sessionClassHandle(), h1);
  Item db = sessionObject();
  // The session object is the registered class's class object itself.
  EXPECT_TRUE(db.sameRef(classObject(h1)));

  sendError(931, Item::text("LNAME"), Item::text("CUSTOMER"));
  // A second SYSHANDLE after an error was sent leaves the first registration in place, so error
  // 925 also goes to the first class.
  sysHandle(h2);  // after an error was sent: the first session object stays
  EXPECT_TRUE(sessionObject().sameRef(db));
  sendError(925);
  ASSERT_EQ(first.errors.size(), 2u);
  EXPECT_TRUE(second.errors.empty());

  const std::vector<Item>& e = first.errors[0];
  ASSERT_EQ(e.size(), 4u);
  // The error code arrives as a number and the two details as text; the fourth argument, not
  // given, arrives as NIL.
  EXPECT_TRUE(e[0].isNumeric());
  EXPECT_EQ(e[0].asInt(), 931);
  EXPECT_EQ(e[1].str(), "LNAME");
  EXPECT_EQ(e[2].str(), "CUSTOMER");
  EXPECT_TRUE(e[3].isNil());
  const std::vector<Item>& bare = first.errors[1];
  ASSERT_EQ(bare.size(), 4u);  // details the caller does not give are sent as NIL
  EXPECT_EQ(bare[0].asInt(), 925);
  EXPECT_TRUE(bare[1].isNil() && bare[2].isNil() && bare[3].isNil());
}

TEST_F(SessionTest, SetMruGoesToTheSession) {
  SessionCalls calls;
  ClassHandle h = sessionLikeClass("SessTestMru", &calls);
  Item table = Item::array(1), context = Item::array(1);
  // With no session registered the call has no effect, so the later count of 1 comes only from the
  // call made after SYSHANDLE.
  sendSetMru(table, context);  // no session yet: nothing happens
  sysHandle(h);
  sendSetMru(table, context);
  ASSERT_EQ(calls.mru.size(), 1u);
  ASSERT_EQ(calls.mru[0].size(), 2u);
  EXPECT_TRUE(calls.mru[0][0].sameRef(table));
  EXPECT_TRUE(calls.mru[0][1].sameRef(context));
}

TEST_F(SessionTest, ErrorWithoutSessionIsRaisedThroughTheErrorBlock) {
  // With no session, sendError raises a host error instead: the code becomes subCode, the first
  // detail becomes operation, the second becomes fileName, and the argument array is passed on as
  // the same array.
  Item args = argArray(Item::integer(1), Item::text("v"));
  auto caught = testing_support::catchError(
      [&] { sendError(943, Item::text("AMOUNT"), Item::text("INVOICE"), args); });
  ASSERT_TRUE(caught.raised);
  EXPECT_EQ(caught.spec.subSystem, "Tarnwick");
  EXPECT_EQ(caught.spec.subCode, 943);
  EXPECT_EQ(caught.spec.operation, "AMOUNT");
  EXPECT_EQ(caught.spec.fileName, "INVOICE");
  EXPECT_TRUE(caught.spec.args.sameRef(args));
}

TEST(ObjectAccessArgs, OneAndTwoElementArrays) {
  Item one = argArray(Item::text("x"));
  ASSERT_EQ(one.length(), 1u);
  EXPECT_EQ(one.get(1).str(), "x");
  Item two = argArray(Item::integer(1), Item());
  ASSERT_EQ(two.length(), 2u);
  EXPECT_EQ(two.get(1).asInt(), 1);
  EXPECT_TRUE(two.get(2).isNil());
}

// ---- message helpers -----------------------------------------------------------------------

TEST(ObjectAccessSends, HelpersSendByNameAndReadTheReply) {
  // Static so that the method lambdas can reach it without a capture; it is cleared in case the
  // test runs again.
  static std::vector<std::string> log;
  log.clear();
  auto logged = [](const char* name, Item reply) {
    return [name, reply](Frame& f) {
      std::string entry = name;
      for (int n = 1; n <= f.count(); ++n) entry += " " + std::to_string(f.item(n).asInt());
      log.push_back(entry);
      f.ret(reply);
    };
  };
  ClassHandle h = ClassBuilder("SendHelpers")
                      .method("top", logged("TOP", Item()))
                      .method("isEmpty", logged("ISEMPTY", Item::logical(true)))
                      .method("dskip", logged("DSKIP", Item::integer(-3)))
                      .method("inDomain", logged("INDOMAIN", Item::text("ok")))
                      .build();
  Item obj = instantiate(h);
  // Each helper sends its message by name with the arguments shown and converts the reply: true
  // from ISEMPTY, -3 from DSKIP, the text from INDOMAIN.
  sendVoid(obj, kMsgTop);
  EXPECT_TRUE(sendIsEmpty(obj));
  EXPECT_EQ(sendDskip(obj, 5), -3);
  EXPECT_EQ(sendInDomain(obj, Item::integer(8), Item::integer(9)).str(), "ok");
  EXPECT_EQ(log, (std::vector<std::string>{"TOP", "ISEMPTY", "DSKIP 5", "INDOMAIN 8 9"}));
}

// ---- live keys ------------------------------------------------------------------------------

TEST(ObjectAccessLiveKey, MarkerGoesInFront) {
  struct Case {
    Item key;
    std::string expected;
  } cases[] = {
      {Item::text(""), "A"},
      {Item::text("SMITH"), "ASMITH"},
      {Item::text(std::string(254, 'k')), "A" + std::string(254, 'k')},  // scratch buffer
      {Item::text(std::string(255, 'k')), "A" + std::string(255, 'k')},  // block: 256 bytes
      {Item::text(std::string(1000, 'z')), "A" + std::string(1000, 'z')},
      {Item(), "A"},
      {Item::integer(12), "A"},
  };
  for (const Case& c : cases) {
    // Every result is text starting with "A"; a key that is NIL or a number gives just "A".
    Item k = liveKey(c.key);
    ASSERT_TRUE(k.isText());
    EXPECT_EQ(k.str(), c.expected) << c.key.length();
  }
}

size_t g_blockRequests = 0;
size_t g_lastBlockSize = 0;
// Counts the requests and remembers the size asked for, but refuses every block so that the
// failure path runs.
void* refuseBlock(size_t n) {
  ++g_blockRequests;
  g_lastBlockSize = n;
  return nullptr;
}

TEST(ObjectAccessLiveKey, LongKeysNeedABlockAndGiveNilWithoutOne) {
  setKeyBlockAllocatorForTesting(refuseBlock);
  g_blockRequests = 0;
  // A 254-byte key plus its marker, 255 bytes in all, is built without asking for a block.
  Item shortKey = liveKey(Item::text(std::string(254, 'k')));
  EXPECT_EQ(g_blockRequests, 0u);
  EXPECT_EQ(shortKey.length(), 255u);
  Item longKey = liveKey(Item::text(std::string(255, 'k')));
  // The default allocator is put back straight after the last liveKey call, before any expectation
  // is checked.
  setKeyBlockAllocatorForTesting(nullptr);
  EXPECT_EQ(g_blockRequests, 1u);
  // The block requested for a 255-byte key is its length plus kKeyBlockSlack; once that request is
  // refused the key is NIL.
  EXPECT_EQ(g_lastBlockSize, 255u + kKeyBlockSlack);
  EXPECT_TRUE(longKey.isNil());
}

// ---- dependent contexts -------------------------------------------------------------------

Item makeContext(const char* name) {
  Item c = Item::array(ctx::kVarCount);
  // Each context starts valid, with an empty children array, and with its name in cargo so the
  // visit order can be read back.
  setLogical(c, ctx::lInvalid, false);
  setVar(c, ctx::aChildren, Item::array(0));
  setText(c, ctx::cargo, name);
  return c;
}

// The children array is shared, so appending through var changes the parent itself.
void adopt(const Item& parent, const Item& child) { var(parent, ctx::aChildren).append(child); }

TEST(ObjectAccessInvalidate, DescendantsBeforeTheirParents) {
  Item parent = makeContext("parent"), child = makeContext("child"),
       grandchild = makeContext("grandchild"), sibling = makeContext("sibling");
  adopt(parent, child);
  adopt(child, grandchild);
  adopt(parent, sibling);

  std::vector<std::string> order;
  forEachContextChildrenFirst(var(parent, ctx::aChildren), [&](const Item& c) {
    order.push_back(varText(c, ctx::cargo));
  });
  // Children are visited depth first, before their parent: the grandchild, then the child, then
  // the sibling.
  EXPECT_EQ(order, (std::vector<std::string>{"grandchild", "child", "sibling"}));

  invalidateChildren(var(parent, ctx::aChildren));
  EXPECT_TRUE(varLogical(child, ctx::lInvalid));
  EXPECT_TRUE(varLogical(grandchild, ctx::lInvalid));
  EXPECT_TRUE(varLogical(sibling, ctx::lInvalid));
  // Only the descendants are marked invalid; the context whose children array was passed is left
  // valid.
  EXPECT_FALSE(varLogical(parent, ctx::lInvalid));  // the moving context itself stays valid

  Item lone = makeContext("lone");
  invalidateChildren(var(lone, ctx::aChildren));  // empty: nothing happens
  // An empty children array and a NIL item both leave everything as it was.
  invalidateChildren(Item());
  EXPECT_FALSE(varLogical(lone, ctx::lInvalid));
}

// ---- fatal assertion ------------------------------------------------------------------------

struct ChildRun {
  std::string out;     // what the child wrote to standard output
  std::string marker;  // what its exit procedure wrote to the side pipe
  int status = -1;
};

// Reads until end of file, which arrives only once every write end of the pipe is closed, and then
// closes the read end.
std::string drain(int fd) {
  std::string s;
  char buf[256];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  close(fd);
  return s;
}

ChildRun runFatalAssertInChild(const char* module, const char* condition) {
  int out[2], side[2];
  if (pipe(out) != 0 || pipe(side) != 0) return {};
  // Pending standard I/O output is flushed before the fork, so it cannot reach the pipe twice
  // through the child's copy of the buffers.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    // The child's standard output goes into the pipe, and each end that a process does not use is
    // closed in that process.
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(side[0]);
    int sideFd = side[1];
    // The exit procedure writes the marker to the side pipe, which shows whether the host's normal
    // exit sequence ran.
    host::error::addExitProcedure([sideFd] { (void)!write(sideFd, "exit-procedure", 14); });
    std::printf("before ");  // buffered output written earlier reaches the pipe first
    fatalAssert(module, condition);
  }
  // The parent closes its write ends; otherwise drain would never see end of file.
  close(out[1]);
  close(side[1]);
  ChildRun r;
  r.out = drain(out[0]);
  r.marker = drain(side[0]);
  // Both pipes are drained before waiting, so a child that fills a pipe cannot stall the wait.
  waitpid(pid, &r.status, 0);
  return r;
}

TEST(ObjectAccessFatal, WritesTheConditionAndEndsWithCode100) {
  ChildRun r = runFatalAssertInChild("TWCON001", "! err");
  // "before " comes first, so output that was still buffered was written out ahead of the
  // assertion text.
  EXPECT_EQ(r.out, "before Assertion failed: TWCON001 ! err");  // no line end
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(WEXITSTATUS(r.status), kFatalExitCode);
  EXPECT_EQ(r.marker, "exit-procedure");  // the host's normal exit sequence ran
}

}  // namespace
