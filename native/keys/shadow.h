// Window shadows of the demonstration program's screens: STRSHADOW darkens a saved screen
// region (character byte, attribute byte per cell) by giving every cell the grey-on-black
// attribute.  This file owns only that transformation; saving and restoring regions belong to
// the screen.
#pragma once

#include <string>
#include <string_view>

namespace tw::keys {

inline constexpr char kShadowAttribute = 8;  // grey on black

// A copy of the saved region with every attribute byte (offsets 1, 3, 5, ...) set to
// kShadowAttribute; character bytes are kept.
std::string shadowRegion(std::string_view savedRegion);

}  // namespace tw::keys
