// Files written here are read by an independent DBF reader (Debian's python3-dbf), and a table
// that reader writes is read here.  Skipped where that reader is not installed.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "host/item/dates.h"
#include "rdd_support.h"

namespace rddtest {
namespace {

// Absolute path of the interpreter, used both by the probe in SetUp and by python().
constexpr const char* kPython = "/usr/bin/python3";

class Interop : public RddTest {
 protected:
  void SetUp() override {
    RddTest::SetUp();
    // The base SetUp runs first so the test folder exists; the probe only imports the dbf module
    // with all output discarded, and any nonzero exit skips the test.
    std::string probe = std::string(kPython) + " -c 'import dbf' > /dev/null 2>&1";
    if (std::system(probe.c_str()) != 0) GTEST_SKIP() << "python3-dbf is not installed";
  }
  // Runs a Python script; returns what it printed.
  std::string python(const std::string& script) {
    // The temporary stream is flushed and closed at the end of this statement, so the script is
    // complete on disk before the interpreter runs.
    std::ofstream(file("s.py")) << script;
    // Standard error goes to the same file, so a Python traceback becomes the returned text and
    // shows in the failing comparison.
    std::string cmd = std::string(kPython) + " " + file("s.py") + " > " + file("out.txt") + " 2>&1";
    // Not an assertion, so the output of a failed script is still returned.
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(file("out.txt"));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(Interop, TheIndependentReaderReadsOurTable) {
  Item st = Item::arrayOf({row("NAME", "C", 12), row("AMT", "N", 8, 2), row("BORN", "D", 8),
                           row("OK", "L", 1), row("NOTES", "M", 10)});
  ASSERT_TRUE(rdd::createTable(file("ours"), st));
  ASSERT_TRUE(rdd::use(file("ours"), "", true, rdd::OpenOptions{true, false}));
  rdd::WorkArea* a = rdd::area();
  ASSERT_TRUE(a->append());
  a->putField(1, Item::text("Alpha"));
  a->putField(2, Item::number(-12.5, 8, 2));
  a->putField(3, Item::date(host::julianFromYmd(2024, 2, 29)));
  a->putField(4, Item::logical(true));
  // 700 bytes, more than one 512-byte memo block.
  a->putField(5, Item::text(std::string(700, 'x')));
  ASSERT_TRUE(a->append());
  a->putField(5, Item::text("two\r\nlines"));
  // Record 2 keeps blank NAME, AMT, BORN and OK and is deleted; the reader shows those as an empty
  // name and None.
  a->deleteRecord();
  // Closing writes everything back before the other process reads the file.
  rdd::closeAll();
  std::string out = python(
      "import dbf\n"
      "t = dbf.Table('" + file("ours.DBF") + "')\n"
      "t.open(dbf.READ_ONLY)\n"
      "print(len(t))\n"
      "for r in t:\n"
      "    print(dbf.is_deleted(r), r.name.strip(), r.amt, r.born, r.ok, len(r.notes), repr(r.notes[:5]))\n");
  EXPECT_EQ(out,
            "2\n"
            "False Alpha -12.5 2024-02-29 True 700 'xxxxx'\n"
            "True  None None None 10 'two\\r\\n'\n");
}

TEST_F(Interop, WeReadTheIndependentWritersTable) {
  python(
      "import dbf, datetime\n"
      "t = dbf.Table('" + file("theirs.dbf") + "', 'name C(10); qty N(6,2); born D; ok L; notes M',"
      " dbf_type='db3')\n"
      "t.open(dbf.READ_WRITE)\n"
      "t.append(('Beta', 3.25, datetime.date(1999, 12, 31), False, 'memo ' * 200))\n"
      "t.append(('Gamma', -1, None, True, ''))\n"
      "t.close()\n");
  ASSERT_TRUE(rdd::use(file("theirs.dbf"), "", true, rdd::OpenOptions{true, false}));
  rdd::WorkArea* a = rdd::area();
  ASSERT_EQ(a->lastRec(), 2u);
  a->goTop();
  EXPECT_EQ(a->getField(1).textCopy(), "Beta      ");
  EXPECT_DOUBLE_EQ(a->getField(2).asDouble(), 3.25);
  EXPECT_EQ(host::dtos(a->getField(3).asDate()), "19991231");
  EXPECT_FALSE(a->getField(4).asLogical());
  EXPECT_EQ(a->getField(5).textCopy().substr(0, 10), "memo memo ");
  EXPECT_GE(a->getField(5).textCopy().size(), 995u);
  a->skip(1);
  EXPECT_DOUBLE_EQ(a->getField(2).asDouble(), -1);
  // The None date written by Python reads as 0, the empty date.
  EXPECT_EQ(a->getField(3).asDate(), 0);
  EXPECT_TRUE(a->getField(4).asLogical());
  EXPECT_TRUE(errors_.empty());
}

}  // namespace
}  // namespace rddtest
