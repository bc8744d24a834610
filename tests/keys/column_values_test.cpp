// Column descriptors, number shapes, scrambling and window shadows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "host/classkit/natives.h"
#include "native/keys/column_descriptor.h"
#include "native/keys/scramble.h"
#include "native/keys/shadow.h"

namespace {

using host::Item;

std::string bytesOf(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

TEST(ColumnDescriptor, PackedBytesAndBack) {
  Item d = host::callNativeWith("_TWKCOLDAT", Item::text("N"), Item::integer(10), Item::integer(2),
                                Item::logical(true), Item::integer(3), Item::logical(false));
  EXPECT_EQ(d.str(), bytesOf({'N', 10, 0, 2, 0, 1, 0, 3, 0, 0, 0}));

  // Without the auto-increment flag (vcolumn), and with words above one byte.
  d = host::callNativeWith("_TWKCOLDAT", Item::text("C"), Item::integer(300), Item::integer(0),
                           Item::logical(false), Item::integer(258));
  EXPECT_EQ(d.str(), bytesOf({'C', 0x2C, 0x01, 0, 0, 0, 0, 0x02, 0x01, 0, 0}));
  tw::keys::ColumnDescriptor back = tw::keys::decodeColumnDescriptor(d.str());
  EXPECT_EQ(back.type, 'C');
  EXPECT_EQ(back.width, 300);
  EXPECT_EQ(back.position, 258);
  EXPECT_FALSE(back.notNull);
  EXPECT_FALSE(back.autoIncrement);

  tw::keys::ColumnDescriptor autoInc{'N', 6, 0, true, 1, true};
  back = tw::keys::decodeColumnDescriptor(tw::keys::encodeColumnDescriptor(autoInc));
  EXPECT_TRUE(back.notNull);
  EXPECT_TRUE(back.autoIncrement);

  // A short or missing descriptor reads as zeros, never past its end.
  back = tw::keys::decodeColumnDescriptor("N\x08");
  EXPECT_EQ(back.width, 8);
  EXPECT_EQ(back.decimals, 0);
  EXPECT_EQ(tw::keys::decodeColumnDescriptor("").width, 0);
}

TEST(FixNumber, KindsAndWidths) {
  Item z = host::callNativeWith("_TWFIXNUM", Item::integer(0), Item::integer(10), Item::integer(2));
  EXPECT_EQ(z.kindCode(), host::kKindFloatNumeric);
  EXPECT_EQ(z.width(), 10);
  EXPECT_EQ(z.decimals(), 2);
  EXPECT_EQ(z.asDouble(), 0.0);

  Item seven = host::callNativeWith("_TWFIXNUM", Item::integer(7), Item::integer(5), Item::integer(0));
  EXPECT_EQ(seven.kindCode(), host::kKindNumeric);
  EXPECT_EQ(seven.width(), 5);
  EXPECT_EQ(seven.asInt(), 7);

  Item d = host::callNativeWith("_TWFIXNUM", Item::number(3.75, 12, 4), Item::integer(6), Item::integer(1));
  EXPECT_EQ(d.kindCode(), host::kKindFloatNumeric);
  EXPECT_EQ(d.width(), 6);
  EXPECT_EQ(d.decimals(), 1);
  EXPECT_EQ(d.asDouble(), 3.75);

  // The argument is a copy: the caller's number keeps its shape.
  Item original = Item::integer(4, 3);
  Item shaped = tw::keys::fixNumber(original, 9, 2);
  EXPECT_EQ(original.width(), 3);
  EXPECT_FALSE(original.isDouble());
  EXPECT_TRUE(shaped.isDouble());

  Item text = host::callNativeWith("_TWFIXNUM", Item::text("12"), Item::integer(5), Item::integer(1));
  EXPECT_EQ(text.str(), "12");
}

// Restores the process-wide key after a test replaces it.
class ScrambleKeyGuard {
 public:
  ScrambleKeyGuard() : saved_(tw::keys::scrambleKey()) {}
  ~ScrambleKeyGuard() { tw::keys::setScrambleKey(saved_); }
  ScrambleKeyGuard(const ScrambleKeyGuard&) = delete;
  ScrambleKeyGuard& operator=(const ScrambleKeyGuard&) = delete;

 private:
  std::string saved_;
};

TEST(Scramble, RoundTripAndByteRule) {
  const std::string key = tw::keys::scrambleKey();
  ASSERT_FALSE(key.empty());
  EXPECT_EQ(host::callNativeWith("TWENCRYPT", Item::text("")).str(), "");
  for (const std::string plain : {"JONES", "secret password 123", "a", "ADMIN~!@#$%^&*()_+{}"}) {
    std::string once = host::callNativeWith("TWENCRYPT", Item::text(plain)).textCopy();
    ASSERT_EQ(once.size(), plain.size());
    for (size_t i = 0; i < plain.size(); ++i) {
      auto expected = static_cast<unsigned char>(
          (static_cast<unsigned char>(plain[i]) ^ static_cast<unsigned char>(key[i % key.size()])) + 128);
      EXPECT_EQ(static_cast<unsigned char>(once[i]), expected) << plain << " byte " << i;
    }
    EXPECT_NE(once, plain);
    EXPECT_EQ(host::callNativeWith("TWENCRYPT", Item::text(once)).str(), plain);
  }
}

TEST(Scramble, StopsAtNulInAndOut) {
  ScrambleKeyGuard guard;
  ASSERT_TRUE(tw::keys::setScrambleKey("a"));  // key byte 0x61
  EXPECT_EQ(tw::keys::scramble(std::string("ab\0cd", 5)).size(), 2u);
  // 'a' ^ 'a' ^ 0x80 = 0x80; 0xE1 ^ 'a' ^ 0x80 = 0: the result ends there.
  EXPECT_EQ(tw::keys::scramble("a\xE1" "b"), "\x80");
}

TEST(Scramble, SetKey) {
  ScrambleKeyGuard guard;
  std::string before = tw::keys::scrambleKey();
  EXPECT_TRUE(host::callNativeWith("TWSETKEY", Item::text("ABCDEFGHIJKL")).asLogical());
  EXPECT_EQ(tw::keys::scrambleKey(), "abcdefghij");
  std::string withNew = tw::keys::scramble("hello");
  tw::keys::setScrambleKey(before);
  EXPECT_NE(tw::keys::scramble("hello"), withNew);

  // Refused: empty text, another kind, a second argument.  The key stays.
  EXPECT_FALSE(host::callNativeWith("TWSETKEY", Item::text("")).asLogical());
  EXPECT_FALSE(host::callNativeWith("TWSETKEY", Item::integer(5)).asLogical());
  EXPECT_FALSE(host::callNativeWith("TWSETKEY", Item::text("abc"), Item::text("def")).asLogical());
  EXPECT_FALSE(host::callNativeWith("TWSETKEY").asLogical());
  // A key byte above 127 would scramble a 7-bit character (here "a", 0xE1 xor 0x80) to byte 0
  // and cut the stored text: refused.
  EXPECT_FALSE(host::callNativeWith("TWSETKEY", Item::text("\xE1bc")).asLogical());
  EXPECT_EQ(tw::keys::scrambleKey(), before);
  EXPECT_TRUE(tw::keys::scramblesWhole("SECRET    "));
  EXPECT_FALSE(tw::keys::scramblesWhole(std::string(1, char(uint8_t(before[0]) ^ 0x80)) + "X"));

  // Bit 5 is set in every key byte, so the key never holds a NUL.
  EXPECT_EQ(tw::keys::normaliseScrambleKey(std::string("A\0[", 3)), std::string("a {"));
}

// The setting is read once, at the first use of the key, so each case runs in a fresh process.
TEST(Scramble, SettingReplacesTheBuiltInKeyAtStart) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ::setenv(std::string(tw::keys::kScrambleKeySetting).c_str(), "PepperCorns1", 1);
  EXPECT_EXIT(std::exit(tw::keys::scrambleKey() == "peppercorn" ? 0 : 1),
              ::testing::ExitedWithCode(0), "");
  ::setenv(std::string(tw::keys::kScrambleKeySetting).c_str(), "", 1);
  EXPECT_EXIT(std::exit(tw::keys::scrambleKey() == tw::keys::kDefaultScrambleKey ? 0 : 1),
              ::testing::ExitedWithCode(0), "");
  ::unsetenv(std::string(tw::keys::kScrambleKeySetting).c_str());
  EXPECT_EXIT(std::exit(tw::keys::scrambleKey() == tw::keys::kDefaultScrambleKey ? 0 : 1),
              ::testing::ExitedWithCode(0), "");
}

TEST(Shadow, AttributeBytesBecomeGrey) {
  Item arg = Item::text("A\x1F" "B\x4E");
  EXPECT_EQ(host::callNativeWith("STRSHADOW", arg).str(), "A\x08" "B\x08");
  EXPECT_EQ(arg.str(), "A\x1F" "B\x4E");
  EXPECT_EQ(tw::keys::shadowRegion("abc"), "a\x08" "c");
  EXPECT_EQ(tw::keys::shadowRegion(""), "");
}

}  // namespace
