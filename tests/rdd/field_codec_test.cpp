// Field text rules: numbers written directly must read exactly as STR() renders them, overflow
// fills the field with stars, and text reads back with the field's width and decimals.
#include <gtest/gtest.h>

#include <string>

#include "host/item/numtext.h"
#include "host/rdd/field_codec.h"

namespace {

using host::Item;
using host::rdd::EncodeResult;
using host::rdd::FieldDesc;

// Builds a numeric field of the given width and decimals; every other FieldDesc member keeps its
// default.
FieldDesc numField(int len, int dec) {
  FieldDesc f;
  f.type = 'N';
  f.len = len;
  f.dec = dec;
  return f;
}

// The buffer starts as the field's width of '?', so any byte encodeField leaves unwritten shows up
// in the comparison; the result code goes to *r.
std::string encode(const FieldDesc& f, const Item& v, EncodeResult* r) {
  std::string out(f.len, '?');
  *r = host::rdd::encodeField(f, v, reinterpret_cast<uint8_t*>(out.data()));
  return out;
}

TEST(FieldCodec, NumbersAreWrittenAsStrRendersThem) {
  const double values[] = {0, 5, -5, 12.5, -3, 1234.5, 99999.99, -0.75, 0.01, -0.01,
                           1.005, 2.675, -1234.56, 0.5, 7, 100000, -99999, 123456789};
  const int shapes[][2] = {{4, 0}, {8, 2}, {10, 2}, {6, 1}, {12, 4}, {3, 0}};
  for (double v : values) {
    for (const auto& s : shapes) {
      // Each value is tried as a double with 2 decimals and as an integer cut toward zero, so
      // -0.75 is also tried as 0 and 12.5 as 12.
      for (const Item& item : {Item::number(v, 0, 2), Item::integer(static_cast<int64_t>(v))}) {
        SCOPED_TRACE(std::to_string(v) + " in N " + std::to_string(s[0]) + "," + std::to_string(s[1]));
        EncodeResult r;
        std::string got = encode(numField(s[0], s[1]), item, &r);
        std::string want = item.isDouble() ? host::numToText(item.asDouble(), s[0], s[1])
                                           : host::numToText(item.asInt64(), s[0], s[1]);
        EXPECT_EQ(got, want);
        // A star anywhere in STR()'s text marks overflow, and encodeField must report TooWide for
        // exactly those cases: for example, 123456789 in N 4,0 is all stars and TooWide, while 7
        // in N 4,0 is "   7" and Ok.
        EXPECT_EQ(r, want.find('*') == std::string::npos ? EncodeResult::Ok : EncodeResult::TooWide);
      }
    }
  }
}

// Large values keep their digits through a write and a read, again and again: the text is the
// stored double's exact value, never one nudged by a unit of the last decimal.
TEST(FieldCodec, LargeNumbersRoundTripUnchanged) {
  struct Case {
    int len, dec;
    double value;
    const char* text;
  } cases[] = {{20, 4, 1e13, " 10000000000000.0000"},
               {15, 0, 999999999999999.0, "999999999999999"},
               {20, 0, 500000000000000.0, "     500000000000000"},
               {20, 2, -123456789012345.67, " -123456789012345.67"},
               {19, 0, 9007199254740993.0, "   9007199254740992"}};  // 2^53 + 1 is held as 2^53
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    FieldDesc f = numField(c.len, c.dec);
    Item v = Item::number(c.value, c.len, c.dec);
    // Each pass encodes the value decoded from the previous pass's text, so a drift of one unit in
    // the last decimal would show on the second or third pass.
    for (int pass = 0; pass < 3; ++pass) {
      EncodeResult r;
      std::string text = encode(f, v, &r);
      ASSERT_EQ(r, EncodeResult::Ok);
      EXPECT_EQ(text, c.text) << "pass " << pass;
      v = host::rdd::decodeField(f, reinterpret_cast<const uint8_t*>(text.data()));
    }
  }
}

TEST(FieldCodec, FieldTextReadsBackWithTheFieldsShape) {
  struct Case {
    FieldDesc field;
    std::string text;
    double value;
  } cases[] = {{numField(8, 2), "   12.50", 12.5}, {numField(8, 2), "   -3.00", -3},
               {numField(4, 0), "    ", 0},       {numField(4, 0), "****", 0},
               {numField(5, 0), "  -10", -10},    {numField(10, 2), " 1234.5  ", 1234.5},
               {numField(26, 0), "-1234567890123456789012345", -1.234567890123456789012345e24}};
  // Blank and star-filled text both read as 0, and trailing blanks after the digits (" 1234.5  ")
  // still read 1234.5; the item's width and decimals come from the field, not from the text.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Item v = host::rdd::decodeField(c.field, reinterpret_cast<const uint8_t*>(c.text.data()));
    ASSERT_TRUE(v.isNumeric());
    EXPECT_DOUBLE_EQ(v.asDouble(), c.value);
    EXPECT_EQ(v.width(), c.field.len);
    EXPECT_EQ(v.decimals(), c.field.dec);
  }
  FieldDesc logical;
  logical.type = 'L';
  logical.len = 1;
  // T, t, Y and y read as true; F, f, N, a blank and '?' all read as false.
  for (char c : std::string("TtYyFfN ?")) {
    uint8_t b = static_cast<uint8_t>(c);
    EXPECT_EQ(host::rdd::decodeField(logical, &b).asLogical(), std::string("TtYy").find(c) != std::string::npos) << c;
  }
  // Right-aligned, zero-padded and left-aligned digits all give block 7; an all-blank reference,
  // digits split by a blank, and letters all give 0.
  const char* memoRefs[] = {"         7", "0000000007", "7         ", "          ", "12 4      ", "abc       "};
  const uint32_t blocks[] = {7, 7, 7, 0, 0, 0};
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(host::rdd::decodeMemoBlock(reinterpret_cast<const uint8_t*>(memoRefs[i])), blocks[i]) << memoRefs[i];
}

}  // namespace
