// Putting index entries right after a process died in the middle of an append: the index names a
// record that never reached the table file (its bytes were still in memory).  The repair removes
// that entry instead of failing on the missing record, in shared and in exclusive use.
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "rdd_support.h"
#include "tests/support/child_process.h"

namespace rddtest {
namespace {

class OrderRepair : public RddTest {};

TEST_F(OrderRepair, AnEntryOfARecordPastTheEndOfTheTableIsRemoved) {
  for (bool shared : {true, false}) {
    SCOPED_TRACE(shared ? "shared" : "exclusive");
    const std::string table = file(shared ? "shared.dbf" : "alone.dbf");
    const std::string index = file(shared ? "shared.ntx" : "alone.ntx");
    ASSERT_TRUE(rdd::createTable(table, Item::arrayOf({row("CODE", "C", 4)})));
    ASSERT_TRUE(rdd::use(table, "", true, rdd::OpenOptions{false, false}));
    rdd::WorkArea* a = rdd::area();
    for (const char* code : {"C", "A", "B", "D"}) {
      ASSERT_TRUE(a->append());
      a->putField(1, Item::text(code));
    }
    ASSERT_TRUE(a->orderCreate(index, "CODE", rdd::IndexOptions{}));
    a->flush();
    rdd::closeArea(a->number());

    // The table as a process killed before its last append reached the file leaves it: three
    // records counted and present, the index still naming record 4.
    std::string bytes = twtest::slurp(table);
    const uint16_t headerLen = static_cast<uint8_t>(bytes[8]) | static_cast<uint8_t>(bytes[9]) << 8;
    const uint16_t recordLen = static_cast<uint8_t>(bytes[10]) | static_cast<uint8_t>(bytes[11])
                                                                     << 8;
    bytes[4] = 3;
    bytes.resize(headerLen + 3u * recordLen);
    bytes.push_back('\x1A');
    std::ofstream(table, std::ios::binary | std::ios::trunc) << bytes;

    ASSERT_TRUE(rdd::use(table, "", true, rdd::OpenOptions{shared, false}));
    a = rdd::area();
    ASSERT_TRUE(a->orderListAdd(index));
    ASSERT_EQ(a->lastRec(), 3u);
    errors_.clear();
    EXPECT_EQ(a->repairOrderEntries(1, {2, 4}), 1u);
    EXPECT_TRUE(errors_.empty()) << errors_.front().description;
    EXPECT_TRUE(a->checkOrder(1).empty());
    EXPECT_EQ(walk(a), (std::vector<uint32_t>{2, 3, 1}));
    rdd::closeArea(a->number());
  }
}

}  // namespace
}  // namespace rddtest
