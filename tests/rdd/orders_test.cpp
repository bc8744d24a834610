// Index creation (FOR, UNIQUE, DESCENDING, progress block), seek and soft seek through the
// controlling order, and malformed files that must give a clear error naming the file.
#include <filesystem>
#include <fstream>

#include "host/expr/expr.h"
#include "rdd_support.h"

namespace rddtest {
namespace {

class Orders : public RddTest {
 protected:
  // CITY: NAME C 10, POP N 8, ACTIVE L; the rows below in this order, exclusive in area 1.
  rdd::WorkArea* cities() {
    // Record numbers follow the rows: 1 Oslo, 2 Bern 130 inactive, 3 Rome, 4 Bern 140, 5 Aarau -5,
    // 6 Zug inactive; the expected walks below are traced from these.
    Item st = Item::arrayOf({row("NAME", "C", 10), row("POP", "N", 8), row("ACTIVE", "L", 1)});
    EXPECT_TRUE(rdd::createTable(file("city"), st));
    EXPECT_TRUE(rdd::use(file("city"), "", true, rdd::OpenOptions{false, false}));
    rdd::WorkArea* a = rdd::area();
    struct {
      const char* name;
      int pop;
      bool active;
    } rows[] = {{"Oslo", 700, true}, {"Bern", 130, false}, {"Rome", 2800, true},
                {"Bern", 140, true}, {"Aarau", -5, true}, {"Zug", 30, false}};
    for (const auto& r : rows) {
      EXPECT_TRUE(a->append());
      a->putField(1, Item::text(r.name));
      a->putField(2, Item::integer(r.pop));
      a->putField(3, Item::logical(r.active));
    }
    return a;
  }
};

TEST_F(Orders, CreationHonoursForUniqueDescendingAndTheProgressBlock) {
  rdd::WorkArea* a = cities();
  int calls = 0;
  rdd::IndexOptions plain;
  plain.evalBlock = Item::block([&](host::Args) {
    ++calls;
    return Item();
  });
  // With every = 2 the block is called once per two records, so six records give three calls.
  plain.every = 2;
  ASSERT_TRUE(a->orderCreate(file("name"), "UPPER(NAME)", plain));
  EXPECT_EQ(calls, 3);  // every second of six records
  EXPECT_EQ(a->recNo(), 5u);  // creation leaves the area at the top of the new order
  // AARAU 5, BERN 2, BERN 4, OSLO 1, ROME 3, ZUG 6: equal keys keep record order.
  EXPECT_EQ(walk(a), (std::vector<uint32_t>{5, 2, 4, 1, 3, 6}));

  rdd::IndexOptions active;
  // Only the ACTIVE records 1, 3, 4 and 5 get keys, sorted by NAME.
  active.forText = "ACTIVE";
  ASSERT_TRUE(a->orderCreate(file("act"), "NAME", active));
  EXPECT_EQ(a->orderFor(), "ACTIVE");
  EXPECT_EQ(walk(a), (std::vector<uint32_t>{5, 4, 1, 3}));

  rdd::IndexOptions uniq;
  uniq.unique = true;
  ASSERT_TRUE(a->orderCreate(file("uniq"), "NAME", uniq));
  // Of the two Bern keys only record 2, the first in record order, is kept.
  EXPECT_EQ(walk(a), (std::vector<uint32_t>{5, 2, 1, 3, 6}));

  rdd::IndexOptions desc;
  desc.descending = true;
  ASSERT_TRUE(a->orderCreate(file("desc"), "NAME", desc));
  // The keys reverse, but the two Bern entries stay in record order, 2 before 4.
  EXPECT_EQ(walk(a), (std::vector<uint32_t>{6, 3, 1, 2, 4, 5}));

  ASSERT_TRUE(a->orderCreate(file("pop"), "POP", {}));  // numeric key: negatives first
  EXPECT_EQ(walk(a), (std::vector<uint32_t>{5, 6, 2, 4, 1, 3}));
  EXPECT_TRUE(a->seek(Item::integer(140), false));
  EXPECT_EQ(a->recNo(), 4u);

  // Creating an index that is open already replaces it in the list.
  ASSERT_TRUE(a->orderCreate(file("pop"), "-POP", {}));
  EXPECT_EQ(walk(a), (std::vector<uint32_t>{3, 1, 4, 2, 6, 5}));
  EXPECT_EQ(a->orderCount(), 5);
  // setOrder returns the order that was controlling, here the fifth.
  EXPECT_EQ(a->setOrder(1), 5);
  EXPECT_EQ(a->orderKey(), "UPPER(NAME)");
  EXPECT_GE(a->indexHandle(5), 0);
  EXPECT_EQ(a->indexHandle(6), -1);
  // A change moves the record in every order; the FOR order drops it.
  a->goTo(1);
  a->putField(1, Item::text("Aa"));
  a->putField(3, Item::logical(false));
  // Under UPPER(NAME) the key AA sorts before AARAU, so record 1 moves to the top.
  EXPECT_EQ(walk(a), (std::vector<uint32_t>{1, 5, 2, 4, 3, 6}));
  a->setOrder(2);
  // Record 1 is no longer ACTIVE, which leaves Aarau 5, Bern 4, Rome 3.
  EXPECT_EQ(walk(a), (std::vector<uint32_t>{5, 4, 3}));
  a->setOrder(0);
  EXPECT_EQ(walk(a), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_TRUE(errors_.empty());
}

TEST_F(Orders, SeekAndSoftSeekSetFoundAndEof) {
  rdd::WorkArea* a = cities();
  errors_.clear();
  EXPECT_FALSE(a->seek(Item::text("Bern"), false));  // no controlling order
  EXPECT_EQ(lastGen(), err::kGenNoOrder);
  ASSERT_TRUE(a->orderCreate(file("name"), "NAME", {}));
  struct Case {
    const char* key;
    bool soft;
    bool found;
    uint32_t recNo;  // 7 = the phantom record
  } cases[] = {{"Bern", false, true, 2}, {"Be", false, true, 2}, {"Rome", true, true, 3},
               {"Paris", false, false, 7}, {"Paris", true, false, 3}, {"Zzz", true, false, 7},
               {"", false, true, 5}};
  // Traced over the NAME keys Aarau 5, Bern 2, Bern 4, Oslo 1, Rome 3, Zug 6: Be matches Bern on
  // its two characters, a soft Paris stops on the next key Rome, Zzz sorts past every key, and the
  // empty key matches the first entry, Aarau.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(a->seek(Item::text(c.key), c.soft), c.found);
    EXPECT_EQ(a->found(), c.found);
    EXPECT_EQ(a->recNo(), c.recNo);
    // EOF is set exactly when the seek ends on the phantom record 7.
    EXPECT_EQ(a->eof(), c.recNo == 7u);
  }
  // The third argument seeks the last of the equal keys.
  EXPECT_TRUE(a->seek(Item::text("Bern"), false, true));  // the last of the duplicates
  EXPECT_EQ(a->recNo(), 4u);
  a->skip(1);
  EXPECT_FALSE(a->found());
  // Hidden records are passed over: with record 2 deleted and hidden, Bern is record 4.
  a->goTo(2);
  a->deleteRecord();
  rdd::setHideDeleted(true);
  // The first Bern entry, record 2, is hidden, so the seek goes on to the next Bern, record 4.
  EXPECT_TRUE(a->seek(Item::text("Bern"), false));
  EXPECT_EQ(a->recNo(), 4u);
}

TEST_F(Orders, ExpressionsReadTheAreasThroughTheDataEnvironment) {
  rdd::WorkArea* a = cities();
  a->goTo(3);
  host::expr::CompileOptions here;
  // Unqualified field names and RECNO() then read this area.
  here.area = a->number();
  // STR(3, 2) gives " 3", so the text is Rome 3.
  EXPECT_EQ(host::expr::compile("TRIM(NAME) + STR(RECNO(), 2)", here).eval().textCopy(), "Rome 3");
  a->deleteRecord();
  EXPECT_TRUE(host::expr::compile("DELETED()", here).eval().asLogical());
  // The alias CITY comes from the file name; the area is still on record 3, deleted but current.
  EXPECT_EQ(host::expr::compile("CITY->POP", {}).eval().asInt(), 2800);
}

class BadFiles : public RddTest {
 protected:
  // A valid one-field table with two records, as bytes.
  std::string goodTable() {
    Item st = Item::arrayOf({row("NAME", "C", 4), row("NOTE", "M", 10)});
    EXPECT_TRUE(rdd::createTable(file("t"), st));
    EXPECT_TRUE(rdd::use(file("t"), "", true, rdd::OpenOptions{false, false}));
    for (const char* n : {"ab", "cd"}) {
      EXPECT_TRUE(rdd::area()->append());
      rdd::area()->putField(1, Item::text(n));
      rdd::area()->putField(2, Item::text(n));
    }
    rdd::closeAll();
    std::ifstream in(file("t.DBF"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void write(const std::string& bytes) {
    std::ofstream(file("t.DBF"), std::ios::binary | std::ios::trunc) << bytes;
  }
};

TEST_F(BadFiles, MalformedTablesRaiseCorruptionNamingTheFile) {
  const std::string good = goodTable();
  // 98 bytes: a 32-byte header, 32 bytes for each of the two fields and two closing bytes; each
  // record is 15 bytes (a flag byte, NAME 4, NOTE 10), so the 15 bytes past the header hold one
  // record.
  const uint32_t headerLen = 32 + 2 * 32 + 2;
  // Returns a copy of the good table with the given bytes overwritten at the offset. In the cases,
  // offset 4 is the 32-bit record count, 8 the header length and 10 the record length (both
  // 16-bit, low byte first), and 32 + 11 is the type byte of the first field descriptor; 0x7FFF is
  // 32767 and 0x21 is 33.
  auto with = [&](size_t at, std::string bytes) {
    std::string b = good;
    b.replace(at, bytes.size(), bytes);
    return b;
  };
  // The error says what is wrong, not only which file.
  struct Case {
    const char* what;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"truncated header", good.substr(0, 20), "shorter than a table header"},
      {"truncated records", good.substr(0, headerLen + 15), "the header counts 2 records, the file holds 1"},
      {"record count beyond the file", with(4, std::string("\x09\x00\x00\x00", 4)),
       "the header counts 9 records, the file holds 2"},
      {"header length beyond the file", with(8, std::string("\xFF\x7F", 2)),
       "header length 32767 beyond the end of the file"},
      {"header length too short", with(8, std::string("\x21\x00", 2)), "header length 33 too small"},
      {"record length not the fields'", with(10, std::string("\x09\x00", 2)), "record length 9"},
      {"unknown field type", with(32 + 11, "X"), "unknown type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write(c.bytes);
    errors_.clear();
    // Shared and exclusive opens must fail alike and leave no area open.
    for (bool shared : {true, false}) {
      EXPECT_FALSE(rdd::use(file("t"), "", true, rdd::OpenOptions{shared, false}));
      EXPECT_EQ(lastGen(), err::kGenCorruption);
      EXPECT_NE(lastFile().find("t.DBF"), std::string::npos);
      ASSERT_FALSE(errors_.empty());
      EXPECT_NE(errors_.back().description.find(c.reason), std::string::npos)
          << errors_.back().description;
      EXPECT_EQ(rdd::area(), nullptr);
    }
  }
  // The untouched bytes open again, so each case failed only on its own change.
  write(good);
  EXPECT_TRUE(rdd::use(file("t"), "", true, rdd::OpenOptions{}));
}

TEST_F(BadFiles, MemoPointerBeyondTheMemoFileRaisesCorruption) {
  std::string b = goodTable();
  const uint32_t headerLen = 32 + 2 * 32 + 2;
  // NOTE starts after the flag byte and the 4-byte NAME; its 10 characters give record 1 a block
  // number past the end of t.DBT.
  b.replace(headerLen + 1 + 4, 10, "     99999");  // record 1's memo block
  write(b);
  ASSERT_TRUE(rdd::use(file("t"), "", true, rdd::OpenOptions{}));
  rdd::area()->goTo(1);
  errors_.clear();
  // The read yields empty text and a corruption error naming the memo file, while the memo of
  // record 2 still reads.
  EXPECT_EQ(rdd::area()->getField(2).textCopy(), "");
  EXPECT_EQ(lastGen(), err::kGenCorruption);
  EXPECT_NE(lastFile().find("t.DBT"), std::string::npos);
  rdd::area()->goTo(2);
  EXPECT_EQ(rdd::area()->getField(2).textCopy(), "cd");
}

TEST_F(BadFiles, AMissingOrBrokenIndexIsAnErrorNotACrash) {
  goodTable();
  ASSERT_TRUE(rdd::use(file("t"), "", true, rdd::OpenOptions{}));
  errors_.clear();
  EXPECT_FALSE(rdd::area()->orderListAdd(file("none.ntx")));
  EXPECT_EQ(lastGen(), err::kGenOpen);
  // A file that exists but holds only 0x7F bytes fails as corruption, not as an open error.
  std::ofstream(file("junk.ntx"), std::ios::binary) << std::string(1500, '\x7F');
  errors_.clear();
  EXPECT_FALSE(rdd::area()->orderListAdd(file("junk.ntx")));
  EXPECT_EQ(lastGen(), err::kGenCorruption);
  // Neither failed file was added to the order list.
  EXPECT_EQ(rdd::area()->orderCount(), 0);
}

}  // namespace
}  // namespace rddtest
