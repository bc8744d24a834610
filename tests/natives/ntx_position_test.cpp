// Logical positions read straight from NTX pages: a small index with a known order, the
// reference runtime's two-level tree compared with the driver's own walk, the restored file
// position, wrong arguments, and a damaged tree whose child pointers loop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "host/classkit/natives.h"
#include "host/dos/dos.h"
#include "host/rdd/work_areas.h"
#include "native/ntx/ntx_position.h"
#include "tests/support/files.h"

namespace {

using host::Item;
namespace dos = host::dos;
namespace rdd = host::rdd;

Item ntxpos(int order, int recNo) {
  return host::callNativeWith("NTXPOS", Item::integer(order), Item::integer(recNo));
}
Item ntxrec(int order, int pos) {
  return host::callNativeWith("NTXREC", Item::integer(order), Item::integer(pos));
}

class NtxPosition : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = twtest::makeTempDir("twntxpos");
    rdd::closeAll();
    rdd::setHideDeleted(false);
  }
  void TearDown() override {
    rdd::closeAll();
    std::filesystem::remove_all(dir_);
  }
  void copyFixture(const std::string& name) { twtest::copyReference({name}, dir_); }
  std::string dir_;
};

TEST_F(NtxPosition, KeysOfThreeRecordsInKeyOrder) {
  Item st = Item::arrayOf({Item::arrayOf(
      {Item::text("NAME"), Item::text("C"), Item::integer(4), Item::integer(0)})});
  ASSERT_TRUE(rdd::createTable(dir_ + "/T.DBF", st));
  ASSERT_TRUE(rdd::use(dir_ + "/T.DBF", "T", true, rdd::OpenOptions{false, false}));
  rdd::WorkArea* a = rdd::area(0);
  const char* names[] = {"x", "x", "B", "x", "A", "x", "x", "x", "C"};
  for (const char* n : names) {
    ASSERT_TRUE(a->append());
    a->putField(1, Item::text(n));
  }
  rdd::IndexOptions o;
  o.forText = "RECNO()=3 .OR. RECNO()=5 .OR. RECNO()=9";
  ASSERT_TRUE(a->orderCreate(dir_ + "/T.NTX", "NAME", o));
  a->flush();
  EXPECT_EQ(ntxpos(1, 3).asInt(), 2);
  EXPECT_EQ(ntxpos(1, 5).asInt(), 1);
  EXPECT_EQ(ntxrec(1, 3).asInt(), 9);
  EXPECT_EQ(ntxrec(1, 4).asInt(), 0);
  EXPECT_EQ(ntxpos(1, 7).asInt(), 0);
  // Wrong arguments and orders.
  EXPECT_EQ(host::callNativeWith("NTXPOS", Item::integer(1)).asInt(), -1);
  EXPECT_EQ(host::callNativeWith("NTXREC", Item::text("1"), Item::integer(1)).asInt(), -1);
  EXPECT_EQ(ntxpos(16, 3).asInt(), 0);
  EXPECT_EQ(ntxpos(2, 3).asInt(), 0);
  // The file position the driver left is put back.
  int h = a->indexHandle(1);
  ASSERT_GE(h, 0);
  ASSERT_EQ(dos::seek(h, 1234, dos::kSeekSet), 1234);
  ntxpos(1, 9);
  EXPECT_EQ(dos::seek(h, 0, dos::kSeekCur), 1234);
}

TEST_F(NtxPosition, TwoLevelTreeOfTheReferenceRuntimeAgreesWithTheWalk) {
  copyFixture("FIXB.dbf");
  copyFixture("BXNAME.ntx");
  ASSERT_TRUE(rdd::use(dir_ + "/FIXB.dbf", "FIXB", true, rdd::OpenOptions{true, false}));
  rdd::WorkArea* a = rdd::area(0);
  ASSERT_TRUE(a->orderListAdd(dir_ + "/BXNAME.ntx"));
  std::vector<uint32_t> order;
  for (a->goTop(); !a->eof(); a->skip(1)) order.push_back(a->recNo());
  ASSERT_EQ(order.size(), 600u);
  for (size_t p = 0; p < order.size(); p += 37) {
    EXPECT_EQ(ntxrec(1, int(p + 1)).asInt(), int(order[p])) << "position " << p + 1;
    EXPECT_EQ(ntxpos(1, int(order[p])).asInt(), int(p + 1)) << "record " << order[p];
  }
  EXPECT_EQ(ntxrec(1, 600).asInt(), int(order.back()));
  EXPECT_EQ(ntxrec(1, 601).asInt(), 0);
}

TEST_F(NtxPosition, LoopingChildPointersEndTheWalk) {
  copyFixture("FIXB.dbf");
  copyFixture("BXNAME.ntx");
  // Point the first child of the root page back at the root.
  std::fstream f(dir_ + "/BXNAME.ntx", std::ios::in | std::ios::out | std::ios::binary);
  uint8_t hdr[8];
  f.read(reinterpret_cast<char*>(hdr), 8);
  uint32_t root = hdr[4] | hdr[5] << 8 | hdr[6] << 16 | uint32_t(hdr[7]) << 24;
  uint8_t off[2];
  f.seekg(root + 2);
  f.read(reinterpret_cast<char*>(off), 2);
  f.seekp(root + (off[0] | off[1] << 8));
  f.write(reinterpret_cast<const char*>(&hdr[4]), 4);
  f.close();
  int h = dos::open(dir_ + "/BXNAME.ntx", dos::kAccessRead | dos::kShareDenyNone);
  ASSERT_GE(h, 0);
  // Every page is walked at most once: the walk ends, and finds fewer keys than the file holds.
  EXPECT_EQ(tw::ntx::recordAtPosition(h, 600), 0u);
  EXPECT_EQ(tw::ntx::positionOfRecord(h, 100000), 0u);
  dos::close(h);
}

}  // namespace
