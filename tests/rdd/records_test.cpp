// Records of a table made here: the phantom record and the BOF/EOF rules, field get and put
// with the on-disk text rules, memos, filter and hide-deleted, pack and zap, DBCREATE.
#include <fstream>
#include <sstream>

#include "host/item/dates.h"
#include "rdd_support.h"

namespace rddtest {
namespace {

// Reads the whole file as bytes; the tests below use it to check what reached the disk.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Records : public RddTest {
 protected:
  // PEOPLE: NAME C 10, QTY N 6 2, BORN D, OK L, NOTES M; `n` records NAME "P1" ... "Pn".
  rdd::WorkArea* people(int n, bool shared = false) {
    Item st = Item::arrayOf({row("NAME", "C", 10), row("QTY", "N", 6, 2), row("BORN", "D", 8),
                             row("OK", "L", 1), row("NOTES", "M", 10)});
    EXPECT_TRUE(rdd::createTable(file("people"), st));
    EXPECT_TRUE(rdd::use(file("people"), "", true, rdd::OpenOptions{shared, false}));
    rdd::WorkArea* a = rdd::area();
    for (int i = 1; i <= n; ++i) {
      EXPECT_TRUE(a->append());
      a->putField(1, Item::text("P" + std::to_string(i)));
      // QTY holds i, so Pi has quantity i; the filter test relies on that.
      a->putField(2, Item::integer(i));
    }
    a->unlockAll();
    return a;
  }
};

TEST_F(Records, EmptyTableIsAtBofAndEofOnThePhantomRecord) {
  rdd::WorkArea* a = people(0);
  EXPECT_EQ(rdd::area()->alias(), "PEOPLE");
  // The unary + turns each capture-less lambda into a function pointer so the list has one element
  // type; with no records, every move lands on record 1, which is lastRec plus one.
  for (auto move : {+[](rdd::WorkArea* w) { w->goTop(); }, +[](rdd::WorkArea* w) { w->goBottom(); },
                    +[](rdd::WorkArea* w) { w->skip(1); }, +[](rdd::WorkArea* w) { w->skip(-1); }}) {
    move(a);
    EXPECT_TRUE(a->bof());
    EXPECT_TRUE(a->eof());
    EXPECT_EQ(a->recNo(), 1u);
  }
}

TEST_F(Records, PhantomRecordReadsBlankValuesAndTakesNone) {
  rdd::WorkArea* a = people(3);
  // There are three records, so the phantom after the last one is record 4.
  a->goBottom();
  a->skip(1);
  EXPECT_TRUE(a->eof());
  EXPECT_FALSE(a->bof());
  EXPECT_EQ(a->recNo(), 4u);
  EXPECT_EQ(a->getField(1).textCopy(), std::string(10, ' '));
  EXPECT_EQ(a->getField(2).asDouble(), 0.0);
  EXPECT_EQ(a->getField(2).width(), 6);
  EXPECT_EQ(a->getField(3).asDate(), 0);
  EXPECT_FALSE(a->getField(4).asLogical());
  EXPECT_EQ(a->getField(5).textCopy(), "");
  // Writing to the phantom record fails and adds no record, as lastRec below shows.
  EXPECT_FALSE(a->putField(1, Item::text("X")));
  EXPECT_FALSE(a->deleted());
  EXPECT_EQ(a->lastRec(), 3u);
  a->skip(1);  // stays
  EXPECT_TRUE(a->eof());
  a->skip(-1);  // from the end back onto the last record
  EXPECT_EQ(a->recNo(), 3u);
  EXPECT_FALSE(a->eof());
  // Both record 0 and a number past lastRec land on the phantom at EOF.
  a->goTo(0);
  EXPECT_TRUE(a->eof());
  EXPECT_EQ(a->recNo(), 4u);
  a->goTo(99);
  EXPECT_TRUE(a->eof());
  EXPECT_EQ(a->recNo(), 4u);
}

TEST_F(Records, SkippingBeforeTheFirstRecordLeavesBofOnIt) {
  rdd::WorkArea* a = people(3);
  a->goTo(2);
  // Five steps back from record 2 stop on record 1 with BOF set and EOF clear.
  a->skip(-5);
  EXPECT_TRUE(a->bof());
  EXPECT_FALSE(a->eof());
  EXPECT_EQ(a->recNo(), 1u);
  a->skip(1);
  EXPECT_FALSE(a->bof());
  EXPECT_EQ(a->recNo(), 2u);
  a->skip(5);
  EXPECT_TRUE(a->eof());
  EXPECT_EQ(a->recNo(), 4u);
}

TEST_F(Records, FieldsKeepTheOnDiskTextRules) {
  rdd::WorkArea* a = people(1);
  a->goTop();
  // Field names match regardless of case.
  ASSERT_TRUE(a->putField("name", Item::text("Longer than ten")));
  ASSERT_TRUE(a->putField("QTY", Item::number(-3, 0, 0)));
  ASSERT_TRUE(a->putField("BORN", Item::date(host::julianFromYmd(2024, 2, 29))));
  ASSERT_TRUE(a->putField("OK", Item::logical(true)));
  a->flush();
  std::string bytes = slurp(file("people.DBF"));
  // 194 bytes: a 32-byte header, 32 bytes for each of the five fields and two closing bytes. A
  // record is 36 bytes: the deletion flag, NAME 10, QTY 6, BORN 8, OK 1 and NOTES 10.
  uint32_t headerLen = 32 + 32 * 5 + 2;
  ASSERT_GE(bytes.size(), headerLen + 36u);
  // Traced: a blank flag, the name cut to 10, -3 written as -3.00 right-aligned in 6 with the
  // field's two decimals, the date as YYYYMMDD, T, and 10 blanks where no memo block is set.
  EXPECT_EQ(bytes.substr(headerLen, 36), " Longer tha -3.0020240229T          ");
  EXPECT_EQ(static_cast<unsigned char>(bytes.back()), 0x1A);
  int y = 0, m = 0, d = 0;  // the header carries the record count and today's date
  ASSERT_TRUE(host::ymdFromJulian(host::today(), y, m, d));
  // Bytes 1 to 3 hold the year less 1900, the month and the day; byte 4 is the low byte of the
  // record count.
  EXPECT_EQ(static_cast<unsigned char>(bytes[1]), y - 1900);
  EXPECT_EQ(static_cast<unsigned char>(bytes[2]), m);
  EXPECT_EQ(static_cast<unsigned char>(bytes[3]), d);
  EXPECT_EQ(static_cast<unsigned char>(bytes[4]), 1);
  a->goTop();
  EXPECT_EQ(a->getField(1).textCopy(), "Longer tha");
  EXPECT_EQ(a->getField(2).asDouble(), -3.0);
  // Decimals come from the field definition, not from the 0 decimals of the value written.
  EXPECT_EQ(a->getField(2).decimals(), 2);

  struct Bad {
    const char* field;
    Item value;
    int genCode;
  };
  // 1000 needs 1000.00, seven characters for a width of 6, so it is a width error; each of the
  // other cases puts a value of the wrong type.
  const Bad bad[] = {{"QTY", Item::integer(1000), err::kGenDataWidth},
                     {"QTY", Item::text("12"), err::kGenDataType},
                     {"NAME", Item::integer(1), err::kGenDataType},
                     {"BORN", Item::text("20240101"), err::kGenDataType},
                     {"OK", Item::integer(1), err::kGenDataType},
                     {"NOTES", Item::logical(true), err::kGenDataType}};
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.field);
    errors_.clear();
    EXPECT_FALSE(a->putField(b.field, b.value));
    EXPECT_EQ(lastGen(), b.genCode);
  }
  a->goTop();  // the overflowing number was stored as stars, and reads as 0
  a->flush();
  // Offset 11 skips the flag and NAME to reach QTY.
  EXPECT_EQ(slurp(file("people.DBF")).substr(headerLen + 11, 6), "******");
}

