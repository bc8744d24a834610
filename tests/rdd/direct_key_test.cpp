// Keys computed from a record's bytes (direct_key.h) against the keys the expression gives
// when evaluated: over a table of expressions of the common shapes and records with the values
// that matter (mixed case, bytes beyond ASCII, deleted records, and field bytes no encoder of
// ours writes: leading zeros, blank and negative numbers, invalid and blank dates), an index
// built and kept with direct keys holds exactly the entries of one built and kept with the
// evaluated expression.  Expressions of other shapes get no direct form.
#include <fstream>

#include "host/expr/expr.h"
#include "host/rdd/dbf_file.h"
#include "host/rdd/direct_key.h"
#include "host/rdd/ntx_file.h"
#include "rdd_support.h"

namespace rddtest {
namespace {

using host::rdd::DbfFile;
using host::rdd::DirectKey;
using host::rdd::NtxFile;

// Expressions with a direct form over the table below.
const char* const kDirect[] = {
    "NAME",
    "UPPER(NAME)",
    "UPPER(NAME)+CITY",
    "IIF(DELETED(),'Z','A')+UPPER(NAME)",
    "IF(DELETED(), \"1\", \"0\") + NAME",
    "STR(POP)",
    "STR(PRICE, 9, 2)",
    "CITY+STR(POP,8)+DTOS(BORN)",
    "DTOS(BORN)+UPPER(NAME)",
    "POP",
    "PRICE",
    "BORN",
    "ACTIVE",
    "FIELD->NAME+'x'",
    "(_FIELD->CITY)+(NAME)",
    "'k'+upper(city)",
};
// Expressions of other shapes: evaluated.
const char* const kEvaluated[] = {
    "SUBSTR(NAME,1,3)", "UPPER(NAME+CITY)", "STR(POP,5)",  "STR(PRICE)+POP", "NAME+ACTIVE",
    "DTOS(NAME)",       "UPPER(POP)",       "NOSUCHFIELD", "DELETED()",      "NAME+CITY-NAME",
    "POP+1",            "CITY->NAME",       "TRIM(NAME)",
};

constexpr uint32_t kWrittenRows = 6;  // rows 1-6 are written through the driver

class DirectKeys : public RddTest {
 protected:
  // KEYS: NAME C 12, CITY C 8, POP N 8, PRICE N 9.2, BORN D, ACTIVE L.  Rows 1-6 written
  // through the driver (row 3 deleted), rows 7-12 with bytes patched into the file.
  std::string makeTable() {
    std::string path = file("keys.dbf");
    Item st = Item::arrayOf({row("NAME", "C", 12), row("CITY", "C", 8), row("POP", "N", 8),
                             row("PRICE", "N", 9, 2), row("BORN", "D", 8), row("ACTIVE", "L", 1)});
    EXPECT_TRUE(rdd::createTable(path, st));
    EXPECT_TRUE(rdd::use(path, "", true, rdd::OpenOptions{false, false}));
    rdd::WorkArea* a = rdd::area();
    struct {
      const char* name;
      const char* city;
      int pop;
      double price;
      const char* born;
      bool active;
    } rows[] = {{"oslo", "Norway", 700, 12.5, "19991231", true},
                {"Bern", "swiss", 0, 0, "20000229", false},
                {"rome\x81z", "Italia", 2800, 99999.99, "18000101", true},
                {"Bern", "Swiss", 140, 1.05, "20240101", true},
                {"", "", 5, 0.01, "29991231", false},
                {"Zug zug", "ch", 99999999, 3, "19700101", true}};
    for (const auto& r : rows) {
      EXPECT_TRUE(a->append());
      a->putField(1, Item::text(r.name));
      a->putField(2, Item::text(r.city));
      a->putField(3, Item::integer(r.pop));
      a->putField(4, Item::number(r.price, 0, 2));
      a->putField(5, Item::date(host::expr::dateFromText(r.born)));
      a->putField(6, Item::logical(r.active));
    }
    a->goTo(3);
    a->deleteRecord();
    for (uint32_t i = 0; i < 6; ++i) EXPECT_TRUE(a->append());  // blank rows, patched below
    rdd::closeAll();

    // name, city, pop, price, born, active: bytes as another writer (or a damaged file) has them
    const char* patches[][6] = {
        {"lower case  ", "abc     ", "00000042", "   12.5  ", "20231340", "?"},
        {"x\0y         ", "        ", "        ", "         ", "        ", " "},
        {"Negative    ", "N       ", "     -17", "   -12.50", "2024013 ", "t"},
        {"Zero        ", "Z       ", "      -0", "    -0.00", "00000000", "y"},
        {"Spaces      ", "S       ", "   1 2  ", " 1234.567", "19991232", "N"},
        {"Plus        ", "P       ", "     +17", "     1.50", "20200230", "T"},
    };
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    uint8_t h[12];
    f.read(reinterpret_cast<char*>(h), sizeof h);
    uint32_t headerLen = h[8] | h[9] << 8, recordLen = h[10] | h[11] << 8;
    const uint32_t offsets[] = {1, 13, 21, 29, 38, 46}, lens[] = {12, 8, 8, 9, 8, 1};
    for (uint32_t i = 0; i < 6; ++i) {
      uint64_t rec = headerLen + uint64_t(kWrittenRows + i) * recordLen;
      for (int k = 0; k < 6; ++k) {
        f.seekp(static_cast<std::streamoff>(rec + offsets[k]));
        f.write(patches[i][k], lens[k]);
      }
      if (i == 2) {
        f.seekp(static_cast<std::streamoff>(rec));
        f.write("*", 1);
      }
    }
    EXPECT_TRUE(f.good());
    return path;
  }

