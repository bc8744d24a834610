// The cell grid: colour strings, positioned output, regions, boxes, saved regions, batches.
#include <gtest/gtest.h>

#include "host/screen/colour.h"
#include "host/screen/cp437.h"
#include "host/screen/screen.h"
#include "screen_fixture.h"

namespace screen_test {
namespace {

using namespace host::screen;

// A pair is foreground/background, with case and spaces ignored. '+' adds 8 to the foreground and
// '*' adds 8 to the background, wherever they appear: "gr+/r*" is 6+8 = 0xE over 4+8 = 0xC, giving
// 0xCE. A missing half counts as 0, so "w" is 0x07 and "/b" is 0x10.
TEST(Colour, PairsGiveTheAttributeBytes) {
  struct Case {
    const char* pair;
    int attr;
  } cases[] = {
      {"w+/b*", 0x9F}, {"n/w", 0x70},  {"gr+/r*", 0xCE}, {"bg+/b", 0x1B},
      {"W/N", 0x07},   {"w+/r", 0x4F}, {"gr+/b", 0x1E},  {"r/w", 0x74},
      {"b/w", 0x71},   {"w+/br", 0x5F}, {"w+/rb", 0x5F}, {"n/bg*", 0xB0},
      {"g+/b*", 0x9A}, {"n/g", 0x20},  {"w+/bg", 0x3F},  {"gr+/g", 0x2E},
      {"*w/b+", 0x9F}, {"14/1", 0x1E}, {"15/9", 0x9F},   {"w", 0x07},
      {"/b", 0x10},    {"i", 0x70},    {"x", 0x00},      {" N+ / W ", 0x78},
  };
  for (const Case& c : cases) {
    auto a = parseColourPair(c.pair);
    ASSERT_TRUE(a.has_value()) << c.pair;
    EXPECT_EQ(*a, c.attr) << c.pair;
  }
  // A blank pair has no value at all rather than a default.
  EXPECT_FALSE(parseColourPair("  ").has_value());
}

TEST(Colour, StringsFillTheSlotsAndKeepWhatIsLeftOut) {
  ColourSet set = applyColourString(kDefaultColours, "bg+/b, n/w");
  // Slots the string leaves out keep the defaults.
  EXPECT_EQ(colourSetText(set), "BG+/B,N/W,N/N,N/N,N/W");
  // Empty slots between commas keep the previous pairs.
  set = applyColourString(set, ",gr+/r,,,w+/b*");
  EXPECT_EQ(colourSetText(set), "BG+/B,GR+/R,N/N,N/N,W+/B*");
  // The slot index counts from 0, so slot 2 is "w+/r", which is 0x4F.
  EXPECT_EQ(colourPairAt("w+/b*, n/w, w+/r, n/w", 2, 0), 0x4F);
  // A slot the string does not have answers the fallback given.
  EXPECT_EQ(colourPairAt("w+/b*, n/w", 3, 0x11), 0x11);
}

TEST(Cp437, BoxCharactersAndPointersMapToUnicode) {
  struct Case {
    uint8_t byte;
    char32_t unicode;
  } cases[] = {{0xC9, 0x2554}, {0xCD, 0x2550}, {0xB3, 0x2502}, {0xDB, 0x2588}, {0xB2, 0x2593},
               {0x10, 0x25BA}, {0x11, 0x25C4}, {0x18, 0x2191}, {0x19, 0x2193}, {0xFA, 0x00B7},
               {'A', 'A'},     {0x81, 0x00FC}, {0xE1, 0x00DF}, {0x00, ' '}};
  for (const Case& c : cases) {
    EXPECT_EQ(cp437ToUnicode(c.byte), c.unicode) << int(c.byte);
    // Low bytes are left out of the reverse check because 0x00 maps to ' ', and ' ' maps back to
    // 0x20.
    if (c.byte >= 0x10) {
      EXPECT_EQ(unicodeToCp437(c.unicode), c.byte) << int(c.byte);
    }
  }
  for (int b = 0x20; b < 0x100; ++b) EXPECT_EQ(unicodeToCp437(cp437ToUnicode(b)), b) << b;
  // A second code point also maps to 0x10, so the reverse mapping accepts more than one character
  // for a byte.
  EXPECT_EQ(unicodeToCp437(0x25B6), 0x10);
  // A character with no code page byte answers -1.
  EXPECT_EQ(unicodeToCp437(0x4E00), -1);
}

TEST_F(ScreenTest, SetColorAnswersThePreviousColoursAndBlankRestoresTheDefault) {
  // setColor answers the previous set, and called with no argument it only reports the current
  // one.
  EXPECT_EQ(setColor("w+/b*, n/w"), "W/N,N/W,N/N,N/N,N/W");
  EXPECT_EQ(setColor(), "W+/B*,N/W,N/N,N/N,N/W");
  EXPECT_EQ(activeColour(), 0x9F);
  setColor("");
  EXPECT_EQ(setColor(), "W/N,N/W,N/N,N/N,N/W");
}

TEST_F(ScreenTest, SayWritesAtThePositionInTheColourAndMovesTheCursor) {
  setColor("w/n");
  say(24, 0, "abc", "w+/n");
  EXPECT_EQ(text(24, 0, 3), "abc");
  EXPECT_EQ(attr(24, 1), 0x0F);
  EXPECT_EQ(row(), 24);
  EXPECT_EQ(col(), 3);
  say(2, 78, "xyz");  // cut at the right edge
  // Only two of the three characters fit before the edge, and column 77 keeps its blank.
  EXPECT_EQ(text(2, 77, 3), " xy");
  // Without a colour argument, say uses the standard colour, "w/n" (0x07).
  EXPECT_EQ(attr(2, 78), 0x07);
  // A picture formats the number: 12.5 through "999.99" gives " 12.50".
  say(3, 10, host::Item::number(12.5, 6, 2), "999.99", "gr+/b");
  EXPECT_EQ(text(3, 10, 6), " 12.50");
  // An empty picture shows a date as mm/dd/yy.
  say(4, 0, host::Item::date(2451545), "");
  EXPECT_EQ(text(4, 0, 8), "01/01/00");
  say(5, 0, host::Item::logical(true), "");
  EXPECT_EQ(text(5, 0, 1), "T");
}

TEST_F(ScreenTest, ClearAndScrollUseTheStandardColour) {
  setColor("w+/b, n/w");
  say(1, 0, "0123456789");
  say(2, 0, "abcdefghij");
  // The row freed by scrolling is filled with spaces in the standard colour, "w+/b" (0x1F).
  scroll(1, 0, 2, 9, 1);  // up one row
  EXPECT_EQ(text(1, 0, 10), "abcdefghij");
  EXPECT_EQ(text(2, 0, 10), "          ");
  EXPECT_EQ(attr(2, 0), 0x1F);
  scroll(1, 0, 2, 9, -1);  // down again
  EXPECT_EQ(text(2, 0, 10), "abcdefghij");
  // The sixth argument scrolls columns; positive values move the text left.
  scroll(2, 0, 2, 9, 0, 3);  // left three columns
  EXPECT_EQ(text(2, 0, 10), "defghij   ");
  // clearRegion blanks rows 2 to 2 and columns 2 to 4, and leaves the cursor at the region's
  // top-left corner.
  clearRegion(2, 2, 2, 4);
  EXPECT_EQ(text(2, 0, 10), "de   ij   ");
  EXPECT_EQ(row(), 2);
  EXPECT_EQ(col(), 2);
  // Clears from column 1 to the end of row 2.
  clearToEndOfRow(2, 1);
  EXPECT_EQ(text(2, 0, 10), "d         ");
  cls();
  EXPECT_EQ(text(1, 0, 10), "          ");
  // cls fills the whole screen in the standard colour, down to the last cell.
  EXPECT_EQ(attr(24, 79), 0x1F);
}

TEST_F(ScreenTest, BoxesDrawTheirFrameStrings) {
  dispBox(9, 25, 15, 55, kFrameSingle, "w+/b*");
  // The frame string is read in the order top-left, top, top-right, right, bottom-right, bottom,
  // bottom-left, left, as the cells checked here show.
  EXPECT_EQ(ch(9, 25), 0xDA);
  EXPECT_EQ(ch(9, 26), 0xC4);
  EXPECT_EQ(ch(9, 55), 0xBF);
  EXPECT_EQ(ch(12, 55), 0xB3);
  EXPECT_EQ(ch(15, 55), 0xD9);
  EXPECT_EQ(ch(15, 30), 0xC4);
  EXPECT_EQ(ch(15, 25), 0xC0);
  EXPECT_EQ(ch(12, 25), 0xB3);
  EXPECT_EQ(attr(9, 25), 0x9F);

  say(12, 30, "keep");
  dispBox(9, 25, 15, 55, kFrameDouble);  // eight characters: the inside stays
  EXPECT_EQ(text(12, 30, 4), "keep");
  EXPECT_EQ(ch(9, 25), 0xC9);

  // A ninth character fills the inside of the box, here with spaces in the box colour "g+/b"
  // (0x1A).
  std::string blockFrame = "\xDB\xDF\xDB\xDB\xDB\xDC\xDB\xDB ";
  dispBox(4, 7, 17, 72, blockFrame, "g+/b");
  EXPECT_EQ(ch(4, 7), 0xDB);
  EXPECT_EQ(ch(4, 8), 0xDF);
  EXPECT_EQ(ch(17, 8), 0xDC);
  EXPECT_EQ(text(10, 8, 64), std::string(64, ' '));
  EXPECT_EQ(attr(10, 8), 0x1A);

  // Equal columns draw a vertical line of the side character, and the row above stays untouched.
  dispBox(1, 27, 23, 27, kFrameSingle);  // a vertical line
  EXPECT_EQ(ch(1, 27), 0xB3);
  EXPECT_EQ(ch(23, 27), 0xB3);
  EXPECT_EQ(ch(0, 27), ' ');
  // Equal rows draw a horizontal line of the top character from end to end.
  dispBox(13, 0, 13, 79, kFrameSingle);  // a horizontal line
  EXPECT_EQ(ch(13, 0), 0xC4);
  EXPECT_EQ(ch(13, 79), 0xC4);
}

TEST_F(ScreenTest, SavedRegionsAreCharacterAndAttributeBytesAndRestore) {
  say(0, 72, " WAIT ", "w+/r");
  std::string saved = saveScreen(0, 72, 0, 79);
  // Eight cells at two bytes each (character, then attribute) give 16 bytes.
  ASSERT_EQ(saved.size(), 16u);
  EXPECT_EQ(saved[0], ' ');
  EXPECT_EQ(static_cast<uint8_t>(saved[1]), 0x4F);
  EXPECT_EQ(saved[2], 'W');
  // The last cell was never written, so it keeps the default attribute 0x07.
  EXPECT_EQ(static_cast<uint8_t>(saved[15]), 0x07);
  // The whole screen is 80 × 25 cells × 2 bytes = 4000.
  EXPECT_EQ(saveScreen().size(), 4000u);

  std::string whole = saveScreen();
  cls();
  say(0, 72, "xxxxxxxx");
  restScreen(0, 72, 0, 79, saved);
  EXPECT_EQ(text(0, 72, 8), " WAIT   ");
  EXPECT_EQ(attr(0, 73), 0x4F);
  restScreen(whole);
  EXPECT_EQ(saveScreen(), whole);

  // A region hanging over the edge saves and restores the part on the screen.
  say(24, 78, "ab");
  // Only row 24, columns 78 and 79, lie on the screen: 2 cells, 4 bytes.
  std::string edge = saveScreen(24, 78, 26, 81);
  EXPECT_EQ(edge.size(), 4u);
  cls();
  restScreen(24, 78, 26, 81, edge);
  EXPECT_EQ(text(24, 78, 2), "ab");
}

TEST_F(ScreenTest, BatchesShowTheScreenOnlyWhenTheOutermostEnds) {
  // Nested dispBegin calls keep a count. The screen is presented only when the outermost dispEnd
  // brings it back to zero, and a write outside any batch presents at once.
  int before = backend.presentCount();
  dispBegin();
  dispBegin();
  say(1, 1, "a");
  dispBox(2, 2, 5, 5, kFrameSingle);
  dispEnd();
  EXPECT_EQ(backend.presentCount(), before);
  EXPECT_EQ(dispCount(), 1);
  dispEnd();
  EXPECT_EQ(backend.presentCount(), before + 1);
  say(1, 1, "b");
  EXPECT_EQ(backend.presentCount(), before + 2);
}

TEST_F(ScreenTest, CursorShapeAndBlinkReachTheBackEnd) {
  // setCursor answers the previous shape, and the new shape and position reach the back end when
  // the cursor is placed.
  EXPECT_EQ(setCursor(kCursorNone), kCursorNormal);
  setPos(12, 37);
  EXPECT_EQ(backend.cursor().shape, kCursorNone);
  EXPECT_EQ(backend.cursor().row, 12);
  EXPECT_EQ(backend.cursor().col, 37);
  // setBlink answers the previous setting, and the back end stops showing blink.
  EXPECT_TRUE(setBlink(false));
  EXPECT_FALSE(backend.blinkShown());
}

TEST_F(ScreenTest, TonesAreRecordedInTheHeadlessBackEnd) {
  // The headless back end records each tone's frequency and duration in ticks instead of sounding
  // it.
  tone(400, 1);
  tone(2000, 0.5);
  ASSERT_EQ(backend.tones().size(), 2u);
  EXPECT_EQ(backend.tones()[0].frequency, 400);
  EXPECT_EQ(backend.tones()[1].ticks, 0.5);
}

}  // namespace
}  // namespace screen_test