TEST_F(Records, MemosSpanBlocksAndSurviveReopening) {
  rdd::WorkArea* a = people(2);
  std::string longText;
  // 30 lines of 25 letters plus CR LF make 810 bytes, more than one 512-byte memo block.
  for (int i = 0; i < 30; ++i) longText += std::string(25, char('A' + i % 26)) + "\r\n";
  a->goTo(1);
  ASSERT_TRUE(a->putField("NOTES", Item::text(longText)));
  a->goTo(2);
  ASSERT_TRUE(a->putField("NOTES", Item::text("short")));
  // The second write to the same memo replaces the first.
  ASSERT_TRUE(a->putField("NOTES", Item::text("replaced")));
  // Closing and reopening shared makes the reads below come from the reopened files.
  rdd::closeAll();
  ASSERT_TRUE(rdd::use(file("people"), "", true, rdd::OpenOptions{true, false}));
  a = rdd::area();
  a->goTo(1);
  EXPECT_EQ(a->getField("NOTES").textCopy(), longText);
  a->goTo(2);
  EXPECT_EQ(a->getField("NOTES").textCopy(), "replaced");
  // A memo field keeps the memo file open, with a handle of 0 or more.
  EXPECT_GE(a->dbtHandle(), 0);
}

TEST_F(Records, FilterAndHideDeletedSkipRecordsInEveryMove) {
  rdd::WorkArea* a = people(6);
  for (uint32_t r : {1u, 4u}) {
    a->goTo(r);
    a->deleteRecord();
  }
  a->goTo(1);
  EXPECT_TRUE(a->deleted());
  rdd::setHideDeleted(true);
  // Records 1 and 4 are deleted and hidden.
  EXPECT_EQ(walk(a), (std::vector<uint32_t>{2, 3, 5, 6}));
  // Only even quantities: P2 and P6 (P4 is deleted).
  a->setFilter(Item::block([](host::Args) {
    return Item::logical(rdd::area()->getField("QTY").asInt() % 2 == 0);
  }));
  // Hidden and filtered together: records 2, 4 and 6 are even, and 4 is deleted.
  EXPECT_EQ(walk(a), (std::vector<uint32_t>{2, 6}));
  a->goBottom();
  EXPECT_EQ(a->recNo(), 6u);
  a->skip(-1);
  // Skipping back from 6 passes 5 (odd), 4 (deleted) and 3 (odd) to reach 2.
  EXPECT_EQ(a->recNo(), 2u);
  a->skip(-1);
  EXPECT_TRUE(a->bof());
  // A step back past the first visible record sets BOF and stays on record 2.
  EXPECT_EQ(a->recNo(), 2u);
  a->goTo(4);  // GOTO ignores the filter
  EXPECT_EQ(a->recNo(), 4u);
  EXPECT_FALSE(a->eof());
  rdd::setHideDeleted(false);
  a->clearFilter();
  EXPECT_EQ(walk(a).size(), 6u);
  // A filter nothing passes: top and bottom are the phantom record at BOF and EOF.
  a->setFilter(Item::block([](host::Args) { return Item::logical(false); }));
  a->goTop();
  EXPECT_TRUE(a->bof() && a->eof());
  EXPECT_EQ(a->recNo(), 7u);
}

