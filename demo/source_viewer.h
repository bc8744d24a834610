// The source viewer of the demonstration screens (F2): it shows the source text of the screen it
// was called from, the file named after that screen's routine with ".prg" added, looked for in
// the current directory (shipped_texts.h puts the files there).
#pragma once

#include <string>
#include <string_view>

namespace demo {

inline constexpr std::string_view kSourceExtension = ".prg";

// READSOURCE: shows NAME.prg read-only in a double-line box over rows 3-23, NAME being the
// routine three call levels up (a screen's key handler block runs READSOURCE from the screen's
// key loop: READSOURCE <- (b)SCREEN <- MULTIBROWS <- SCREEN).  Nothing when there is no such
// file.  Answers true either way.
bool readSource();

// The bytes of a text file (MEMOREAD()); "" when it cannot be read.
std::string readTextFile(std::string_view path);

}  // namespace demo
