// The source texts that the demonstration program shows in its viewers: the schema viewer
// shows "datadict.prg" and the source viewer (F2) the file named after the screen it was pressed
// in.  The program looks for them in its current directory; they are the program's own source
// files, embedded at build time (cmake/embed_texts.cmake, list TW_DEMO_SHIPPED in
// CMakeLists.txt), and `twadmin demo DIR` writes them into a data directory.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace demo {

struct ShippedText {
  const char* fileName;   // as the viewers look for it, e.g. "datadict.prg"
  std::string_view text;  // the bytes of the source file
};

// Every shipped text, in the order of TW_DEMO_SHIPPED.  Valid for the whole run.
std::span<const ShippedText> shippedTexts();

// Writes every shipped text into `dir` (a directory of the host system), replacing files of the
// same names.  False, with *error set, at the first file that cannot be written.
bool writeShippedTexts(const std::string& dir, std::string* error);

}  // namespace demo
