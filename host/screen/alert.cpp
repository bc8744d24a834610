// ALERT().
#include "host/screen/alert.h"

#include <algorithm>

#include "host/item/ascii.h"
#include "host/screen/colour.h"
#include "host/screen/keyboard.h"
#include "host/screen/keys.h"
#include "host/screen/screen.h"

namespace host::screen {
namespace {

constexpr int kMaxLineWidth = 60;  // longer lines are broken between words
constexpr int kButtonGap = 2;      // blanks between two buttons
constexpr int kMargin = 2;         // blanks between the frame and the text
constexpr std::string_view kDefaultButton = "Ok";

// The message split at ";" and broken into lines of at most kMaxLineWidth.
std::vector<std::string> messageLines(std::string_view message) {
  // An empty message gives one empty line, and a trailing ";" gives a final empty line.
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    size_t semi = message.find(';', start);
    std::string_view part = message.substr(start, semi - start);
    while (static_cast<int>(part.size()) > kMaxLineWidth) {
      // The cut falls at the last blank among the first 61 characters, so a line may end exactly
      // at 60; with no blank, or only a leading one, a word is cut hard at 60.
      size_t cut = part.substr(0, kMaxLineWidth + 1).rfind(' ');
      if (cut == std::string_view::npos || cut == 0) cut = kMaxLineWidth;
      lines.emplace_back(part.substr(0, cut));
      // The blank at the cut is dropped. A 70-character word with no blanks becomes 60 characters,
      // then 10.
      part.remove_prefix(std::min(part.size(), cut + (part[cut] == ' ' ? 1 : 0)));
    }
    lines.emplace_back(part);
    if (semi == std::string_view::npos) break;
    start = semi + 1;
  }
  return lines;
}

}  // namespace

int alert(std::string_view message, const std::vector<std::string>& options,
          std::string_view colourText) {
  std::vector<std::string> buttons = options;
  if (buttons.empty()) buttons.emplace_back(kDefaultButton);
  // With the blanks added, b[1] is the button's first letter, which the letter keys below match.
  for (std::string& b : buttons) b = " " + b + " ";
  std::vector<std::string> lines = messageLines(message);

  // Starting at minus one gap counts gaps only between buttons: {"Ok","Cancel"} gives -2+4+2+8+2 =
  // 14.
  int buttonsWidth = -kButtonGap;
  for (const std::string& b : buttons) buttonsWidth += static_cast<int>(b.size()) + kButtonGap;
  int textWidth = buttonsWidth;
  for (const std::string& l : lines) textWidth = std::max(textWidth, static_cast<int>(l.size()));
  // The width is the text plus two margins and two frame columns, capped at the screen width. For
  // one line of 30 characters and Ok: 30+4+2 = 36, so left = (80-36)/2 = 22.
  int width = std::min(textWidth + 2 * kMargin + 2, kCols);
  int height = static_cast<int>(lines.size()) + 4;  // frame, lines, blank, buttons, frame
  int top = std::max(0, (kRows - height) / 2), left = (kCols - width) / 2;
  int bottom = std::min(kMaxRow, top + height - 1), right = left + width - 1;

  Attr boxAttr = colourPairAt(colourText, 0, 0x4F);
  Attr barAttr = colourPairAt(colourText, 1, 0x1F);
  // The covered cells, the cursor shape and the cursor position are saved here and all put back
  // after the loop.
  std::string saved = saveScreen(top, left, bottom, right);
  int savedShape = setCursor(kCursorNone);
  int savedRow = row(), savedCol = col();

  dispBegin();
  dispBox(top, left, bottom, right, std::string(kFrameDouble) + " ", colourPairText(boxAttr));
  for (size_t i = 0; i < lines.size(); ++i) {
    int w = static_cast<int>(lines[i].size());
    putText(top + 1 + static_cast<int>(i), left + (width - w) / 2, lines[i], boxAttr);
  }
  dispEnd();

  std::vector<int> buttonCol;
  int c = left + (width - buttonsWidth) / 2;
  for (const std::string& b : buttons) {
    buttonCol.push_back(c);
    c += static_cast<int>(b.size()) + kButtonGap;
  }
  const int buttonRow = bottom - 1, count = static_cast<int>(buttons.size());
  auto draw = [&](int i, Attr a) {
    putText(buttonRow, buttonCol[static_cast<size_t>(i)], buttons[static_cast<size_t>(i)], a);
  };
  for (int i = 0; i < count; ++i) draw(i, boxAttr);

  int current = 0, choice = -1;
  // Each pass highlights the current button; a move redraws the old one in the box colour first.
  while (choice < 0) {
    draw(current, barAttr);
    int k = inkey(0);
    int next = current;
    switch (k) {
      // Moves wrap: Left on the first button goes to the last.
      case key::kLeft: case key::kShiftTab: next = (current + count - 1) % count; break;
      case key::kRight: case key::kTab: next = (current + 1) % count; break;
      case key::kHome: next = 0; break;
      case key::kEnd: next = count - 1; break;
      case key::kEnter: choice = current + 1; break;
      case key::kEsc: choice = 0; break;
      default:
        // Only key codes from 32 to 255 are compared, ignoring case; the first button whose letter
        // matches is chosen, 1-based like Enter.
        for (int i = 0; i < count && k >= ' ' && k <= 0xFF; ++i) {
          const std::string& b = buttons[static_cast<size_t>(i)];
          if (host::upperAscii(b[1]) == host::upperAscii(static_cast<char>(k))) {
            choice = i + 1;
            break;
          }
        }
        break;
    }
    if (next != current) {
      draw(current, boxAttr);
      current = next;
    }
  }
  restScreen(top, left, bottom, right, saved);
  setPos(savedRow, savedCol);
  setCursor(savedShape);
  return choice;
}

}  // namespace host::screen
