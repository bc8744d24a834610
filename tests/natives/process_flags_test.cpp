// Process flags, the update semaphore with its tick deadline, and the record-lock test, on real
// table files; another holder of a byte is simulated by a second DOS handle of the same file
// (a range held anywhere in the process refuses an overlapping lock) or by a forked process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "host/classkit/natives.h"
#include "host/dos/dos.h"
#include "host/error/error.h"
#include "host/rdd/work_areas.h"
#include "native/locks/process_flags.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"

namespace {

using host::Item;
namespace dos = host::dos;
namespace rdd = host::rdd;
namespace locks = tw::locks;

// A fake clock that advances one tick per reading, wrapping at midnight; it counts readings.
uint32_t fakeNow = 0;
uint64_t fakeReadings = 0;
uint32_t fakeTicks() {
  ++fakeReadings;
  uint32_t t = fakeNow;
  fakeNow = (fakeNow + 1) % dos::kTicksPerDay;
  return t;
}

class ProcessFlags : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = twtest::makeTempDir("twflags");
    rdd::closeAll();
    Item st = Item::arrayOf({Item::arrayOf(
        {Item::text("NAME"), Item::text("C"), Item::integer(10), Item::integer(0)})});
    ASSERT_TRUE(rdd::createTable(dir_ + "/A.DBF", st));
    ASSERT_TRUE(rdd::createTable(dir_ + "/B.DBF", st));
    ASSERT_TRUE(rdd::use(dir_ + "/A.DBF", "A", true, rdd::OpenOptions{}));
    ASSERT_TRUE(rdd::use(dir_ + "/B.DBF", "B", true, rdd::OpenOptions{}));
    rdd::selectAlias("A");
  }
  void TearDown() override {
    dos::setTickSource(nullptr);
    if (locks::updateSemaphoreHeld()) {
      rdd::selectAlias("A");
      locks::vaporize();
    }
    rdd::closeAll();
    std::filesystem::remove_all(dir_);
  }
  // A second handle on a table file, standing for another holder of its lock bytes.
  int otherHandle(const char* name) {
    int h = dos::open(dir_ + "/" + name, dos::kAccessReadWrite | dos::kShareDenyNone);
    EXPECT_GE(h, 0);
    return h;
  }
  std::string dir_;
};

TEST_F(ProcessFlags, ProcessFlagExcludesAnotherProcessUntilCleared) {
  ASSERT_TRUE(host::callNative("SETPROCFLG").asLogical());
  twtest::ChildResult busy = twtest::runInChild([&] {
    rdd::closeAll();
    rdd::use(dir_ + "/A.DBF", "A", true, rdd::OpenOptions{});
    return host::callNative("SETPROCFLG").asLogical() ? 1 : 0;
  });
  ASSERT_TRUE(busy.exited);
  EXPECT_EQ(busy.code, 0) << "the flag is held by the parent";
  EXPECT_TRUE(host::callNative("CLRPROCFLG").asLogical());
  EXPECT_FALSE(host::callNative("CLRPROCFLG").asLogical()) << "not held any more";
  twtest::ChildResult free = twtest::runInChild([&] {
    rdd::closeAll();
    rdd::use(dir_ + "/A.DBF", "A", true, rdd::OpenOptions{});
    return host::callNative("SETPROCFLG").asLogical() ? 1 : 0;
  });
  EXPECT_EQ(free.code, 1);
}

