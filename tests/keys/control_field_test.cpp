/*
 * Drives the bit natives and their C++ counterparts over short texts. Null-indicator positions are
 * numbered from 1 at the last byte backwards, eight to a byte, and bit 5 of each byte is stored
 * inverted, so a text of blanks reads as all clear. Plain bits use the same numbering with nothing
 * inverted. Positions past the text, or below 1, are refused and leave the text unchanged. The
 * last test reads the owner and signature numbers from the leading bytes of a control field.
 */
#include <gtest/gtest.h>

#include <string>

#include "host/classkit/natives.h"
#include "native/keys/control_field.h"

namespace {

using host::Item;

std::string bytesOf(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

// Calls a by-reference bit native: answers its result and leaves the text in `bits`.
bool callModify(const char* native, std::string& bits, int n) {
  // Mask 0b1 passes the first argument by reference, so the native's write is copied back from
  // args[0] afterwards.
  Item args[] = {Item::text(bits), Item::integer(n)};
  Item r = host::callNative(native, host::Args(args, 2), 0b1);
  bits = args[0].textCopy();
  return r.asLogical();
}

bool callTest(const char* native, const std::string& bits, int n) {
  return host::callNativeWith(native, Item::text(bits), Item::integer(n)).asLogical();
}

TEST(NullIndicators, FreshBlanksReadClearAndSetBitsLandFromTheEnd) {
  std::string bits = "  ";
  for (int n = 1; n <= 16; ++n) EXPECT_FALSE(callTest("TWNISET", bits, n)) << n;

  EXPECT_TRUE(callModify("TWSETNI", bits, 6));  // the inverted position
  // Position 6 is bit 5 of the last byte, which is stored inverted: setting it clears the stored
  // 0x20, so 0x20 becomes 0x00.
  EXPECT_EQ(bits, bytesOf({0x20, 0x00}));
  EXPECT_TRUE(callTest("TWNISET", bits, 6));

  bits = "  ";
  EXPECT_TRUE(callModify("TWSETNI", bits, 1));
  // Position 1 is bit 0 of the last byte, so 0x20 becomes 0x21.
  EXPECT_EQ(bits, bytesOf({0x20, 0x21}));

  bits = "  ";
  EXPECT_TRUE(callModify("TWSETNI", bits, 9));
  // Position 9 moves on to bit 0 of the byte before the last.
  EXPECT_EQ(bits, bytesOf({0x21, 0x20}));
  EXPECT_TRUE(callTest("TWNISET", bits, 9));
  for (int n = 1; n <= 16; ++n) {
    if (n != 9) EXPECT_FALSE(callTest("TWNISET", bits, n)) << n;
  }

  bits = "  ";
  EXPECT_TRUE(callModify("TWSETNI", bits, 16));  // position 7 of the first byte
  // Bit 7 of the first byte is set: 0x20 | 0x80 = 0xA0.
  EXPECT_EQ(bits, bytesOf({0xA0, 0x20}));
}

TEST(NullIndicators, BitsOutsideTheTextAreRefused) {
  std::string bits = "  ";
  // Two bytes hold 16 positions, so every native refuses 17, and also 0.
  EXPECT_FALSE(callModify("TWSETNI", bits, 17));
  EXPECT_EQ(bits, "  ");
  EXPECT_FALSE(callModify("TWCLRNI", bits, 17));
  EXPECT_FALSE(callModify("BITSET", bits, 17));
  EXPECT_FALSE(callModify("TWSETNI", bits, 0));
  EXPECT_EQ(bits, "  ");
  EXPECT_FALSE(callTest("TWNISET", bits, 17));
  EXPECT_FALSE(callTest("BITTEST", bits, 0));
  std::string empty;
  // Empty text has no positions at all.
  EXPECT_FALSE(callModify("TWSETNI", empty, 1));
}

TEST(NullIndicators, SetAndClearAreIdempotentOnEveryPosition) {
  for (int n = 1; n <= 16; ++n) {
    std::string bits = "  ";
    // Setting twice keeps the bit set. Clearing through the native and then directly must bring
    // every position back to two blanks, including position 6, whose clear state is a stored 1.
    ASSERT_TRUE(tw::keys::setNullBit(bits, n));
    ASSERT_TRUE(tw::keys::setNullBit(bits, n));
    EXPECT_TRUE(tw::keys::testNullBit(bits, n)) << n;
    ASSERT_TRUE(callModify("TWCLRNI", bits, n));
    EXPECT_FALSE(tw::keys::testNullBit(bits, n)) << n;
    ASSERT_TRUE(tw::keys::clearNullBit(bits, n));
    EXPECT_EQ(bits, "  ") << n;
  }
}

TEST(NullIndicators, IndicatorsAloneAndWholeControlFieldAgree) {
  std::string indicators = "   ";
  // Counting starts at the last byte, so 21 and 24 fall in the first indicator byte.
  for (int n : {2, 6, 11, 21, 24}) tw::keys::setNullBit(indicators, n);
  // Positions count from the end, so the four leading bytes shift nothing and both texts must
  // answer alike.
  std::string field = bytesOf({0x05, 0x00, 0x10, 0x00}) + indicators;
  for (int n = 1; n <= 24; ++n)
    EXPECT_EQ(tw::keys::testNullBit(indicators, n), tw::keys::testNullBit(field, n)) << n;
  EXPECT_TRUE(tw::keys::testNullBit(field, 21));
  EXPECT_FALSE(tw::keys::testNullBit(field, 22));
}

TEST(PlainBits, NoPositionIsInverted) {
  std::string bits(2, '\0');
  for (int n = 1; n <= 16; ++n) EXPECT_FALSE(callTest("BITTEST", bits, n)) << n;
  EXPECT_TRUE(callModify("BITSET", bits, 6));
  EXPECT_EQ(bits, bytesOf({0x00, 0x20}));
  EXPECT_TRUE(callTest("BITTEST", bits, 6));
  // Blanks read as bit 6 (position 5) set in plain bits, clear in null indicators.
  EXPECT_TRUE(callTest("BITTEST", "  ", 6));
  EXPECT_FALSE(callTest("TWNISET", "  ", 6));
}

TEST(ControlField, OwnerAndSignature) {
  struct OwnerCase {
    std::string bytes;
    int owner;
  };
  const OwnerCase owners[] = {
      {"  ", 0},
      {bytesOf({0, 0}), 8224},
      {bytesOf({0x05, 0x00}), 5},
      {bytesOf({0x34, 0x12, 0x20, 0x20}), 0x1234},
      {"x", 0},
  };
  // _TWOWNER reads the first two bytes as a little-endian number, except that two blanks give 0
  // and two zero bytes give 8224. A text shorter than two bytes gives 0.
  for (const OwnerCase& c : owners)
    EXPECT_EQ(host::callNativeWith("_TWOWNER", Item::text(c.bytes)).asInt(), c.owner);

  struct SigCase {
    std::string bytes;
    int sig;
  };
  const SigCase sigs[] = {
      {bytesOf({0x20, 0x20, 0xFF, 0x7F}) + "  ", 32767},
      {bytesOf({0x20, 0x20, 0x00, 0x80}), -32768},
      {bytesOf({0x20, 0x20, 0xFF, 0xFF}), -1},
      {bytesOf({0x20, 0x20, 0x01}), 0},
  };
  // _TWSIG reads bytes 3 and 4 as a signed little-endian 16-bit number and ignores anything after
  // them. With only three bytes it gives 0.
  for (const SigCase& c : sigs)
    EXPECT_EQ(host::callNativeWith("_TWSIG", Item::text(c.bytes)).asInt(), c.sig);
}

}  // namespace