TEST_F(Records, PackAndZapRemoveRecordsAndKeepTheIndexCurrent) {
  rdd::WorkArea* a = people(5);
  ASSERT_TRUE(a->orderCreate(file("people.ntx"), "NAME", {}));
  for (uint32_t r : {2u, 4u}) {
    a->goTo(r);
    a->deleteRecord();
  }
  // The deleted records 2 and 4 go and the rest are renumbered 1 to 3; the index follows, so P5 is
  // found as record 3.
  ASSERT_TRUE(a->pack());
  EXPECT_EQ(a->lastRec(), 3u);
  std::vector<std::string> names;
  for (a->goTop(); !a->eof(); a->skip(1)) names.push_back(a->getField(1).textCopy());
  EXPECT_EQ(names, (std::vector<std::string>{"P1        ", "P3        ", "P5        "}));
  EXPECT_TRUE(a->seek(Item::text("P5"), false));
  EXPECT_EQ(a->recNo(), 3u);
  // Zap empties the table and its index: top is the phantom at BOF and EOF, a soft seek finds
  // nothing, and the next append is record 1.
  ASSERT_TRUE(a->zap());
  EXPECT_EQ(a->lastRec(), 0u);
  EXPECT_TRUE(a->eof() && a->bof());
  EXPECT_FALSE(a->seek(Item::text("P1"), true));
  EXPECT_TRUE(a->append());
  EXPECT_EQ(a->recNo(), 1u);
  rdd::closeAll();
  ASSERT_TRUE(rdd::use(file("people"), "", true, rdd::OpenOptions{true, false}));
  EXPECT_EQ(rdd::area()->lastRec(), 1u);
  errors_.clear();
  EXPECT_FALSE(rdd::area()->pack());  // shared use: exclusive required
  EXPECT_EQ(lastGen(), err::kGenShared);
}

