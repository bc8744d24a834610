// Two small start-up services: reading a text file (the configuration file) line by line from a
// DOS handle that the caller opened (TWFGETSTR), and testing whether a switch such as "/TWPONG"
// or "/NOAUTOLOG" was typed on the command line (TWISCMDARG).
//
// This file neither opens nor closes the file and does not interpret lines or switches; what a
// switch does belongs to the code that tests it.
#pragma once

#include <string>
#include <string_view>

namespace tw::logio {

inline constexpr char kEofMark = 26;       // Ctrl-Z, the DOS end-of-file mark
inline constexpr int kMaxLineLength = 65535;  // longest piece one call returns (host text limit)

// The next line from the handle's current position, without its line end, and at most maximum
// bytes long (clamped to kMaxLineLength); the handle is left at the start of the next line.
// A line ends at CR LF, CR, LF or NUL; an end-of-file mark ends the text, and the handle stays
// on it, so every later call also gives "".  A longer line comes back in pieces of maximum
// bytes; a piece of exactly maximum bytes followed by its line end takes the line end with it.
// Gives "" at the end of the file, at the mark, for an empty line, for a read error and for a
// maximum below 1.  When the buffer for the line cannot be had, raises the host's
// memory-exhausted error and gives "".
std::string readLine(int dosHandle, int maximum);

// True when one of the command-line arguments, the program path (argument 0) included, equals
// the switch, ignoring ASCII case.
bool isCommandArg(std::string_view commandSwitch);

}  // namespace tw::logio
