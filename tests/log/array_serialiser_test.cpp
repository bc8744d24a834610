// Serialised arrays: the byte layout, round trips of every kind through the image file and back
// by locator, appending, cutting, short files and the natives' argument rules.
#include "native/log/array_serialiser.h"

#include <gtest/gtest.h>

#include <string>

#include "host/item/gc.h"
#include "log_test_support.h"
#include "native/log/buffered_log_file.h"

namespace tw::logio {
namespace {

using host::Item;
using logtest::fileSize;
using logtest::slurp;
using logtest::TempDir;

// Little-endian encoding, matching the byte order the layout test expects in the file.
std::string le16(uint16_t v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}
std::string le32(uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }

Locator locatorOf(const std::string& text) {
  // A failed decode records a failure but still returns a default Locator, so the test can go on
  // and report further mismatches.
  std::optional<Locator> l = decodeLocator(text);
  EXPECT_TRUE(l.has_value()) << "not a locator: " << text.size() << " bytes";
  return l.value_or(Locator{});
}

// The same kind, value, width and decimals.
void expectSameValue(const Item& want, const Item& got, const std::string& what) {
  // Kinds are compared first; types outside the four below are compared by kind alone.
  ASSERT_EQ(got.kindCode(), want.kindCode()) << what;
  switch (want.type()) {
    case Item::Type::Numeric:
      EXPECT_EQ(got.asDouble(), want.asDouble()) << what;
      EXPECT_EQ(got.width(), want.width()) << what;
      EXPECT_EQ(got.decimals(), want.decimals()) << what;
      break;
    case Item::Type::Character:
      EXPECT_EQ(got.str(), want.str()) << what;
      break;
    case Item::Type::Logical:
      EXPECT_EQ(got.asLogical(), want.asLogical()) << what;
      break;
    case Item::Type::Date:
      EXPECT_EQ(got.asDate(), want.asDate()) << what;
      break;
    default:
      break;
  }
}

class ArraySerialiserTest : public ::testing::Test {
 protected:
  // Each test opens a fresh file in its own temporary directory, and open must answer a positive
  // handle.
  void SetUp() override { h = open(path); ASSERT_GT(h, 0); }
  void TearDown() override { close(h); }