// With an index open, every record is in the file before its key goes into the index: after
// each append the file on disk ends with the records its header counts and the end mark.  The
// 16-byte records fill whole cache blocks, so some appends end exactly on a block boundary.
TEST_F(Records, AppendsWithAnIndexOpenLeaveTheFileEndingWithItsCountedRecordsAndTheMark) {
  // ID C 15 gives 16-byte records: the flag byte plus 15.
  ASSERT_TRUE(rdd::createTable(file("tape"), Item::arrayOf({row("ID", "C", 15)})));
  ASSERT_TRUE(rdd::use(file("tape"), "", true, rdd::OpenOptions{false, false}));
  rdd::WorkArea* a = rdd::area();
  ASSERT_TRUE(a->orderCreate(file("tape.ntx"), "ID", {}));
  // 65536 / 16 = 4096, so 8200 rows cross block boundaries after records 4096 and 8192.
  const uint32_t headerLen = 32 + 32 + 2, recordLen = 16, rows = 8200;  // 4096 per 64 KiB
  // Reads the file's size, the 32-bit record count at offset 4 (low byte first), and its last
  // byte.
  auto onDisk = [&](uint32_t* count, uint64_t* size, int* last) {
    std::ifstream in(file("tape.DBF"), std::ios::binary | std::ios::ate);
    *size = static_cast<uint64_t>(in.tellg());
    unsigned char b[4] = {};
    in.seekg(4);
    in.read(reinterpret_cast<char*>(b), 4);
    *count = b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
    in.seekg(-1, std::ios::end);
    *last = in.get();
  };
  for (uint32_t i = 1; i <= rows; ++i) {
    ASSERT_TRUE(a->append());  // writes record i - 1 back before its key
    a->putField(1, Item::text("K" + std::to_string(i)));
    uint32_t count = 0;
    uint64_t size = 0;
    int last = 0;
    onDisk(&count, &size, &last);
    SCOPED_TRACE("record " + std::to_string(i));
    // Record i may still be only in memory, but every record before it must be counted.
    ASSERT_GE(count, i - 1);  // the header counts every record the index names
    // There are no partial records: the size is exactly the header, the counted records and the
    // one-byte mark.
    ASSERT_EQ(size, headerLen + uint64_t(count) * recordLen + 1);
    ASSERT_EQ(last, 0x1A);
  }
  rdd::closeAll();
  std::string bytes = slurp(file("tape.DBF"));
  ASSERT_EQ(bytes.size(), headerLen + uint64_t(rows) * recordLen + 1);
  // Records on either side of the first block boundary, and the last record, each read as a blank
  // flag followed by the ID padded to 15.
  for (uint32_t r : {4095u, 4096u, 4097u, rows}) {
    std::string id = "K" + std::to_string(r);
    id.resize(15, ' ');
    EXPECT_EQ(bytes.substr(headerLen + (r - 1) * recordLen, recordLen), " " + id);
  }
  EXPECT_EQ(static_cast<unsigned char>(bytes.back()), 0x1A);
}

// Changing a record of a table last written on another day puts today's date in the header,
// though the count stays as it was.
TEST_F(Records, ChangingARecordDatesTheHeaderToday) {
  // Closed first so the header is patched on the file while no area holds it.
  people(2);
  rdd::closeAll();
  {
    std::fstream f(file("people.DBF"), std::ios::binary | std::ios::in | std::ios::out);
    const char old[3] = {99, 1, 1};  // 1999-01-01
    f.seekp(1);
    f.write(old, 3);
  }
  ASSERT_TRUE(rdd::use(file("people"), "", true, rdd::OpenOptions{false, false}));
  rdd::WorkArea* a = rdd::area();
  ASSERT_TRUE(a->orderCreate(file("people.ntx"), "NAME", {}));
  a->goTo(2);
  ASSERT_TRUE(a->putField(1, Item::text("Q2")));
  a->goTo(1);  // the change reaches the file before the index
  std::string bytes = slurp(file("people.DBF"));
  int y = 0, m = 0, d = 0;
  ASSERT_TRUE(host::ymdFromJulian(host::today(), y, m, d));
  ASSERT_GE(bytes.size(), 8u);
  EXPECT_EQ(static_cast<unsigned char>(bytes[1]), y - 1900);
  EXPECT_EQ(static_cast<unsigned char>(bytes[2]), m);
  EXPECT_EQ(static_cast<unsigned char>(bytes[3]), d);
  // The record count stays 2, since this was a change and not an append.
  EXPECT_EQ(static_cast<unsigned char>(bytes[4]), 2);
  rdd::closeAll();
}

