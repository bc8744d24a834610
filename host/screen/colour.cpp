// Colour pairs and colour strings.
#include "host/screen/colour.h"

#include <cctype>

#include "host/item/ascii.h"

namespace host::screen {
namespace {

// Bit values of the three primaries; each letter ORs its bit in, so "RB" and "BR" both give 5 and
// "W" sets all three.
constexpr int kBlue = 1, kGreen = 2, kRed = 4, kWhite = 7;
constexpr Attr kUnderline = 0x01;   // what a colour screen shows for monochrome underline
constexpr Attr kInverse = 0x70;     // black on white
constexpr Attr kInvisible = 0x00;   // black on black
// A number above this keeps only its low four bits, so "20" gives 4.
constexpr int kMaxColourNumber = 15;

// Letters of the colours 0-7 in the order the host writes them.
constexpr const char* kLetters[8] = {"N", "B", "G", "BG", "R", "RB", "GR", "W"};

// The marks found on one side of a pair; parseColourPair decides which side's marks count.
struct Side {
  int colour = 0;
  bool bright = false;  // "+"
  bool bit7 = false;    // "*"
  bool special = false; // U, I or X
  Attr specialAttr = 0;
};

// One side of a pair: letters, a number, and the marks.
Side parseSide(std::string_view s) {
  Side side;
  // -1 means no digit seen; digits anywhere in the side join into one decimal number, so "1b4"
  // reads as 14.
  int number = -1;
  for (char raw : s) {
    char c = host::upperAscii(raw);
    switch (c) {
      case 'N': break;
      case 'B': side.colour |= kBlue; break;
      case 'G': side.colour |= kGreen; break;
      case 'R': side.colour |= kRed; break;
      case 'W': side.colour |= kWhite; break;
      case '+': side.bright = true; break;
      case '*': side.bit7 = true; break;
      case 'U': side.special = true; side.specialAttr = kUnderline; break;
      case 'I': side.special = true; side.specialAttr = kInverse; break;
      case 'X': side.special = true; side.specialAttr = kInvisible; break;
      default:
        if (c >= '0' && c <= '9') number = (number < 0 ? 0 : number * 10) + (c - '0');
        break;
    }
  }
  // A number, when present, replaces whatever the letters gave.
  if (number >= 0) side.colour = number > kMaxColourNumber ? number & kMaxColourNumber : number;
  return side;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

}  // namespace

// For "14/1" the foreground 14 gives 0x0E and the background 1 gives 0x10, so the result is 0x1E.
std::optional<Attr> parseColourPair(std::string_view pair) {
  pair = trim(pair);
  if (pair.empty()) return std::nullopt;
  size_t slash = pair.find('/');
  Side fore = parseSide(pair.substr(0, slash));
  // Without a "/" the background is black, so "gr+" gives 0x0E.
  Side back = slash == std::string_view::npos ? Side{} : parseSide(pair.substr(slash + 1));
  if (fore.special) return fore.specialAttr;
  int attr = (fore.colour & 0x0F) | ((back.colour & 0x07) << 4);
  // A number 8-15 on the background side is a bright background, as "*" is.
  if (fore.bright || back.bright) attr |= kBrightFore;
  // A background number 8-15 keeps its low three bits in bits 4-6 and sets bit 7, so "n/12" gives
  // 0xC0.
  if (fore.bit7 || back.bit7 || back.colour > kWhite) attr |= kAttrBit7;
  return static_cast<Attr>(attr);
}

std::vector<std::optional<Attr>> parseColourList(std::string_view text) {
  std::vector<std::optional<Attr>> pairs;
  // Empty or blank text gives no pairs at all rather than one empty pair.
  if (trim(text).empty()) return pairs;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    // With no comma left, comma is npos and substr clamps the length to the end of the text; a
    // trailing comma adds a last empty pair.
    pairs.push_back(parseColourPair(text.substr(start, comma - start)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return pairs;
}

ColourSet applyColourString(const ColourSet& old, std::string_view text) {
  ColourSet result = old;
  std::vector<std::optional<Attr>> pairs = parseColourList(text);
  // Empty pairs keep the old slot; pairs beyond the five slots are dropped.
  for (size_t i = 0; i < pairs.size() && i < result.size(); ++i)
    if (pairs[i]) result[i] = *pairs[i];
  return result;
}

Attr colourPairAt(std::string_view text, size_t i, Attr fallback) {
  std::vector<std::optional<Attr>> pairs = parseColourList(text);
  return i < pairs.size() && pairs[i] ? *pairs[i] : fallback;
}

// Only the low three bits pick a letter, so bright shows as the base letter plus "+": 0x9F gives
// "W+/B*". Underline (0x01) comes back as "B/N".
std::string colourPairText(Attr attr) {
  std::string text = kLetters[attr & 0x07];
  if (attr & kBrightFore) text += '+';
  text += '/';
  text += kLetters[(attr >> 4) & 0x07];
  if (attr & kAttrBit7) text += '*';
  return text;
}

std::string colourSetText(const ColourSet& colours) {
  std::string text;
  for (size_t i = 0; i < colours.size(); ++i) {
    if (i) text += ',';
    text += colourPairText(colours[i]);
  }
  return text;
}

}  // namespace host::screen
