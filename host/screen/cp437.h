// The screen's character set: code page 437, the PC's text-mode characters.  Cells hold CP437
// bytes; a terminal shows each as the matching Unicode character, and characters typed on a
// UTF-8 keyboard come back as CP437 bytes.  This file owns the two mappings only.
#pragma once

#include <cstdint>

namespace host::screen {

// The Unicode character that shows CP437 byte b on a terminal.  Bytes 0x00-0x1F and 0x7F show
// their display glyphs (0x10 as U+25BA, 0x11 as U+25C4), byte 0 a blank, 0xFF a no-break space.
char32_t cp437ToUnicode(uint8_t b);
// The CP437 byte that shows code point u, or -1 when code page 437 has none.  Printable ASCII
// maps to itself; control characters map to nothing (they are keys, not text).
int unicodeToCp437(char32_t u);

}  // namespace host::screen
