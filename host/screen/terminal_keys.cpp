// Terminal bytes to host key codes.
#include "host/screen/terminal_keys.h"

#include <cstdlib>

#include "host/screen/cp437.h"
#include "host/screen/keys.h"

namespace host::screen {
namespace {

constexpr char kEscByte = '\x1B';
constexpr char kDelByte = '\x7F';
// xterm sends 1 plus a bit mask (Shift 1, Alt 2, Ctrl 4); combinations such as 6 fall to the
// default case and give the plain key.
constexpr int kModShift = 2, kModAlt = 3, kModCtrl = 5;  // xterm modifier parameters

// F1 ... F12 with a modifier (1 or absent: none).
int functionKey(int n, int modifier) {
  if (n < 1 || n > 12) return key::kNone;
  // The shifted codes for F1 to F10 run downward from their F1 code, so Ctrl-F3 is kCtrlF1 - 2;
  // F11 and F12 have codes of their own.
  if (n <= 10) {
    switch (modifier) {
      case kModShift: return key::kShiftF1 - (n - 1);
      case kModCtrl: return key::kCtrlF1 - (n - 1);
      case kModAlt: return key::kAltF1 - (n - 1);
      default: return key::functionKey(n);
    }
  }
  bool eleven = n == 11;
  switch (modifier) {
    case kModShift: return eleven ? key::kShiftF11 : key::kShiftF12;
    case kModCtrl: return eleven ? key::kCtrlF11 : key::kCtrlF12;
    case kModAlt: return eleven ? key::kAltF11 : key::kAltF12;
    default: return key::functionKey(n);
  }
}

// The key of a CSI sequence: parameters "p1;p2" and the final byte.
int csiKey(std::string_view params, char final) {
  // atoi gives 0 for empty or missing parameters. Example: ESC [ 1 ; 5 A gives p1 1, p2 5 and
  // kCtrlUp; ESC [ 24 ; 2 ~ gives functionKey(12, 2), Shift-F12. Only Ctrl is honoured on the
  // cursor and paging keys.
  int p1 = 0, p2 = 0;
  size_t semi = params.find(';');
  if (!params.empty()) p1 = std::atoi(std::string(params.substr(0, semi)).c_str());
  if (semi != std::string_view::npos) p2 = std::atoi(std::string(params.substr(semi + 1)).c_str());
  bool ctrl = p2 == kModCtrl;
  switch (final) {
    case 'A': return ctrl ? key::kCtrlUp : key::kUp;
    case 'B': return ctrl ? key::kCtrlDown : key::kDown;
    case 'C': return ctrl ? key::kCtrlRight : key::kRight;
    case 'D': return ctrl ? key::kCtrlLeft : key::kLeft;
    case 'H': return ctrl ? key::kCtrlHome : key::kHome;
    case 'F': return ctrl ? key::kCtrlEnd : key::kEnd;
    case 'Z': return key::kShiftTab;
    case 'P': case 'Q': case 'R': case 'S': return functionKey(final - 'P' + 1, p2);
    case '~':
      switch (p1) {
        case 1: case 7: return ctrl ? key::kCtrlHome : key::kHome;
        case 4: case 8: return ctrl ? key::kCtrlEnd : key::kEnd;
        case 2: return key::kIns;
        case 3: return key::kDel;
        case 5: return ctrl ? key::kCtrlPgUp : key::kPgUp;
        case 6: return ctrl ? key::kCtrlPgDn : key::kPgDn;
        case 11: case 12: case 13: case 14: case 15: return functionKey(p1 - 10, p2);
        // The xterm numbers skip 16 and 22, hence the different offsets: 17 is F6, 21 is F10, 23
        // is F11.
        case 17: case 18: case 19: case 20: case 21: return functionKey(p1 - 11, p2);
        case 23: case 24: return functionKey(p1 - 12, p2);
        default: return key::kNone;
      }
    default:
      return key::kNone;
  }
}

// SS3 sequences carry no modifier parameter, so every key here is unmodified.
int ss3Key(char final) {
  switch (final) {
    case 'A': return key::kUp;
    case 'B': return key::kDown;
    case 'C': return key::kRight;
    case 'D': return key::kLeft;
    case 'H': return key::kHome;
    case 'F': return key::kEnd;
    case 'P': case 'Q': case 'R': case 'S': return functionKey(final - 'P' + 1, 0);
    default: return key::kNone;
  }
}

}  // namespace

// A helper that answers nothing and leaves the buffer as it was means an unfinished sequence, so
// decoding stops; one that consumed bytes and answered kNone lets the loop go on to the next
// bytes.
std::optional<int> KeyDecoder::next(bool timedOut) {
  while (!buffer_.empty()) {
    unsigned char b = static_cast<unsigned char>(buffer_[0]);
    std::optional<int> k;
    if (b == static_cast<unsigned char>(kEscByte)) {
      size_t before = buffer_.size();
      k = escape(timedOut);
      if (!k && buffer_.size() == before) return std::nullopt;  // waiting for more bytes
    } else if (b >= 0x80) {
      size_t before = buffer_.size();
      k = utf8(timedOut);
      if (!k && buffer_.size() == before) return std::nullopt;
    } else {
      buffer_.erase(0, 1);
      // Other ASCII bytes, control codes included, are their own key codes.
      if (b == static_cast<unsigned char>(kDelByte) || b == key::kBackspace) k = key::kBackspace;
      else k = b;
    }
    if (k && *k != key::kNone) return k;
  }
  return std::nullopt;
}

std::optional<int> KeyDecoder::escape(bool timedOut) {
  if (buffer_.size() == 1) {
    if (!timedOut) return std::nullopt;
    buffer_.clear();
    return key::kEsc;
  }
  char b1 = buffer_[1];
  if (b1 == '[') {
    // The Linux console's F1-F5: ESC [ [ A ... E.
    if (buffer_.size() >= 3 && buffer_[2] == '[') {
      if (buffer_.size() < 4) {
        if (!timedOut) return std::nullopt;
        buffer_.clear();
        return key::kNone;
      }
      char f = buffer_[3];
      buffer_.erase(0, 4);
      return f >= 'A' && f <= 'E' ? functionKey(f - 'A' + 1, 0) : key::kNone;
    }
    // Parameter and intermediate bytes lie outside 0x40 to 0x7E, so the scan stops at the final
    // byte: for ESC [ 1 ; 5 A, i is 5 and the parameters are "1;5".
    size_t i = 2;
    while (i < buffer_.size() && (static_cast<unsigned char>(buffer_[i]) < 0x40 ||
                                  static_cast<unsigned char>(buffer_[i]) > 0x7E))
      ++i;
    if (i >= buffer_.size()) {
      if (!timedOut) return std::nullopt;
      buffer_.clear();  // an unfinished sequence: dropped
      return key::kNone;
    }
    int k = csiKey(std::string_view(buffer_).substr(2, i - 2), buffer_[i]);
    buffer_.erase(0, i + 1);
    return k;
  }
  if (b1 == 'O') {
    if (buffer_.size() < 3) {
      if (!timedOut) return std::nullopt;
      buffer_.clear();
      return key::altLetter('O');  // ESC O alone is Alt-O
    }
    int k = ss3Key(buffer_[2]);
    buffer_.erase(0, 3);
    return k;
  }
  // A zero answer means the byte is not a letter, so the next case is tried.
  if (int alt = key::altLetter(b1)) {
    buffer_.erase(0, 2);
    return alt;
  }
  if (int alt = key::altDigit(b1)) {
    buffer_.erase(0, 2);
    return alt;
  }
  // Only the ESC is consumed; the next pass of next() decodes the following byte on its own.
  buffer_.erase(0, 1);  // ESC followed by something else: Esc, then that
  return key::kEsc;
}

std::optional<int> KeyDecoder::utf8(bool timedOut) {
  unsigned char lead = static_cast<unsigned char>(buffer_[0]);
  // Any lead byte at or above 0xF0 counts as four bytes; a byte from 0x80 to 0xBF cannot start a
  // character.
  size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (length == 1) {  // a stray continuation byte
    buffer_.erase(0, 1);
    return key::kNone;
  }
  if (buffer_.size() < length) {
    if (!timedOut) return std::nullopt;
    buffer_.clear();
    return key::kNone;
  }
  // The lead byte keeps 0x7F >> length bits: 0x1F for two bytes, 0x0F for three, 0x07 for four.
  // Example C3 A9: 0x03, then (0x03 << 6) | 0x29 = U+00E9, which is then looked up in CP437.
  char32_t u = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) u = (u << 6) | (static_cast<unsigned char>(buffer_[i]) & 0x3F);
  buffer_.erase(0, length);
  int b = unicodeToCp437(u);
  // A negative answer means CP437 has no such character, and the key is dropped.
  return b >= 0 ? b : key::kNone;
}

}  // namespace host::screen
