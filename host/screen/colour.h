// Colours of the text screen: the attribute byte of a cell and the host's colour strings.
// A colour pair "fore/back" names colours by letters (N B G BG R RB GR W, letters in any order
// and case: "br" is "rb"), numbers 0-15, "+" for a bright foreground and "*" for bit 7 (blink,
// or a bright background while blinking is switched off); both marks may stand on either side
// of the "/".  A colour string is up to five comma-separated pairs filling the slots standard,
// enhanced, border, background and unselected; a pair left empty keeps the slot's old value.
// This file owns the parsing and the text form; the current colours live in screen.h.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host::screen {

// Attribute byte: bits 0-3 foreground (bit 3 bright), bits 4-6 background, bit 7 blink or bright
// background.
using Attr = uint8_t;
inline constexpr Attr kBrightFore = 0x08;
inline constexpr Attr kAttrBit7 = 0x80;
inline constexpr Attr kShadowAttr = 0x08;  // dark grey on black

// The slots of a colour string.
enum ColourSlot : int {
  kStandard = 0,    // ordinary output
  kEnhanced = 1,    // the current GET, menu and browse highlight
  kBorder = 2,      // the screen border (nothing shows it on a terminal)
  kBackground = 3,  // unused by the host
  kUnselected = 4,  // GETs without focus
  kColourSlots = 5,
};

using ColourSet = std::array<Attr, kColourSlots>;

// The host's colours at start: "W/N,N/W,N/N,N/N,N/W".
inline constexpr ColourSet kDefaultColours = {0x07, 0x70, 0x00, 0x00, 0x70};

// The attribute of one pair ("w+/b*", "n/w", "gr+", "14/1"); nullopt for an empty pair.
// Unknown characters are ignored.  "U" (underline) shows as blue on black, "I" (inverse) as
// black on white, "X" (invisible) as black on black.
std::optional<Attr> parseColourPair(std::string_view pair);
// The pairs of a colour string in order, nullopt for each empty one ("w/n,,n/w" gives three).
std::vector<std::optional<Attr>> parseColourList(std::string_view text);
// The colour set after applying a colour string to `old`: each non-empty pair replaces its slot,
// pairs beyond the fifth are ignored.
ColourSet applyColourString(const ColourSet& old, std::string_view text);
// Pair i (from 0) of a colour string, `fallback` when it is missing or empty.
Attr colourPairAt(std::string_view text, size_t i, Attr fallback);

// The text of an attribute, as SETCOLOR() answers it: "W+/B*", "N/W", "GR+/R".
std::string colourPairText(Attr attr);
// "W/N,N/W,N/N,N/N,N/W".
std::string colourSetText(const ColourSet& colours);

}  // namespace host::screen
