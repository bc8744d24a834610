// Writing the shipped source texts into a directory.
#include "demo/shipped_texts.h"

#include <fstream>

namespace demo {

// Texts written before a failing one stay in place, and the texts after it are not tried.
bool writeShippedTexts(const std::string& dir, std::string* error) {
  for (const ShippedText& t : shippedTexts()) {
    const std::string path = dir + "/" + t.fileName;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(t.text.data(), static_cast<std::streamsize>(t.text.size()));
    // A failed open leaves the stream failed, so this one test also catches it.
    if (!out.flush()) {
      if (error) *error = "cannot write " + path;
      return false;
    }
  }
  return true;
}

}  // namespace demo