  TempDir dir;
  std::string path = dir.file("tw000001.twk");
  int h = 0;
};

TEST_F(ArraySerialiserTest, ByteLayoutOfTextNumberLogicalAndNil) {
  Item number = Item::integer(12);
  Item a = Item::arrayOf({Item::text("AB"), number, Item::logical(true), Item()});
  // Each element is a header of four little-endian 16-bit values followed by its payload: 2 bytes
  // for the text AB, 4 for the integer as a 32-bit value, 2 for the logical, and none for NIL.
  std::string locator = writeArray(h, a);
  ASSERT_EQ(locator.size(), kLocatorSize);
  // Flushes so that the file holds every written byte before slurp reads it.
  flush(h);

  std::string expected = le16(1024) + le16(2) + le16(2) + le16(0) + "AB" +
                         le16(2) + le16(4) + le16(number.width()) + le16(0) + le32(12) +
                         le16(128) + le16(2) + le16(0) + le16(0) + le16(1) +
                         le16(0) + le16(0) + le16(0) + le16(0);
  EXPECT_EQ(slurp(path), expected);
  // The locator packs offset 0, total 40 and count 4. The total is four 8-byte headers plus
  // payloads of 2, 4 and 2 bytes.
  EXPECT_EQ(locator, le32(0) + le32(40) + le16(4));
}

TEST_F(ArraySerialiserTest, EveryKindRoundTripsByLocator) {
  Item negative = Item::integer(-40000, 7);
  Item withDecimals = Item::integer(5);
  withDecimals.setWidth(8, 2);  // an integer given decimals is held as a double
  const Item values[] = {
      Item(),
      Item::integer(0),
      Item::integer(2147483647, 12),
      negative,
      withDecimals,
      Item::number(1234.5678, 12, 4),
      Item::number(-0.001, 6, 3),
      Item::number(1e300),
      Item::date(0),
      Item::date(2451545),
      Item::logical(false),
      Item::logical(true),
      Item::text(""),
      Item::text(std::string("a\0b\r\n\x1a", 6)),
      Item::text(std::string(600, 'x') + "end"),
      Item::text(std::string(kMaxSerialText, 'L')),
  };
  Item wide = Item::integer(int64_t{1} << 40);  // too wide for 32 bits: travels as a double
  Item a = Item::array(std::size(values));
  for (size_t i = 0; i < std::size(values); ++i) a.put(i + 1, values[i]);
  a.append(wide);

  // Something before the array, so that the offset is not 0.
  std::string first = writeArray(h, Item::arrayOf({Item::text("lead")}));
  std::string locator = writeArray(h, a);
  // The lead array is one header plus the 4 bytes of lead, so this array starts at
  // kElementHeaderSize + 4.
  ASSERT_EQ(locatorOf(locator).offset, kElementHeaderSize + 4);
  ASSERT_EQ(locatorOf(locator).count, std::size(values) + 1);

  bool complete = false;
  // complete tells whether the file held every byte the locator names.
  Item back = readArray(h, locatorOf(locator), &complete);
  EXPECT_TRUE(complete);
  ASSERT_EQ(back.length(), std::size(values) + 1);
  for (size_t i = 0; i < std::size(values); ++i) {
    expectSameValue(values[i], back.get(i + 1), "element " + std::to_string(i + 1));
  }
  Item wideBack = back.get(back.length());
  // The wide integer comes back with the same value and width even though it was stored as a
  // double.
  EXPECT_EQ(wideBack.asInt64(), wide.asInt64());
  EXPECT_EQ(wideBack.width(), wide.width());
  EXPECT_EQ(readArray(h, locatorOf(first)).get(1).str(), "lead");
}

TEST_F(ArraySerialiserTest, ArraysObjectsAndBlocksTravelAsNil) {
  Item self = Item::array(1);
  self.put(1, self);  // an array that contains itself
  Item a = Item::arrayOf({Item::arrayOf({Item::integer(1)}), self, Item::block([](host::Args) {
                            return Item();
                          }),
                          Item::text("after")});
  std::string locator = writeArray(h, a);
  // Each of the first three elements leaves only a header, and the text adds its 5 payload bytes.
  EXPECT_EQ(locatorOf(locator).total, 4 * kElementHeaderSize + 5);
  Item back = readArray(h, locatorOf(locator));
  ASSERT_EQ(back.length(), 4u);
  for (size_t i = 1; i <= 3; ++i) EXPECT_TRUE(back.get(i).isNil()) << i;
  EXPECT_EQ(back.get(4).str(), "after");
  // Removes the self-reference before the test ends, so self no longer holds itself.
  self.put(1, Item());
}

TEST_F(ArraySerialiserTest, EmptyArrayGivesAnEmptyLocatorAtTheCurrentEnd) {
  writeArray(h, Item::arrayOf({Item::logical(true)}));
  // After one logical element the end is at kElementHeaderSize + 2. An empty array writes nothing,
  // and its locator points there with total and count 0.
  Locator l = locatorOf(writeArray(h, Item::array(0)));
  EXPECT_EQ(l.offset, kElementHeaderSize + 2);
  EXPECT_EQ(l.total, 0u);
  EXPECT_EQ(l.count, 0u);
  EXPECT_EQ(readArray(h, l).length(), 0u);
}

TEST_F(ArraySerialiserTest, ArraysAreReadInAnyOrderAndANewOneNeverOverwritesThem) {
  std::string la = writeArray(h, Item::arrayOf({Item::text("first")}));
  std::string lb = writeArray(h, Item::arrayOf({Item::text("second")}));
  // Reading the first leaves the position in the middle of the file; the next array still goes
  // to the end, so the second survives.
  EXPECT_EQ(readArray(h, locatorOf(la)).get(1).str(), "first");
  std::string lc = writeArray(h, Item::arrayOf({Item::text("third")}));
  // The third array starts where the second ends, not where the earlier read left the position.
  EXPECT_EQ(locatorOf(lc).offset, locatorOf(lb).offset + locatorOf(lb).total);
  EXPECT_EQ(readArray(h, locatorOf(lc)).get(1).str(), "third");
  EXPECT_EQ(readArray(h, locatorOf(lb)).get(1).str(), "second");
  EXPECT_EQ(readArray(h, locatorOf(la)).get(1).str(), "first");
}

TEST_F(ArraySerialiserTest, CutDiscardsTheArrayAndEverythingAfterIt) {
  std::string la = writeArray(h, Item::arrayOf({Item::integer(1)}));
  std::string lb = writeArray(h, Item::arrayOf({Item::integer(2)}));
  writeArray(h, Item::arrayOf({Item::integer(3)}));
  // Truncates the file at the second array's offset, discarding it and the third.
  cutArray(h, locatorOf(lb));
  EXPECT_EQ(fileSize(path), locatorOf(lb).offset);
  std::string ld = writeArray(h, Item::arrayOf({Item::integer(4)}));
  // The next write reuses that offset, and the first array, which lies before it, is untouched.
  EXPECT_EQ(locatorOf(ld).offset, locatorOf(lb).offset);
  EXPECT_EQ(readArray(h, locatorOf(la)).get(1).asInt(), 1);
  EXPECT_EQ(readArray(h, locatorOf(ld)).get(1).asInt(), 4);
}

TEST_F(ArraySerialiserTest, FileShorterThanTheLocatorLeavesTheMissingElementsNil) {
  Locator l = locatorOf(writeArray(h, Item::arrayOf({Item::integer(7), Item::text("gone"),
                                                      Item::logical(true)})));
  // Cut in the middle of the text's payload.
  truncate(h, kElementHeaderSize + 4 + kElementHeaderSize + 2);
  bool complete = true;
  Item back = readArray(h, l, &complete);
  // The partly present text reads as NIL, like the missing logical, and complete is false.
  EXPECT_FALSE(complete);
  ASSERT_EQ(back.length(), 3u);
  EXPECT_EQ(back.get(1).asInt(), 7);
  EXPECT_TRUE(back.get(2).isNil());
  EXPECT_TRUE(back.get(3).isNil());
}

TEST_F(ArraySerialiserTest, WhatTheFormatCannotHoldIsRefusedBeforeAnythingIsWritten) {
  // A text one byte over kMaxSerialText, or one element over kMaxSerialElements, gives an empty
  // locator. The valid ok before it is not written either, so the file stays empty.
  EXPECT_EQ(writeArray(h, Item::arrayOf({Item::text("ok"),
                                         Item::text(std::string(kMaxSerialText + 1, 'x'))})),
            "");
  EXPECT_EQ(writeArray(h, Item::array(kMaxSerialElements + 1)), "");
  flush(h);
  EXPECT_EQ(fileSize(path), 0);
  // Handle 0 is refused as well.
  EXPECT_EQ(writeArray(0, Item::arrayOf({Item::integer(1)})), "");
}

// ---- the natives --------------------------------------------------------------------------

TEST_F(ArraySerialiserTest, NativesCheckTheirArguments) {
  Item a = Item::arrayOf({Item::text("v")});
  struct Case {
    const char* what;
    std::vector<Item> args;
  };
  const Case refusedOut[] = {
      {"one argument", {a}},
      {"three arguments", {a, Item::integer(h), Item()}},
      {"not an array", {Item::text("v"), Item::integer(h)}},
      {"handle 0", {a, Item::integer(0)}},
      {"negative handle", {a, Item::integer(-1)}},
      {"handle not a number", {a, Item::text("1")}},
  };
  for (const Case& c : refusedOut) {
    std::vector<Item> args = c.args;
    // TWOUTARRAY needs exactly an array and a positive numeric handle; anything else answers empty
    // text. Mask 0 passes no argument by reference.
    Item r = logtest::callWithRefs("TWOUTARRAY", args, 0);
    EXPECT_TRUE(r.isText() && r.str().empty()) << c.what;
  }
  // A valid call answers a locator of kLocatorSize bytes.
  std::string locator = host::callNativeWith("TWOUTARRAY", a, Item::integer(h)).textCopy();
  ASSERT_EQ(locator.size(), kLocatorSize);

  // A locator must be text of exactly kLocatorSize bytes and the handle must be a number;
  // otherwise TWINARRAY and TWCUTARRAY answer NIL.
  const Case refusedIn[] = {
      {"short locator", {Item::text(locator.substr(0, 9)), Item::integer(h)}},
      {"long locator", {Item::text(locator + " "), Item::integer(h)}},
      {"locator not text", {Item::integer(0), Item::integer(h)}},
      {"handle not a number", {Item::text(locator), Item()}},
      {"one argument", {Item::text(locator)}},
  };
  for (const char* native : {"TWINARRAY", "TWCUTARRAY"}) {
    for (const Case& c : refusedIn) {
      std::vector<Item> args = c.args;
      EXPECT_TRUE(logtest::callWithRefs(native, args, 0).isNil()) << native << ": " << c.what;
    }
  }
  // Handle 0 is not refused here: TWINARRAY answers an empty array.
  Item zero = host::callNativeWith("TWINARRAY", Item::text(locator), Item::integer(0));
  EXPECT_TRUE(zero.isArray() && zero.length() == 0) << "handle 0 gives an empty array";
  Item back = host::callNativeWith("TWINARRAY", Item::text(locator), Item::integer(h));
  EXPECT_EQ(back.get(1).str(), "v");
  // TWCUTARRAY answers NIL on success too. This array was the first in the file, so cutting it
  // leaves the file empty.
  EXPECT_TRUE(host::callNativeWith("TWCUTARRAY", Item::text(locator), Item::integer(h)).isNil());
  EXPECT_EQ(fileSize(path), 0) << "nothing was written before this array";
}

}  // namespace
}  // namespace tw::logio
