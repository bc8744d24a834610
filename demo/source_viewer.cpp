// READSOURCE and reading the shipped source texts.
#include "demo/source_viewer.h"

#include "demo/routine.h"
#include "demo/screen_helpers.h"
#include "host/dos/dos.h"
#include "host/item/ascii.h"
#include "host/screen/memoedit.h"
#include "host/screen/screen.h"

namespace demo {
namespace {

namespace hs = host::screen;

// Counted from READSOURCE as level 0, so level 3 is the screen whose key loop ran the handler
// block; a different call chain would make the viewer look for another file.
constexpr int kCallerLevel = 3;  // READSOURCE, the handler block, the key loop, the screen
constexpr int kTop = 3, kBottom = 23;
constexpr std::string_view kColour = "w+/n";
// Bytes asked of each read: a 150000-byte file takes reads of 65536, 65536 and 18928, and then a
// read of 0 ends the loop.
constexpr size_t kReadChunk = 65536;

}  // namespace

bool readSource() {
  DEMO_ROUTINE("READSOURCE");
  // The routine name's blanks are trimmed before ".prg" is added, and a missing file returns at
  // once without touching the screen.
  const std::string file = host::trim(host::error::procName(kCallerLevel)) + std::string(kSourceExtension);
  if (!host::dos::exists(file)) return true;
  // The region, colour, cursor and status row are saved before drawing and put back after memoEdit
  // returns.
  const std::string region = hs::saveScreen(kTop, 0, kBottom, hs::kMaxCol);
  const std::string previousColour = hs::setColor(kColour);
  const int previousCursor = hs::setCursor(hs::kCursorNormal);
  const std::string status = statusLine("");
  hs::dispBox(kTop, 0, kBottom, hs::kMaxCol, hs::kFrameDouble);
  DEMO_LINE();
  hs::memoEdit(host::Item::text(readTextFile(file)), kTop + 1, 1, kBottom - 1, hs::kMaxCol - 1,
               false);
  restoreStatusLine(status);
  hs::setCursor(previousCursor);
  hs::setColor(previousColour);
  hs::restScreen(kTop, 0, kBottom, hs::kMaxCol, region);
  return true;
}

std::string readTextFile(std::string_view path) {
  const int handle = host::dos::open(path, host::dos::kAccessRead);
  // A file that cannot be opened answers "", the same as an empty file.
  if (handle < 0) return {};
  std::string text;
  std::string chunk(kReadChunk, '\0');
  while (uint32_t n = host::dos::read(handle, chunk.data(), static_cast<uint32_t>(chunk.size())))
    text.append(chunk, 0, n);
  host::dos::close(handle);
  return text;
}

}  // namespace demo