TEST_F(ProcessFlags, AtomizeWaitsAcrossMidnightAndGivesUpAfterTheDeadline) {
  int other = otherHandle("A.DBF");
  ASSERT_TRUE(dos::lock(other, locks::kUpdateSemaphoreOffset, 1));
  // Started 91 ticks (5 seconds) before midnight, a 10-second wait ends 91 ticks after it.
  fakeNow = dos::kTicksPerDay - 91;
  dos::setTickSource(fakeTicks);
  EXPECT_FALSE(host::callNativeWith("ATOMIZE", Item::integer(10)).asLogical());
  EXPECT_GE(fakeNow, 91u);
  EXPECT_LE(fakeNow, 95u);
  // A deadline landing exactly on 1,573,040 ticks becomes 0: the wait ends at midnight.
  fakeNow = dos::kTicksPerDay - 182;
  EXPECT_FALSE(host::callNativeWith("ATOMIZE", Item::integer(10)).asLogical());
  EXPECT_LE(fakeNow, 3u);
  // Zero seconds with a clock that moves on between taking the deadline and testing it: the
  // clock is past the deadline, not before midnight, so no attempt is made (a wait taken for
  // one across midnight would read the clock a day's worth of ticks and come back near 1000).
  fakeNow = 1000;
  fakeReadings = 0;
  EXPECT_FALSE(host::callNativeWith("ATOMIZE", Item::integer(0)).asLogical());
  EXPECT_LE(fakeReadings, 3u);
  EXPECT_LE(fakeNow, 1003u);
  dos::unlock(other, locks::kUpdateSemaphoreOffset, 1);
  dos::close(other);
}

TEST_F(ProcessFlags, AtomizeSucceedsOnceTheHolderLetsGoAndZeroSecondsMakesNoAttempt) {
  EXPECT_FALSE(host::callNativeWith("ATOMIZE", Item::integer(0)).asLogical());
  EXPECT_TRUE(host::callNativeWith("ATOMIZE", Item::integer(10)).asLogical());
  int other = otherHandle("A.DBF");
  EXPECT_FALSE(dos::lock(other, locks::kUpdateSemaphoreOffset, 1)) << "the semaphore is held";
  EXPECT_TRUE(host::callNative("VAPORIZE").asLogical());
  EXPECT_TRUE(dos::lock(other, locks::kUpdateSemaphoreOffset, 1)) << "released";
  dos::unlock(other, locks::kUpdateSemaphoreOffset, 1);
  dos::close(other);
}

TEST_F(ProcessFlags, SemaphoreFlagIsProcessWide) {
  ASSERT_TRUE(host::callNativeWith("ATOMIZE", Item::integer(10)).asLogical());
  rdd::selectAlias("B");
  EXPECT_TRUE(host::callNativeWith("ATOMIZE", Item::integer(10)).asLogical());
  int otherB = otherHandle("B.DBF");
  EXPECT_TRUE(dos::lock(otherB, locks::kUpdateSemaphoreOffset, 1)) << "B's byte was never taken";
  dos::unlock(otherB, locks::kUpdateSemaphoreOffset, 1);
  dos::close(otherB);
  EXPECT_FALSE(host::callNative("VAPORIZE").asLogical()) << "held on A, not on B";
  EXPECT_TRUE(locks::updateSemaphoreHeld());
  rdd::selectAlias("A");
  EXPECT_TRUE(host::callNative("VAPORIZE").asLogical());
  EXPECT_FALSE(locks::updateSemaphoreHeld());
  rdd::selectAlias("B");
  EXPECT_TRUE(host::callNative("VAPORIZE").asLogical()) << "nothing held: true";
}

TEST_F(ProcessFlags, RecordLockTestSeesAnotherHolderAndLeavesFreeRecordsFree) {
  EXPECT_FALSE(host::callNativeWith("RECLOCKTST", Item::integer(5)).asLogical());
  int other = otherHandle("A.DBF");
  EXPECT_TRUE(dos::lock(other, locks::kRecordLockBase + 5, 1)) << "left unlocked by the test";
  EXPECT_TRUE(host::callNativeWith("RECLOCKTST", Item::integer(5)).asLogical());
  EXPECT_FALSE(host::callNativeWith("RECLOCKTST", Item::integer(6)).asLogical());
  dos::unlock(other, locks::kRecordLockBase + 5, 1);
  dos::close(other);
}

TEST_F(ProcessFlags, HandlesOfTheCurrentArea) {
  int dbf = host::callNative("_DBFHANDLE").asInt();
  EXPECT_EQ(dbf, rdd::area(0)->dbfHandle());
  EXPECT_GE(dbf, 0);
  EXPECT_EQ(host::callNative("_DBTHANDLE").asInt(), -1) << "no memo fields";
  rdd::select(0);
  EXPECT_EQ(host::callNative("_DBFHANDLE").asInt(), -1) << "no table in the area";
  EXPECT_FALSE(host::callNative("SETPROCFLG").asLogical());
}

}  // namespace