TEST_F(Records, CreateWritesLongCharacterFieldsAndRejectsBadStructures) {
  // BODY is 300 long, more than one byte can hold: the descriptor of the second field starts at 64
  // and keeps the length's low byte at 16 and its high byte at 17.
  Item st = Item::arrayOf({row("ID", "N", 5), row("BODY", "C", 300)});
  ASSERT_TRUE(rdd::createTable(file("long.dbf"), st));
  std::string bytes = slurp(file("long.dbf"));
  ASSERT_GE(bytes.size(), 32u + 64u + 2u);
  EXPECT_EQ(static_cast<unsigned char>(bytes[32 + 32 + 16]), 0x2C);  // 300 = 0x012C
  EXPECT_EQ(static_cast<unsigned char>(bytes[32 + 32 + 17]), 0x01);
  // Byte 0 of this table, which has no memo field, is 0x03.
  EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x03);
  ASSERT_TRUE(rdd::use(file("long.dbf"), "L", true, rdd::OpenOptions{false, false}));
  rdd::WorkArea* a = rdd::area();
  Item s = a->structure();
  EXPECT_EQ(s.get(2).get(3).asInt(), 300);
  ASSERT_TRUE(a->append());
  // 301 characters go into a 300-character field, so the last one, z, is cut.
  ASSERT_TRUE(a->putField(2, Item::text(std::string(299, 'x') + "yz")));
  a->goTop();
  EXPECT_EQ(a->getField(2).textCopy(), std::string(299, 'x') + "y");

  // Each is refused as an argument error: an unknown type X, a D field of length 9, two names
  // equal but for case, an 11-character name, no fields, and text instead of an array.
  const Item bad[] = {Item::arrayOf({row("A", "X", 5)}), Item::arrayOf({row("D", "D", 9)}),
                      Item::arrayOf({row("A", "C", 5), row("a", "C", 5)}),
                      Item::arrayOf({row("ELEVENCHARS", "C", 5)}), Item::arrayOf({}),
                      Item::text("nope")};
  for (const Item& b : bad) {
    errors_.clear();
    EXPECT_FALSE(rdd::createTable(file("bad.dbf"), b));
    EXPECT_EQ(lastGen(), err::kGenArg);
  }
}

TEST_F(Records, AreasAliasesAndSelection) {
  people(1, true);
  // The table opened by people() is in area 1, and area 0 means the current area.
  EXPECT_EQ(rdd::currentArea(), 1);
  EXPECT_EQ(rdd::area(0), rdd::area(1));
  errors_.clear();
  // The alias people matches PEOPLE regardless of case, so the open fails and no area 2 is made.
  EXPECT_FALSE(rdd::use(file("people"), "people", true, rdd::OpenOptions{true, false}));
  EXPECT_EQ(lastGen(), err::kGenDupAlias);
  EXPECT_EQ(rdd::area(2), nullptr);
  // Options {true, true} open the table shared and read-only.
  ASSERT_TRUE(rdd::use(file("people"), "other", true, rdd::OpenOptions{true, true}));
  EXPECT_EQ(rdd::currentArea(), 2);
  // Alias lookup trims blanks and ignores case.
  EXPECT_EQ(rdd::aliasArea(" Other "), 2);
  EXPECT_TRUE(rdd::selectAlias("PEOPLE"));
  EXPECT_EQ(rdd::currentArea(), 1);
  EXPECT_EQ(rdd::select(0), 3);  // the lowest free area
  rdd::closeArea(1);
  // Closing area 1 frees it, so it is again the lowest free area.
  EXPECT_EQ(rdd::lowestFreeArea(), 1);
  // A number past kMaxAreas is refused with 0.
  EXPECT_EQ(rdd::select(rdd::kMaxAreas + 1), 0);
  EXPECT_EQ(rdd::defaultDriver(), "DBFNTX");
  // The read-only area refuses writes.
  rdd::WorkArea* ro = rdd::area(2);
  ro->goTop();
  // The lock is granted on a read-only area; only the write is refused.
  ASSERT_TRUE(ro->lockRecord());
  errors_.clear();
  EXPECT_FALSE(ro->putField(1, Item::text("x")));
  EXPECT_EQ(lastGen(), err::kGenReadOnly);
  // Missing file: open error with OS code 2 naming the file.
  errors_.clear();
  EXPECT_FALSE(rdd::use(file("missing"), "", true, rdd::OpenOptions{}));
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0].genCode, err::kGenOpen);
  EXPECT_EQ(errors_[0].osCode, 2);
  EXPECT_NE(errors_[0].fileName.find("missing"), std::string::npos);
}

}  // namespace
}  // namespace rddtest
