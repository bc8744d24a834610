// Faults mended in the driver, each shown by the smallest table that had it: a memo file whose
// next free block lies beyond its end or the 4 GiB a memo file can address, a soft seek for the
// last of an absent key among hidden records, and a date that a D field cannot hold.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/dos/dos.h"
#include "rdd_support.h"

namespace rddtest {
namespace {

class Mended : public RddTest {};

void putNextFree(const std::string& dbt, uint32_t block) {
  std::fstream f(dbt, std::ios::binary | std::ios::in | std::ios::out);
  char b[4] = {char(block), char(block >> 8), char(block >> 16), char(block >> 24)};
  f.write(b, 4);
}

TEST_F(Mended, AMemoNextFreeBlockBeyondTheFileOrTheAddressableIsRefused) {
  Item st = Item::arrayOf({row("NAME", "C", 10), row("NOTE", "M", 10)});
  ASSERT_TRUE(rdd::createTable(file("M"), st));
  ASSERT_TRUE(rdd::use(file("M"), "M", true, rdd::OpenOptions{true, false}));
  rdd::WorkArea* a = rdd::area();
  ASSERT_TRUE(a->append());
  ASSERT_TRUE(a->putField(2, Item::text("first memo")));
  a->unlockAll();
  const std::string dbt = file("M.DBT");
  const auto size = std::filesystem::file_size(dbt);

  struct Case {
    const char* what;
    uint64_t fileSize;  // the memo file made this long (sparse) first; 0: as it is
    uint32_t next;
    int gen;
    const char* reason;
  } cases[] = {
      {"beyond the file", 0, 0xFFFFFF00u, err::kGenCorruption, "beyond the end of the file"},
      {"just beyond the file", 0, 3, err::kGenCorruption, "beyond the end of the file"},
      {"past 4 GiB", (uint64_t{1} << 32) - 512, uint32_t(((uint64_t{1} << 32) - 512) / 512),
       err::kGenWrite, "memo file full"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.fileSize) std::filesystem::resize_file(dbt, c.fileSize);
    uint64_t before = std::filesystem::file_size(dbt);
    putNextFree(dbt, c.next);
    errors_.clear();
    ASSERT_TRUE(a->append());
    EXPECT_FALSE(a->putField(2, Item::text(std::string(600, 'x'))));
    ASSERT_FALSE(errors_.empty());
    EXPECT_EQ(errors_.back().genCode, c.gen);
    EXPECT_NE(errors_.back().description.find(c.reason), std::string::npos)
        << errors_.back().description;
    EXPECT_EQ(std::filesystem::file_size(dbt), before);  // nothing written anywhere
    a->unlockAll();
    a->goTo(1);
    EXPECT_EQ(a->getField(2).textCopy(), "first memo");
    std::filesystem::resize_file(dbt, size);
    putNextFree(dbt, uint32_t(size / 512));
  }
  a->goBottom();
  ASSERT_TRUE(a->lockRecord());
  EXPECT_TRUE(a->putField(2, Item::text("at the end")));  // a sound header works again
  a->unlockAll();
  a->goBottom();
  EXPECT_EQ(a->getField(2).textCopy(), "at the end");
}

// Keys A, B, D (deleted, hidden) and E: a soft seek for the last "C" stands where "C" would be,
// so it goes on to E, as a soft seek does, not back to B.
TEST_F(Mended, SoftSeekLastOfAnAbsentKeyMovesForwardPastHiddenRecords) {
  Item st = Item::arrayOf({row("NAME", "C", 4)});
  ASSERT_TRUE(rdd::createTable(file("S"), st));
  ASSERT_TRUE(rdd::use(file("S"), "S", true, rdd::OpenOptions{false, false}));
  rdd::WorkArea* a = rdd::area();
  ASSERT_TRUE(a->orderCreate(file("S.NTX"), "NAME", {}));
  for (const char* k : {"A", "B", "D", "E"}) {
    ASSERT_TRUE(a->append());
    a->putField(1, Item::text(k));
  }
  a->goTo(3);
  a->deleteRecord();
  rdd::setHideDeleted(true);
  EXPECT_FALSE(a->seek(Item::text("C"), true, true));
  EXPECT_FALSE(a->eof());
  EXPECT_EQ(a->recNo(), 4u);
  EXPECT_FALSE(a->seek(Item::text("D"), true, true));  // only a hidden record has it
  EXPECT_EQ(a->recNo(), 4u);
  EXPECT_TRUE(a->seek(Item::text("B"), true, true));
  EXPECT_EQ(a->recNo(), 2u);
}

TEST_F(Mended, ADateAfter2999IsRefusedNotStoredAsBlanks) {
  Item st = Item::arrayOf({row("DAY", "D", 8)});
  ASSERT_TRUE(rdd::createTable(file("D"), st));
  ASSERT_TRUE(rdd::use(file("D"), "D", true, rdd::OpenOptions{false, false}));
  rdd::WorkArea* a = rdd::area();
  ASSERT_TRUE(a->append());
  const int32_t lastDay = 2816787;  // 31 Dec 2999
  ASSERT_TRUE(a->putField(1, Item::date(lastDay)));
  EXPECT_FALSE(a->putField(1, Item::date(lastDay + 1)));
  EXPECT_EQ(lastGen(), err::kGenDataWidth);
  EXPECT_EQ(a->getField(1).asDate(), lastDay);  // the field keeps its value
  EXPECT_TRUE(a->putField(1, Item::date(0)));   // the empty date is still fine
}

// An index damaged so that its pointers lead back to entries already passed (a fuzzing find,
// kept in fuzz/findings): a walk in index order ends, with the corruption error, instead of
// going round for ever.
TEST_F(Mended, AWalkOverAnIndexWhosePointersGoBackEnds) {
  std::ifstream in(std::string(TW_SOURCE_DIR) + "/fuzz/findings/open_walk-index-skip-never-ends",
                   std::ios::binary);
  ASSERT_TRUE(in) << "the kept input is missing";
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string sep = "\n--\n";
  size_t first = bytes.find(sep), second = bytes.find(sep, first + sep.size());
  ASSERT_NE(second, std::string::npos);
  std::ofstream(file("F.DBF"), std::ios::binary) << bytes.substr(0, first);
  std::ofstream(file("F.DBT"), std::ios::binary)
      << bytes.substr(first + sep.size(), second - first - sep.size());
  std::ofstream(file("F.NTX"), std::ios::binary) << bytes.substr(second + sep.size());
  ASSERT_TRUE(rdd::use(file("F.DBF"), "F", true, rdd::OpenOptions{true, true}));
  rdd::WorkArea* a = rdd::area();
  ASSERT_TRUE(a->orderListAdd(file("F.NTX")));
  for (bool forward : {true, false}) {
    errors_.clear();
    int steps = 0;
    if (forward) {
      for (a->goTop(); !a->eof() && steps < 100000; a->skip(1)) ++steps;
    } else {
      for (a->goBottom(); !a->bof() && steps < 100000; a->skip(-1)) ++steps;
    }
    EXPECT_LT(steps, 100000) << (forward ? "forward" : "backward");
  }
  rdd::closeAll();
}

}  // namespace
}  // namespace rddtest
