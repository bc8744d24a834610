/*
 * Checks how index keys are built from values. Each value renders into a segment of its column's
 * width according to its kind, and segments join in column order. Descending segments are negated
 * byte by byte, and a NIL or array value adds no segment. Numbers render like STR unless the
 * process-wide negative-keys switch selects signedNumberKey, whose fixed-width keys sort byte-wise
 * in the order of the numbers. The guard restores that switch after any test that changes it, and
 * the last test covers the character-increment native.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "host/classkit/natives.h"
#include "host/item/dates.h"
#include "native/keys/index_keys.h"

namespace {

using host::Item;
using tw::keys::KeyColumn;

std::string bytesOf(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

// Restores the process-wide number rendering of keys after a test changes it.
class NegativeKeysGuard {
 public:
  // Captures the setting at construction. Copying is deleted, so only one guard restores it.
  NegativeKeysGuard() : saved_(tw::keys::negativeKeys()) {}
  ~NegativeKeysGuard() { tw::keys::setNegativeKeys(saved_); }
  NegativeKeysGuard(const NegativeKeysGuard&) = delete;
  NegativeKeysGuard& operator=(const NegativeKeysGuard&) = delete;

 private:
  bool saved_;
};

TEST(KeySegments, OneValueByKind) {
  NegativeKeysGuard guard;
  tw::keys::setNegativeKeys(false);
  struct Case {
    const char* what;
    Item value;
    KeyColumn col;
    bool caseSensitive;
    std::string expected;
  };
  // Examples: -3.25 with one decimal rounds to -3.3 as STR does; 123456 does not fit width 4 and
  // fills it with stars; a zero date fills its width with blanks. Descending 'A' is padded to 'A
  // ' and negated: 256 - 65 = 191 and 256 - 32 = 224.
  const Case cases[] = {
      {"text padded, upper-cased", Item::text("ab"), {4, 0, false}, false, "AB  "},
      {"text padded, case kept", Item::text("ab"), {4, 0, false}, true, "ab  "},
      {"text cut to the column", Item::text("abcdef"), {3, 0, false}, false, "ABC"},
      {"only ASCII letters upper-cased", Item::text("\x84z1"), {3, 0, false}, false, "\x84Z1"},
      {"descending text", Item::text("A"), {3, 0, true}, false, bytesOf({191, 224, 224})},
      {"integer as STR", Item::integer(42), {5, 0, false}, false, "   42"},
      {"double with decimals", Item::number(12.5), {8, 2, false}, false, "   12.50"},
      {"negative with STR", Item::number(-3.25), {6, 1, false}, false, "  -3.3"},
      {"number too wide", Item::integer(123456), {4, 0, false}, false, "****"},
      {"date", Item::date(host::julianFromYmd(1995, 3, 7)), {8, 0, false}, false, "19950307"},
      {"empty date", Item::date(0), {8, 0, false}, false, "        "},
      {"logical true", Item::logical(true), {1, 0, false}, false, "T"},
      {"logical false", Item::logical(false), {1, 0, false}, false, "F"},
      {"NIL adds nothing", Item(), {6, 0, false}, false, ""},
      {"array adds nothing", Item::array(2), {6, 0, false}, false, ""},
  };
  for (const Case& c : cases) {
    Item values[] = {c.value};
    KeyColumn cols[] = {c.col};
    EXPECT_EQ(tw::keys::buildKey(values, cols, c.caseSensitive), c.expected) << c.what;
  }
}

TEST(KeySegments, SegmentsJoinAndNilMovesTheRestLeft) {
  NegativeKeysGuard guard;
  tw::keys::setNegativeKeys(false);
  KeyColumn cols[] = {{3, 0, false}, {4, 0, false}, {2, 0, false}};
  Item full[] = {Item::text("x"), Item::integer(7), Item::text("yz")};
  // X is padded to 3 and 7 is right-aligned in 4, then YZ fills 2: nine bytes in all.
  EXPECT_EQ(tw::keys::buildKey(full, cols, false), "X     7YZ");
  Item withNil[] = {Item::text("x"), Item(), Item::text("yz")};
  // The NIL adds no segment, so YZ follows X's three bytes directly instead of starting at byte 7.
  EXPECT_EQ(tw::keys::buildKey(withNil, cols, false), "X  YZ");
  // Fewer values than columns: a prefix key.
  EXPECT_EQ(tw::keys::buildKey(std::span<const Item>(full, 1), cols, false), "X  ");
  EXPECT_EQ(tw::keys::buildKey({}, cols, false), "");
}

TEST(KeySegments, DescendingKeepsZeroBytesAndNegatesOnlyItsSegment) {
  KeyColumn cols[] = {{2, 0, false}, {3, 0, true}};
  Item values[] = {Item::text("A"), Item::text(std::string("\0\x01\xff", 3))};
  // Only the second segment is negated: 0x00 stays 0, 0x01 becomes 255 and 0xFF becomes 1. The
  // first stays 'A ' with its case kept.
  EXPECT_EQ(tw::keys::buildKey(values, cols, true), std::string("A ") + bytesOf({0, 255, 1}));
}

TEST(KeySegments, KeyStopsBeforeOverflowingTheBuffer) {
  KeyColumn cols[] = {{200, 0, false}, {60, 0, false}, {1, 0, false}, {8, 0, false}};
  Item values[] = {Item::text("a"), Item::text("b"), Item::text("c"), Item::text("d")};
  // The key holds at most 260 bytes. A segment that would not fit is dropped whole and nothing
  // after it is added, so neither c nor d appears.
  std::string key = tw::keys::buildKey(values, cols, true);
  ASSERT_EQ(key.size(), 260u);  // 200 + 60 fits exactly; the third segment does not
  EXPECT_EQ(key[200], 'b');
  // A date in a column that claims a narrower width still may not run past the buffer.
  KeyColumn narrow[] = {{255, 0, false}, {0, 0, false}};
  Item mixed[] = {Item::text("a"), Item::date(host::julianFromYmd(2000, 1, 1))};
  // The 8-byte date would end at 263 even though its column claims width 0, so it is dropped and
  // the key stays at 255.
  EXPECT_EQ(tw::keys::buildKey(mixed, narrow, true).size(), 255u);
}

TEST(KeySegments, NegativeKeysSwitchesNumberRendering) {
  NegativeKeysGuard guard;
  KeyColumn cols[] = {{8, 2, false}};
  Item values[] = {Item::number(-12.5)};
  // _TWSPECIAL sets the switch from its logical argument; the guard puts it back.
  host::callNativeWith("_TWSPECIAL", Item::logical(true));
  EXPECT_TRUE(tw::keys::negativeKeys());
  EXPECT_EQ(tw::keys::buildKey(values, cols, false), ",,,+*.',");
  host::callNativeWith("_TWSPECIAL", Item::logical(false));
  EXPECT_EQ(tw::keys::buildKey(values, cols, false), "  -12.50");
}

TEST(SignedNumberKey, Examples) {
  struct Case {
    Item value;
    int width, decimals;
    std::string expected;
  };
  // Positive values are zero-padded to the width, and -0.0 counts as zero. Values too wide for the
  // width fill it with one repeated character, and negatives use a different one. Width 0, or a
  // text value, gives empty text.
  const Case cases[] = {
      {Item::number(12.5), 8, 2, "00012.50"},
      {Item::number(-12.5), 8, 2, ",,,+*.',"},
      {Item::integer(-13), 8, 2, ",,,+).,,"},
      {Item::integer(0), 4, 0, "0000"},
      {Item::number(-0.0), 4, 0, "0000"},  // negative zero is not negative
      {Item::integer(-9876), 4, 0, "#$%&"},
      {Item::integer(12345), 4, 0, "****"},
      {Item::integer(-12345), 4, 0, "2222"},
      {Item::integer(5), 0, 0, ""},
      {Item::text("12"), 4, 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tw::keys::signedNumberKey(c.value, c.width, c.decimals), c.expected)
        << c.value.asDouble() << " " << c.width << "," << c.decimals;
  }
  // -13 is below -12.5, so its key must sort first byte-wise.
  EXPECT_LT(tw::keys::signedNumberKey(Item::integer(-13), 8, 2),
            tw::keys::signedNumberKey(Item::number(-12.5), 8, 2));
}

TEST(SignedNumberKey, NativeTakesMissingWidthAsZero) {
  EXPECT_EQ(host::callNativeWith("TWIDXSTR", Item::number(-1.5), Item::integer(5),
                                 Item::integer(1)).str(),
            ",,+.'");
  // With no width argument the width is 0, giving empty text; a text value also gives empty text
  // rather than NIL.
  EXPECT_EQ(host::callNativeWith("TWIDXSTR", Item::integer(3)).str(), "");
  Item r = host::callNativeWith("TWIDXSTR", Item::text("abc"), Item::integer(5));
  EXPECT_TRUE(r.isText());
  EXPECT_EQ(r.str(), "");
}

// Keys of one width and decimals sort byte-wise exactly as the numbers do.
TEST(SignedNumberKey, OrdersLikeTheNumbers) {
  // A fixed seed keeps the 4000 values the same on every run. Zero and the two values one cent
  // either side of it are added so that the sign boundary is always covered.
  std::mt19937 rng(20240607);
  std::uniform_int_distribution<int64_t> cents(-9999999, 9999999);  // fits width 9, 2 decimals
  std::vector<double> numbers;
  for (int i = 0; i < 4000; ++i) numbers.push_back(static_cast<double>(cents(rng)) / 100.0);
  numbers.push_back(0.0);
  numbers.push_back(-0.01);
  numbers.push_back(0.01);
  std::vector<std::pair<std::string, double>> keyed;
  for (double v : numbers) keyed.emplace_back(tw::keys::signedNumberKey(Item::number(v), 9, 2), v);
  // Pairs sort by key first, so the numbers must come out in order.
  std::sort(keyed.begin(), keyed.end());
  for (size_t i = 1; i < keyed.size(); ++i) {
    ASSERT_LE(keyed[i - 1].second, keyed[i].second)
        << "key " << keyed[i - 1].first << " of " << keyed[i - 1].second << " sorts before "
        << keyed[i].first << " of " << keyed[i].second;
    // Equal numbers may share a key, but numbers that differ must have keys that differ in the
    // same order.
    if (keyed[i - 1].second < keyed[i].second) ASSERT_LT(keyed[i - 1].first, keyed[i].first);
  }
}

TEST(CharIncrement, Table) {
  struct Case {
    std::string in, out;
  };
  // The last byte goes up by one; 0xFF wraps to 0 and carries into the byte before it. All 0xFF
  // wraps to all zeros with no carry out, and empty text stays empty.
  const Case cases[] = {
      {"AB", "AC"},
      {std::string("A\xff", 2), std::string("B\0", 2)},
      {std::string("\xff\xff", 2), std::string("\0\0", 2)},
      {std::string("a\xff\xff", 3), std::string("b\0\0", 3)},
      {"", ""},
  };
  for (const Case& c : cases) {
    Item arg = Item::text(c.in);
    Item r = host::callNativeWith("_TWCHRINC", arg);
    EXPECT_EQ(r.str(), c.out);
    EXPECT_EQ(arg.str(), c.in);  // the argument is not changed
  }
}

}  // namespace
