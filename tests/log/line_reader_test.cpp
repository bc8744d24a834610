// The configuration line reader on every kind of line end and length, and the command-line
// switch test.
#include "native/log/line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/dos/dos.h"
#include "log_test_support.h"

namespace tw::logio {
namespace {

using host::Item;

// Every line TWFGETSTR gives for the file content, through the native, until `calls` calls.
std::vector<std::string> linesOf(const std::string& content, int maximum, int calls) {
  logtest::TempDir dir;
  std::string path = dir.file("tarnwick.cfg");
  logtest::spit(path, content);
  // The file is opened through the DOS layer for reading and shared with everyone, since TWFGETSTR
  // takes a DOS handle and not a buffered one.
  int h = host::dos::open(path, host::dos::kAccessRead | host::dos::kShareDenyNone);
  EXPECT_GE(h, 0);
  std::vector<std::string> lines;
  for (int i = 0; i < calls; ++i) {
    Item line = host::callNativeWith("TWFGETSTR", Item::integer(h), Item::integer(maximum));
    // Every call must give text, even past the end of the file, where the expected entries are
    // empty strings.
    EXPECT_TRUE(line.isText());
    lines.push_back(line.textCopy());
  }
  host::dos::close(h);
  return lines;
}

using Lines = std::vector<std::string>;

TEST(LineReaderTest, LinesOfEveryEnding) {
  // With maximum 80, the hundred-byte line comes back as 80 bytes and then 20; the eighty-byte
  // line comes back whole, with no empty piece after it.
  const std::string hundred(100, 'h');
  const std::string eighty(80, 'e');
  // Past the 0x1a mark every call gives an empty string, even though text follows the mark in the
  // file.
  struct Case {
    const char* what;
    std::string content;
    int maximum;
    Lines expected;  // one entry per call
  } cases[] = {
      {"CR LF", "abc\r\ndef\r\n", 80, {"abc", "def", "", ""}},
      {"LF", "abc\ndef\n", 80, {"abc", "def", ""}},
      {"lone CR", "abc\rdef", 80, {"abc", "def", ""}},
      {"last line without end", "abc\r\nlast", 80, {"abc", "last", ""}},
      {"empty line in the middle", "abc\r\n\r\ndef\r\n", 80, {"abc", "", "def", ""}},
      {"longer than the maximum", hundred + "\r\nz\r\n", 80,
       {hundred.substr(0, 80), hundred.substr(80), "z", ""}},
      {"exactly the maximum", eighty + "\r\nz\r\n", 80, {eighty, "z", ""}},
      {"maximum ends between CR and LF", "1234567\r\nX", 8, {"1234567", "X", ""}},
      {"NUL ends a line", std::string("ab\0cd\r\n", 7), 80, {"ab", "cd", ""}},
      {"end-of-file mark stays", "abc\r\n\x1a\r\nafter\r\n", 80, {"abc", "", "", ""}},
      {"mark right after a line", "abc\x1a" "after", 80, {"abc", "", ""}},
      {"empty file", "", 80, {"", ""}},
      {"maximum 0", "abc\r\n", 0, {"", ""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(linesOf(c.content, c.maximum, static_cast<int>(c.expected.size())), c.expected)
        << c.what;
  }
}

TEST(LineReaderTest, ABadHandleReadsLikeTheEndOfTheFile) {
  // Both a negative handle and an unopened number give an empty string.
  EXPECT_EQ(readLine(-1, 80), "");
  EXPECT_EQ(readLine(250, 80), "");
}

class CommandLineTest : public ::testing::Test {
 protected:
  void setArgs(std::vector<std::string> args) {
    storage_ = std::move(args);
    argv_.clear();
    // The strings live in storage_, so the char pointers in argv_ stay valid for as long as the
    // command line is set; argv_ ends with a null pointer, and that null is not counted in the
    // argument count.
    for (std::string& a : storage_) argv_.push_back(a.data());
    argv_.push_back(nullptr);
    host::dos::setCommandLine(static_cast<int>(storage_.size()), argv_.data());
  }
  // Restores a one-argument command line so that later tests do not see this test's switches.
  void TearDown() override { setArgs({"test_log"}); }

  bool isArg(std::vector<Item> args) {
    // Mask 0 passes every argument by value.
    return logtest::callWithRefs("TWISCMDARG", args, 0).asLogical();
  }

 private:
  std::vector<std::string> storage_;
  std::vector<char*> argv_;
};

TEST_F(CommandLineTest, SwitchesMatchWholeArgumentsIgnoringCase) {
  // Matching is against whole arguments without regard to case, so "/NOAUTO" and "/NOAUTOLOGX"
  // fail while "/noautolog" and argument 0 match.
  setArgs({"/usr/bin/twdemo", "/NOAUTOLOG", "/twPong", "-x"});
  struct Case {
    const char* sw;
    bool expected;
  } cases[] = {
      {"/noautolog", true}, {"/NOAUTOLOG", true}, {"/TWPONG", true},   {"-X", true},
      {"/NOAUTO", false},   {"/NOAUTOLOGX", false}, {"NOAUTOLOG", false}, {"", false},
      {"/usr/bin/TWDEMO", true},  // the program path is argument 0 and counts too
  };
  for (const Case& c : cases) EXPECT_EQ(isArg({Item::text(c.sw)}), c.expected) << c.sw;
}

TEST_F(CommandLineTest, OnlyOneCharacterArgumentIsAccepted) {
  setArgs({"twdemo", "/TWPONG", "1"});
  // No argument, a number, or two arguments all answer false, even when the text would match.
  EXPECT_FALSE(isArg({}));
  EXPECT_FALSE(isArg({Item::integer(1)}));
  EXPECT_FALSE(isArg({Item::text("/TWPONG"), Item::text("/TWPONG")}));
  EXPECT_TRUE(isArg({Item::text("/twpong")}));
  std::string longSwitch(300, 'L');  // longer than any argument could be under DOS
  setArgs({"twdemo", longSwitch});
  // A 300-character argument is still compared in full: 300 'l' matches 300 'L'.
  EXPECT_TRUE(isArg({Item::text(std::string(300, 'l'))}));
}

}  // namespace
}  // namespace tw::logio
