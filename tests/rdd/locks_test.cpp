// Locks and shared use between two real processes: record and file locks exclude each other,
// an append keeps the other locks and fails with the network-error flag when it cannot lock,
// an exclusive open is refused while another process has the table, and a process sees the
// records and keys another process appended.
#include <cstring>
#include <fstream>

#include "rdd_support.h"
#include "tests/support/child_process.h"

namespace rddtest {
namespace {

class Locks : public RddTest {
 protected:
  // ITEMS: NAME C 8, three records A1 A2 A3, with an index on NAME; opened shared in area 1.
  rdd::WorkArea* items() {
    Item st = Item::arrayOf({row("NAME", "C", 8)});
    EXPECT_TRUE(rdd::createTable(file("items"), st));
    EXPECT_TRUE(rdd::use(file("items"), "", true, rdd::OpenOptions{true, false}));
    rdd::WorkArea* a = rdd::area();
    EXPECT_TRUE(a->orderCreate(file("items.ntx"), "NAME", {}));
    for (const char* n : {"A1", "A2", "A3"}) {
      EXPECT_TRUE(a->append());
      a->putField(1, Item::text(n));
    }
    a->unlockAll();
    return a;
  }
  // Runs fn in a child with the table open shared in a fresh area (its own file handles); the
  // child's answer is the number of the first expectation that failed, 0 when all held.
  void inOtherProcess(const std::function<int(rdd::WorkArea*)>& fn, bool withIndex = false) {
    std::string dbf = file("items"), ntx = file("items.ntx");
    twtest::ChildResult r = twtest::runInChild([&] {
      if (!rdd::use(dbf, "OTHER", true, rdd::OpenOptions{true, false})) return 100;
      rdd::WorkArea* b = rdd::area();
      if (withIndex && !b->orderListAdd(ntx)) return 101;
      return fn(b);
    });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.code, 0) << "the first expectation of the other process that failed";
  }
};

TEST_F(Locks, RecordAndFileLocksExcludeOtherProcesses) {
  rdd::WorkArea* a = items();
  ASSERT_TRUE(a->lockRecord(2));
  inOtherProcess([](rdd::WorkArea* b) {
    if (b->lockRecord(2)) return 1;
    if (!b->lockRecord(3)) return 2;
    if (b->lockFile()) return 3;  // record 2 is held elsewhere
    return 0;
  });
  a->unlockAll();
  ASSERT_TRUE(a->lockFile());
  inOtherProcess([](rdd::WorkArea* b) {
    if (b->lockRecord(1)) return 1;
    err::setNetErr(false);
    if (b->append()) return 2;  // the file lock elsewhere stops the append
    if (!err::netErr()) return 3;
    if (b->lastRec() != 3) return 4;
    return 0;
  });
  // Our own file lock does not stop our append, and both are held afterwards.
  ASSERT_TRUE(a->append());
  EXPECT_TRUE(a->fileLocked());
  EXPECT_EQ(a->lockList(), std::vector<uint32_t>{4});
  a->unlockAll();
  EXPECT_FALSE(a->fileLocked());
  EXPECT_TRUE(a->lockList().empty());
}

TEST_F(Locks, AppendKeepsOtherLocksAndLocksTheNewRecord) {
  rdd::WorkArea* a = items();
  ASSERT_TRUE(a->lockRecord(1));
  ASSERT_TRUE(a->lockRecord(2, true));  // the multi-lock call adds to the held list
  ASSERT_TRUE(a->append());
  ASSERT_TRUE(a->putField(1, Item::text("NEW")));
  EXPECT_EQ(a->lockList(), (std::vector<uint32_t>{1, 2, 4}));
  inOtherProcess([](rdd::WorkArea* b) {
    for (uint32_t r : {1u, 2u, 4u})
      if (b->lockRecord(r, true)) return static_cast<int>(r);
    if (!b->lockRecord(3)) return 10;
    return 0;
  });
  ASSERT_TRUE(a->lockRecord(3));  // a plain lock releases the others
  EXPECT_EQ(a->lockList(), std::vector<uint32_t>{3});
  inOtherProcess([](rdd::WorkArea* b) { return b->lockRecord(1) ? 0 : 1; });
  EXPECT_TRUE(a->unlockRecord(3));
  EXPECT_FALSE(a->unlockRecord(3));
  // A shared write needs the record lock.
  a->goTo(1);
  errors_.clear();
  EXPECT_FALSE(a->putField(1, Item::text("X")));
  EXPECT_EQ(lastGen(), err::kGenUnlocked);
}

TEST_F(Locks, AnotherProcessesAppendsAreSeenInCountRecordsAndKeys) {
  rdd::WorkArea* a = items();
  EXPECT_EQ(a->lastRec(), 3u);
  inOtherProcess(
      [](rdd::WorkArea* b) {
        for (const char* n : {"B1", "B2"}) {
          if (!b->append()) return 1;
          if (!b->putField(1, Item::text(n))) return 2;
        }
        b->goTo(1);  // and a change to an old record's key
        if (!b->lockRecord()) return 3;
        if (!b->putField(1, Item::text("C1"))) return 4;
        b->unlockAll();
        return 0;
      },
      true);
  EXPECT_EQ(a->lastRec(), 5u);
  a->goBottom();  // in key order: A2 A3 B1 B2 C1
  EXPECT_EQ(a->recNo(), 1u);
  EXPECT_EQ(a->getField(1).textCopy(), "C1      ");
  EXPECT_TRUE(a->seek(Item::text("B2"), false));
  EXPECT_EQ(a->recNo(), 5u);
  EXPECT_FALSE(a->seek(Item::text("A1"), false));
  EXPECT_EQ(walk(a), (std::vector<uint32_t>{2, 3, 4, 5, 1}));
  // The header count on disk was kept right by the shared appends.
  std::ifstream in(file("items.DBF"), std::ios::binary);
  unsigned char head[8] = {};
  in.read(reinterpret_cast<char*>(head), 8);
  EXPECT_EQ(head[4] | head[5] << 8, 5);
}

TEST_F(Locks, ExclusiveOpenIsRefusedWhileAnotherProcessHasTheTable) {
  items();
  std::string dbf = file("items");
  twtest::ChildResult r = twtest::runInChild([&] {
    std::vector<err::ErrorSpec> seen;
    err::setErrorBlock(Item::block([&](host::Args a) {
      seen.push_back(err::readError(a[0]));
      return Item::logical(false);
    }));
    if (rdd::use(dbf, "MINE", true, rdd::OpenOptions{false, false})) return 1;
    if (!err::netErr()) return 2;
    if (seen.size() != 1 || seen[0].genCode != err::kGenOpen || seen[0].osCode != 32) return 3;
    if (rdd::area() != nullptr) return 4;
    if (!rdd::use(dbf, "MINE", true, rdd::OpenOptions{true, false})) return 5;  // shared is fine
    return err::netErr() ? 6 : 0;
  });
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.code, 0);
}

}  // namespace
}  // namespace rddtest
