// The configuration line reader and the command-line switch test: natives TWFGETSTR and
// TWISCMDARG.
#include "native/log/line_reader.h"

#include <algorithm>
#include <new>

#include "host/classkit/natives.h"
#include "host/dos/dos.h"
#include "host/error/error.h"
#include "host/item/ascii.h"

namespace tw::logio {
namespace {

namespace dos = host::dos;

constexpr char kCR = 13;
constexpr char kLF = 10;
// Bytes read beyond the maximum: enough to see the CR LF after a line of exactly maximum bytes.
constexpr int kLookAhead = 2;

bool endsLine(char c) { return c == kCR || c == kLF || c == '\0' || c == kEofMark; }

// How many bytes the line end at `at` takes: CR LF two, a lone CR, LF or NUL one, the
// end-of-file mark none (it stays to end every later read).  REQUIRES: bytes[at] ends a line.
size_t lineEndLength(const std::string& bytes, size_t at) {
  if (bytes[at] == kEofMark) return 0;
  if (bytes[at] == kCR && at + 1 < bytes.size() && bytes[at + 1] == kLF) return 2;
  return 1;
}

}  // namespace

std::string readLine(int dosHandle, int maximum) {
  if (maximum < 1) return {};
  size_t max = static_cast<size_t>(std::min(maximum, kMaxLineLength));
  std::string bytes;
  try {
    bytes.resize(max + kLookAhead);
  } catch (const std::bad_alloc&) {
    host::error::raiseOutOfMemory("TWFGETSTR");
    return {};
  }
  uint32_t n = dos::read(dosHandle, bytes.data(), static_cast<uint32_t>(bytes.size()));
  bytes.resize(n);
  // The line: the bytes before the first line end, at most max of them.  The line end is taken
  // along when it follows directly, also right after a piece of exactly max bytes.
  size_t limit = std::min<size_t>(n, max);
  size_t length = std::find_if(bytes.begin(), bytes.begin() + limit, endsLine) - bytes.begin();
  size_t consumed = length;
  if (length < n && endsLine(bytes[length])) consumed += lineEndLength(bytes, length);
  if (consumed < n) dos::seek(dosHandle, static_cast<int64_t>(consumed) - n, dos::kSeekCur);
  bytes.resize(length);
  return bytes;
}

bool isCommandArg(std::string_view commandSwitch) {
  for (int i = 0; i <= dos::argCount(); ++i) {
    if (host::equalsIgnoringCase(dos::arg(i), commandSwitch)) return true;
  }
  return false;
}

// ---- natives ------------------------------------------------------------------------------
namespace {

// TWFGETSTR (handle, maximum)
void twfgetstr(host::Frame& f) { f.retText(readLine(f.i32(1), f.i32(2))); }

// TWISCMDARG (switch): exactly one character argument; anything else is false.
void twiscmdarg(host::Frame& f) {
  f.retLogical(f.count() == 1 && f.item(1).isText() && isCommandArg(f.text(1)));
}

}  // namespace

TW_NATIVE("TWFGETSTR", twfgetstr);
TW_NATIVE("TWISCMDARG", twiscmdarg);

}  // namespace tw::logio
