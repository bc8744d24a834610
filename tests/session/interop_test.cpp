// The session's files as other programs see them: the users table and the log table read by
// an independent DBF reader (Debian's python3-dbf), and users made by twadmin logging on.
#include <cstdio>
#include <sstream>

#include "session/log_module.h"
#include "tests/session/session_test_support.h"

namespace {

using host::Item;
using twtest::SessionTest;

struct Output {
  int code = -1;
  std::string text;  // standard output and standard error
};

Output runCommand(const std::string& command) {
  Output out;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[512];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.text.append(buf, n);
  int status = ::pclose(p);
  out.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

std::string hex(std::string_view bytes) {
  std::string out;
  char b[3];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02x", c);
    out += b;
  }
  return out;
}

using InteropTest = SessionTest;

constexpr const char* kPython = "/usr/bin/python3";

TEST_F(InteropTest, UsersAndLogTablesAreReadByAnIndependentReader) {
  if (runCommand(std::string(kPython) + " -c 'import dbf'").code != 0)
    GTEST_SKIP() << "python3-dbf is not installed";
  define();
  ASSERT_NO_FATAL_FAILURE(twtest::addUserRow(dosDir(), "ann", "secret", 5));
  ASSERT_TRUE(db.logOn("ann", "secret"));
  db.open();
  host::rdd::WorkArea* log = tw::txlog::logArea();
  ASSERT_NE(log, nullptr);
  log->append();
  log->putField(tw::txlog::kFieldTable, Item::text("CUST"));
  log->putField(tw::txlog::kFieldRecord, Item::integer(12));
  tw::txlog::setPreImage(Item::arrayOf({Item::text("x")}));
  log->flush();

  std::string script = file("read.py");
  std::ofstream(script) << "import dbf, sys\n"
                           "def show(name):\n"
                           "    t = dbf.Table(name, codepage='cp437')\n"
                           "    t.open(dbf.READ_ONLY)\n"
                           "    print(' '.join(t.structure()))\n"
                           "    for r in t:\n"
                           "        print('|'.join(v.encode('cp437').hex() if isinstance(v, str)"
                           " else str(v) for v in r))\n"
                           "    t.close()\n"
                           "show(sys.argv[1])\n"
                           "show(sys.argv[2])\n";
  // The reader insists on the extension ".dbf": it reads a copy of the log table.
  std::filesystem::copy_file(file("TW000000.log"), file("log.dbf"));
  Output out = runCommand(std::string(kPython) + " " + script + " " + file("sysusers.dbf") + " " +
                          file("log.dbf"));
  ASSERT_EQ(out.code, 0) << out.text;
  std::istringstream lines(out.text);
  std::string usersStructure, usersRow, logStructure, logRow;
  std::getline(lines, usersStructure);
  std::getline(lines, usersRow);
  std::getline(lines, logStructure);
  std::getline(lines, logRow);
  EXPECT_EQ(usersStructure, "f1 C(15) f2 C(10) f3 C(1) f4 C(8) f5 L");
  EXPECT_EQ(usersRow, hex(tw::users::scrambledName("ann")) + "|" +
                          hex(tw::users::scrambledPassword("secret")) + "|" +
                          hex(tw::users::scrambledLevel(5)) + "|" + hex("TW000000") + "|False");
  EXPECT_EQ(logStructure, "table C(8) record N(10,0) preimage C(10) postimage C(10)");
  EXPECT_EQ(logRow.substr(0, logRow.find('|', logRow.find('|') + 1)), hex("CUST    ") + "|12");
}

TEST_F(InteropTest, TwadminManagesTheUsersThatLogOn) {
  const std::string twadmin = std::string(TW_BINARY_DIR) + "/twadmin";
  ASSERT_TRUE(std::filesystem::exists(twadmin)) << "build the twadmin tool first";
  auto users = [&](const std::string& args) { return runCommand(twadmin + " users " + args); };
  const std::string d = " " + dir_;
  EXPECT_EQ(users("create" + d).code, 0);
  EXPECT_EQ(users("add" + d + " ann secret 5").code, 0);
  EXPECT_EQ(users("add" + d + " Bob pw 2").code, 0);
  EXPECT_NE(users("add" + d + " ANN other 1").code, 0);  // exists already
  EXPECT_NE(users("add" + d + " carl pw 12").code, 0);   // a level is one digit
  Output list = users("list" + d);
  ASSERT_EQ(list.code, 0);
  EXPECT_NE(list.text.find("ANN              5"), std::string::npos) << list.text;
  EXPECT_NE(list.text.find("BOB              2"), std::string::npos) << list.text;
  // A password of "-" comes from standard input.
  Output passwd = runCommand("printf 'newpass\\n' | " + twadmin + " users passwd" + d + " ann -");
  EXPECT_EQ(passwd.code, 0) << passwd.text;
  EXPECT_EQ(users("remove" + d + " bob").code, 0);
  EXPECT_EQ(users("list" + d).text.find("BOB"), std::string::npos);

  define();
  EXPECT_FALSE(db.logOn("ann", "secret"));
  EXPECT_FALSE(db.logOn("bob", "pw"));
  ASSERT_TRUE(db.logOn("ann", "newpass"));
  EXPECT_EQ(db.accessLevel(), 5);
  EXPECT_EQ(db.id(), 1);
  // While ANN is logged on her row cannot be changed or removed.
  EXPECT_NE(users("passwd" + d + " ann other").code, 0);
  EXPECT_NE(users("remove" + d + " ann").code, 0);
  EXPECT_TRUE(libraryCodes().empty());
}

// Users twadmin cannot store are refused with a message: an empty password (also from an empty
// standard input), a name or password that the scrambling would cut short, a scrambling key
// that would cut some.  Names are trimmed, so " carol" and "carol" are one user.
TEST_F(InteropTest, TwadminRefusesUsersItCannotStore) {
  const std::string twadmin = std::string(TW_BINARY_DIR) + "/twadmin";
  ASSERT_TRUE(std::filesystem::exists(twadmin)) << "build the twadmin tool first";
  const std::string d = " " + dir_;
  auto users = [&](const std::string& args) { return runCommand(twadmin + " users " + args); };
  ASSERT_EQ(users("create" + d).code, 0);

  Output empty = runCommand("printf '' | " + twadmin + " users add" + d + " carol - 3");
  EXPECT_NE(empty.code, 0);
  EXPECT_NE(empty.text.find("cannot be empty"), std::string::npos) << empty.text;
  EXPECT_NE(users("add" + d + " carol '' 3").code, 0);

  EXPECT_EQ(users("add" + d + " ' carol' pw 3").code, 0);
  Output again = users("add" + d + " carol other 3");
  EXPECT_NE(again.code, 0);
  EXPECT_NE(again.text.find("CAROL exists already"), std::string::npos) << again.text;

  // With the built-in key "walnut", 'w' xor 0x80 (octal 367) scrambles to byte 0.
  Output cut = runCommand(twadmin + " users add" + d + " dave \"$(printf '\\367x')\" 1");
  EXPECT_NE(cut.code, 0);
  EXPECT_NE(cut.text.find("turns into byte 0"), std::string::npos) << cut.text;
  // A key setting with a byte above 127 would turn a 7-bit character into byte 0: twadmin
  // says so and stores nothing, instead of falling back to the built-in key unseen.
  Output badKey =
      runCommand("TWKSCRAMBLE=\"$(printf '\\341bc')\" " + twadmin + " users add" + d + " frank pw 1");
  EXPECT_NE(badKey.code, 0);
  EXPECT_NE(badKey.text.find("TWKSCRAMBLE holds a byte above 127"), std::string::npos) << badKey.text;
  Output list = users("list" + d);
  EXPECT_EQ(list.text.find("DAVE"), std::string::npos) << list.text;
  EXPECT_EQ(list.text.find("FRANK"), std::string::npos) << list.text;
  size_t first = list.text.find("CAROL");
  ASSERT_NE(first, std::string::npos) << list.text;
  EXPECT_EQ(list.text.find("CAROL", first + 1), std::string::npos) << list.text;

  define();
  EXPECT_TRUE(db.logOn("carol", "pw"));
}

}  // namespace
