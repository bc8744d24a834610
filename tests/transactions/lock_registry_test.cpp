// The session's lock registry: holds counted per record and per table, one physical lock per
// record however many holds, escalation to the file lock after nEscalate records and back, the
// owner code of a row written by another session's unfinished transaction, time-outs, the end of
// a transaction giving back exactly its own holds, and the faults 912, 919 and 921.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "host/screen/keyboard.h"
#include "native/keys/control_field.h"
#include "tests/transactions/tx_fixture.h"

namespace txtest {
namespace {

class LockRegistry : public TxTest {};

TEST_F(LockRegistry, TwoContextsOnOneRecordTakeOneHostLockAndReleaseItWithTheLastHold) {
  Table t = items(3);
  Context a = Context::open(t), b = Context::open(t);
  ASSERT_TRUE(lockContext(a, 2));
  ASSERT_TRUE(lockContext(b, 2));
  EXPECT_EQ(recordCounts(t, 2), std::make_pair(2, 0));
  EXPECT_TRUE(physicallyLocked(t, 2));
  EXPECT_FALSE(physicallyLocked(t, 1));
  EXPECT_TRUE(unLockContext(a, 2));
  EXPECT_TRUE(recLocked(t, 2));
  EXPECT_TRUE(physicallyLocked(t, 2));
  EXPECT_TRUE(unLockContext(b, 2));
  EXPECT_FALSE(recLocked(t, 2));
  EXPECT_FALSE(physicallyLocked(t, 2));
  EXPECT_TRUE(entryOf(t).isNil()) << "an entry holding nothing leaves the registry";
  // A record the session does not hold: nothing happens, the answer is still true.
  EXPECT_TRUE(unLockContext(a, 3));
  EXPECT_TRUE(codes().empty());
}

TEST_F(LockRegistry, TheLockAfterNEscalateRecordsTakesTheFileLockAndGoesBackBelowIt) {
  Table t = items(20);
  Context c = Context::open(t);
  for (uint32_t r = 1; r <= 16; ++r) ASSERT_TRUE(lockContext(c, r)) << r;
  EXPECT_FALSE(escalated(t));
  EXPECT_FALSE(tabLocked(t));
  // The 17th distinct record: the table's file lock instead of a record lock.
  ASSERT_TRUE(lockContext(c, 17));
  EXPECT_TRUE(escalated(t));
  EXPECT_TRUE(tabLocked(t));
  EXPECT_TRUE(physicallyLocked(t, 20)) << "the file lock covers records never asked for";
  // Records already held, and the escalated table, still count their holds.
  EXPECT_TRUE(lockContext(c, 3));
  EXPECT_EQ(recordCounts(t, 3).first, 2);
  // Down to nEscalate record entries: the table goes back to record locks.
  EXPECT_TRUE(unLockContext(c, 17));
  EXPECT_FALSE(escalated(t));
  EXPECT_FALSE(physicallyLocked(t, 20));
  EXPECT_TRUE(physicallyLocked(t, 1)) << "the remaining record locks are taken again";
  EXPECT_TRUE(physicallyLocked(t, 16));
  EXPECT_TRUE(codes().empty());
}

TEST_F(LockRegistry, TableLocksCountAndTheFileLockGoesWithTheLastHold) {
  Table t = items(3);
  Context c = Context::open(t);
  ASSERT_TRUE(lockContext(c, 1));
  ASSERT_TRUE(send("LOCKTABLE", t.object()).asLogical());
  ASSERT_TRUE(send("LOCKTABLE", t.object()).asLogical());
  EXPECT_EQ(entryOf(t).get(tw::locks::entry::tableCount).asInt(), 2);
  EXPECT_TRUE(physicallyLocked(t, 3));
  EXPECT_TRUE(send("UNLOCKTABLE", t.object()).asLogical());
  EXPECT_TRUE(physicallyLocked(t, 3));
  EXPECT_TRUE(send("UNLOCKTABLE", t.object()).asLogical());
  EXPECT_FALSE(physicallyLocked(t, 3));
  EXPECT_TRUE(physicallyLocked(t, 1)) << "the record held before keeps its lock";
  // The table's own lock and unlock go through the registry too.
  EXPECT_TRUE(host::classkit::send(t.object(), "LOCK").asLogical());
  EXPECT_TRUE(tabLocked(t));
  EXPECT_TRUE(host::classkit::send(t.object(), "UNLOCK").asLogical());
  EXPECT_FALSE(tabLocked(t));
  // Unlocking a table not locked changes nothing and succeeds.
  EXPECT_TRUE(send("UNLOCKTABLE", t.object()).asLogical());
  EXPECT_TRUE(codes().empty());
}

TEST_F(LockRegistry, ARecordOwnedByAnotherSessionsTransactionCannotBeLocked) {
  Table t = items(2);
  host::rdd::WorkArea& a = areaOf(t);
  // Record 2 carries the owner code of user 7, whose transaction has not ended.
  a.goTo(2);
  ASSERT_TRUE(a.lockRecord(2, true));
  std::string control(a.getField(3).str());
  control[0] = 7;
  control[1] = 0;
  a.putField(3, Item::text(control));
  a.flush();
  a.unlockAll();
  tw::context::forgetCurrentContext();
  Context c = Context::open(t);
  EXPECT_FALSE(lockContext(c, 2));
  EXPECT_FALSE(recLocked(t, 2));
  EXPECT_FALSE(physicallyLocked(t, 2)) << "the physical lock is given back";
  EXPECT_TRUE(lockContext(c, 1));
  // Beyond the last record: no lock.
  EXPECT_FALSE(lockContext(c, 3));
}

TEST_F(LockRegistry, ReleaseAllLocksInsideATransactionReports912AndKeepsEveryLock) {
  Table t = items(3);
  Context c = Context::open(t);
  ASSERT_TRUE(lockContext(c, 1));
  ASSERT_TRUE(host::classkit::send(t.object(), "LOCK").asLogical());
  setDbVar(tw::dbv::inProcess, Item::logical(true));
  EXPECT_FALSE(send("RELEASEALLLOCKS").asLogical());
  EXPECT_EQ(codes(), std::vector<int>{912});
  EXPECT_TRUE(recLocked(t, 1));
  EXPECT_TRUE(tabLocked(t));
  setDbVar(tw::dbv::inProcess, Item::logical(false));
}

TEST_F(LockRegistry, TheEndOfATransactionGivesBackOnlyTheHoldsTakenInsideIt) {
  Table t = items(30);
  Context c = Context::open(t);
  ASSERT_TRUE(lockContext(c, 1));  // before the transaction, twice
  ASSERT_TRUE(lockContext(c, 1));
  setDbVar(tw::dbv::inProcess, Item::logical(true));
  ASSERT_TRUE(lockContext(c, 1));  // and again inside it
  ASSERT_TRUE(lockContext(c, 2));
  ASSERT_TRUE(host::classkit::send(t.object(), "LOCK").asLogical());
  EXPECT_EQ(recordCounts(t, 1), std::make_pair(3, 1));
  ASSERT_TRUE(tw::locks::releaseTxLocks());
  setDbVar(tw::dbv::inProcess, Item::logical(false));
  EXPECT_EQ(recordCounts(t, 1), std::make_pair(2, 0));
  EXPECT_FALSE(recLocked(t, 2));
  EXPECT_FALSE(tabLocked(t));
  EXPECT_TRUE(physicallyLocked(t, 1));
  EXPECT_FALSE(physicallyLocked(t, 2));
  EXPECT_FALSE(physicallyLocked(t, 3));
  EXPECT_TRUE(codes().empty());
}

TEST_F(LockRegistry, AnEscalationInsideATransactionEndsWithIt) {
  Table t = items(30);
  Context c = Context::open(t);
  ASSERT_TRUE(lockContext(c, 30));  // held from before
  setDbVar(tw::dbv::inProcess, Item::logical(true));
  for (uint32_t r = 1; r <= 20; ++r) ASSERT_TRUE(lockContext(c, r)) << r;
  EXPECT_TRUE(escalated(t));
  // Inside a transaction an escalated table does not count record locks.
  EXPECT_EQ(recordCounts(t, 20).first, 0);
  ASSERT_TRUE(tw::locks::releaseTxLocks());
  setDbVar(tw::dbv::inProcess, Item::logical(false));
  EXPECT_FALSE(escalated(t));
  EXPECT_FALSE(tabLocked(t)) << "no file lock is left behind, nor a mark that claims one";
  EXPECT_FALSE(physicallyLocked(t, 5));
  EXPECT_TRUE(physicallyLocked(t, 30));
  EXPECT_EQ(recordCounts(t, 30), std::make_pair(1, 0));
}

TEST_F(LockRegistry, CountFaultsReport921) {
  Table t = items(2);
  Context c = Context::open(t);
  ASSERT_TRUE(lockContext(c, 1));
  // A context that claims more holds than the registry counts.
  Item claims = Item::arrayOf({Item::arrayOf({Item::integer(1), Item::integer(5), Item::integer(0)})});
  EXPECT_FALSE(send("DROPCONTEXTLOCKS", c.object(), claims, Item::integer(0)).asLogical());
  EXPECT_EQ(codes(), std::vector<int>{921});
}

TEST_F(LockRegistry, DroppingAContextGivesBackItsHoldsOrWaitsForTheTransactionsEnd) {
  Table t = items(3);
  Context a = Context::open(t), b = Context::open(t);
  ASSERT_TRUE(lockContext(a, 1));
  ASSERT_TRUE(lockContext(b, 1));
  ASSERT_TRUE(lockContext(a, 2));
  Item aHolds = Item::arrayOf({Item::arrayOf({Item::integer(1), Item::integer(1), Item::integer(0)}),
                               Item::arrayOf({Item::integer(2), Item::integer(1), Item::integer(0)})});
  // Inside a transaction the context only waits to be destroyed.
  setDbVar(tw::dbv::inProcess, Item::logical(true));
  EXPECT_TRUE(send("DROPCONTEXTLOCKS", a.object(), aHolds, Item::integer(0)).asLogical());
  EXPECT_EQ(dbVar(tw::dbv::aToDestroy).length(), 1u);
  EXPECT_TRUE(send("DROPCONTEXTLOCKS", a.object(), aHolds, Item::integer(0)).asLogical());
  EXPECT_EQ(dbVar(tw::dbv::aToDestroy).length(), 1u) << "once";
  EXPECT_EQ(recordCounts(t, 2).first, 1);
  setDbVar(tw::dbv::inProcess, Item::logical(false));
  setDbVar(tw::dbv::aToDestroy, Item::array(0));
  // Outside: its holds go, the other context's stay.
  EXPECT_TRUE(send("DROPCONTEXTLOCKS", a.object(), aHolds, Item::integer(0)).asLogical());
  EXPECT_EQ(recordCounts(t, 1).first, 1);
  EXPECT_FALSE(recLocked(t, 2));
  EXPECT_TRUE(physicallyLocked(t, 1));
  EXPECT_FALSE(physicallyLocked(t, 2));
  EXPECT_TRUE(codes().empty());
}

TEST_F(LockRegistry, WithATimeOutOf0EveryNewLockFailsAtOnceButHeldOnesSucceed) {
  Table t = items(20), u = items2();
  Context c = Context::open(t), d = Context::open(u);
  for (uint32_t r = 1; r <= 17; ++r) ASSERT_TRUE(lockContext(c, r));  // escalated
  for (uint32_t r = 1; r <= 16; ++r) ASSERT_TRUE(lockContext(d, r));  // at the threshold
  ASSERT_TRUE(escalated(t));
  setDbVar(tw::dbv::nTimeOut, Item::integer(0));
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(lockContext(d, 20)) << "a new escalation needs the file lock: no attempt";
  EXPECT_FALSE(send("LOCKTABLE", u.object()).asLogical());
  EXPECT_TRUE(lockContext(d, 1)) << "held already";
  EXPECT_TRUE(lockContext(c, 20)) << "the escalated table's file lock holds it already";
  EXPECT_TRUE(send("LOCKTABLE", t.object()).asLogical()) << "escalated: table-locked already";
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

// Another process holds record 1; the session's request waits nTimeOut seconds, once a second,
// and a key press ends a wait early.
TEST_F(LockRegistry, ARecordLockedByAnotherProcessFailsAfterTheTimeOutOrAKeyPress) {
  Table t = items(2);
  const std::string path = dosDir() + t.filename() + ".DBF";
  int toChild[2], toParent[2];
  ASSERT_EQ(::pipe(toChild), 0);
  ASSERT_EQ(::pipe(toParent), 0);
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    host::rdd::OpenOptions shared;
    char ok = host::rdd::use(path, "OTHER", true, shared) &&
                      host::rdd::area(host::rdd::currentArea())->lockRecord(1, true)
                  ? 'y'
                  : 'n';
    (void)!::write(toParent[1], &ok, 1);
    char done;
    (void)!::read(toChild[0], &done, 1);
    ::_exit(0);
  }
  char ready = 0;
  ASSERT_EQ(::read(toParent[0], &ready, 1), 1);
  ASSERT_EQ(ready, 'y');
  Context c = Context::open(t);
  setDbVar(tw::dbv::nTimeOut, Item::integer(2));
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(lockContext(c, 1));
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(900)) << "one wait of a second between two tries";
  EXPECT_LT(waited, std::chrono::milliseconds(1900));
  host::screen::pushKeys({'x'});
  start = std::chrono::steady_clock::now();
  EXPECT_FALSE(lockContext(c, 1));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_EQ(host::screen::nextKey(), 0) << "the key that ended the wait was taken";
  EXPECT_TRUE(lockContext(c, 2));
  char done = 'x';
  (void)!::write(toChild[1], &done, 1);
  ::waitpid(pid, nullptr, 0);
  EXPECT_TRUE(lockContext(c, 1)) << "free once the other process is gone";
  for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) ::close(fd);
}

}  // namespace
}  // namespace txtest