  // The index's entries in order, each as "key|recno" (readable in a failure message).
  static std::vector<std::string> entries(const std::string& path) {
    std::vector<std::string> out;
    auto f = NtxFile::open(path, {});
    for (bool on = f->first(); on; on = f->next())
      out.push_back(std::string(f->key()) + "|" + std::to_string(f->recno()));
    return out;
  }
};

TEST_F(DirectKeys, EqualTheEvaluatedKeysOverATableOfExpressions) {
  std::string path = makeTable();
  for (const char* text : kDirect) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(rdd::use(path, "", true, rdd::OpenOptions{false, false}));
    rdd::WorkArea* a = rdd::area();
    rdd::IndexOptions evaluated;
    evaluated.keyBlock = host::expr::compile(text);
    ASSERT_TRUE(a->orderCreate(file("eval.ntx"), text, evaluated));
    ASSERT_TRUE(a->orderCreate(file("direct.ntx"), text, {}));
    // Changed keys: a new name and population, a deletion and a recall, an appended record.
    a->goTo(2);
    a->putField(1, Item::text("bErn 2"));
    a->putField(3, Item::integer(7));
    a->deleteRecord();
    a->goTo(3);
    a->recall();
    ASSERT_TRUE(a->append());
    a->putField(1, Item::text("new"));
    a->putField(3, Item::integer(12));
    a->putField(5, Item::date(host::expr::dateFromText("20010911")));
    EXPECT_TRUE(errors_.empty()) << errors_.size();
    rdd::closeAll();
    EXPECT_EQ(entries(file("direct.ntx")), entries(file("eval.ntx")));

    // Every record written through the driver has a direct key (none falls back).
    int code = 0;
    auto dbf = DbfFile::open(path, false, true, &code);
    ASSERT_TRUE(dbf);
    auto ntx = NtxFile::open(file("direct.ntx"), {});
    const auto& def = ntx->definition();
    // The key type: the single numeric, date and logical fields' own, else text.
    std::string_view t(text);
    char type = t == "POP" || t == "PRICE" ? 'N' : t == "BORN" ? 'D' : t == "ACTIVE" ? 'L' : 'C';
    auto direct = DirectKey::compile(text, dbf->fields(), type, def.keySize, def.keyDecimals);
    ASSERT_TRUE(direct.has_value());
    std::vector<uint8_t> rec(dbf->recordLen());
    std::string key;
    for (uint32_t r = 1; r <= kWrittenRows; ++r) {
      ASSERT_TRUE(dbf->readRecord(r, rec.data()));
      EXPECT_TRUE(direct->build(rec.data(), key)) << "record " << r;
    }
    std::filesystem::remove(file("eval.ntx"));
    std::filesystem::remove(file("direct.ntx"));
    // The next expression starts from the same rows.
    dbf.reset();
    std::filesystem::remove(path);
    makeTable();
  }
}

TEST_F(DirectKeys, OtherShapesAreEvaluated) {
  std::string path = makeTable();
  int code = 0;
  auto dbf = DbfFile::open(path, false, true, &code);
  ASSERT_TRUE(dbf);
  for (const char* text : kEvaluated) {
    SCOPED_TRACE(text);
    for (char type : {'C', 'N', 'D', 'L'}) EXPECT_FALSE(DirectKey::compile(text, dbf->fields(), type, 8, 0));
  }
  // A shape that suits the text but not the index's key type or size.
  EXPECT_FALSE(DirectKey::compile("POP", dbf->fields(), 'N', 10, 0));
  EXPECT_FALSE(DirectKey::compile("PRICE", dbf->fields(), 'N', 9, 0));
  EXPECT_FALSE(DirectKey::compile("NAME", dbf->fields(), 'N', 12, 0));
  EXPECT_FALSE(DirectKey::compile("BORN", dbf->fields(), 'C', 8, 0));
}

}  // namespace
}  // namespace rddtest
