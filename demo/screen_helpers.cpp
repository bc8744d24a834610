// The demonstration's shared screen routines: wait indicator, status lines, shadow, message box.
#include "demo/screen_helpers.h"

#include <algorithm>

#include "demo/routine.h"
#include "host/classkit/natives.h"
#include "host/item/ascii.h"
#include "host/screen/menu.h"
#include "host/screen/screen.h"

namespace demo {
namespace {

namespace hs = host::screen;

// The wait indicator: " WAIT " over the right end of row 0.
constexpr int kWaitRow = 0;
constexpr int kWaitCol = 72;
constexpr std::string_view kWaitText = " WAIT ";
constexpr std::string_view kWaitColour = "w+/r";

struct WaitIndicator {
  int depth = 0;
  std::string saved;  // the cells under the indicator while it shows
};
WaitIndicator& waitIndicator() {
  static WaitIndicator w;
  return w;
}

constexpr int kStatusRow = hs::kMaxRow;
constexpr int kTopRow = 0;
constexpr std::string_view kStatusColour = "R/W";
constexpr std::string_view kTopColour = "b/w";

// The message box's defaults and layout.
constexpr std::string_view kTitleColour = "gr+/b";
constexpr std::string_view kTextColour = "n/w";
constexpr std::string_view kButtonColour = "n/bg, n/bg*";
constexpr size_t kMessageWidth = 50;  // longest line of a message
constexpr int kBoxMargin = 4;         // the box is this much wider than its longest line
constexpr int kBoxFixedRows = 5;      // title, blank, blank, buttons, blank around the lines
constexpr int kCentreCol = 40;
constexpr int kBoxCentreRow = 10;

// The shadow native's attribute is dark grey on black: it works on saved screen text.
constexpr std::string_view kShadowNative = "STRSHADOW";

// Where a text of `length` starts when it is centred on `centre`: centre minus half the length,
// with the fraction of the result dropped (a length of 35 on column 40 starts at 22).
int centredStart(int centre, int length) { return static_cast<int>(centre - length / 2.0); }

// Clears `row` in `colour` and writes the text centred on its trimmed length; the colour in
// force before is put back.  Answers the row as it was.
std::string lineWithText(int row, std::string_view colour, std::optional<std::string_view> text) {
  std::string saved = hs::saveScreen(row, 0, row, hs::kMaxCol);
  if (!text) return saved;
  std::string previous = hs::setColor(colour);
  hs::scroll(row, 0, row, hs::kMaxCol);
  hs::say(row, centredStart(kCentreCol, static_cast<int>(host::trim(*text).size())), *text);
  hs::setColor(previous);
  return saved;
}

}  // namespace

void waitMsg(bool on) {
  DEMO_ROUTINE("WAITMSG");
  WaitIndicator& w = waitIndicator();
  if (on) {
    if (++w.depth == 1) {
      w.saved = hs::saveScreen(kWaitRow, kWaitCol, kWaitRow, hs::kMaxCol);
      hs::say(kWaitRow, kWaitCol, kWaitText, kWaitColour);
    }
  } else if (w.depth > 0 && --w.depth == 0) {
    hs::restScreen(kWaitRow, kWaitCol, kWaitRow, hs::kMaxCol, w.saved);
  }
}

int waitDepth() { return waitIndicator().depth; }

std::string statusLine(std::optional<std::string_view> text) {
  DEMO_ROUTINE("STATUSLINE");
  return lineWithText(kStatusRow, kStatusColour, text);
}

std::string topLine(std::optional<std::string_view> text) {
  DEMO_ROUTINE("TOPLINE");
  return lineWithText(kTopRow, kTopColour, text);
}

void restoreStatusLine(const std::string& saved) {
  hs::restScreen(kStatusRow, 0, kStatusRow, hs::kMaxCol, saved);
}

void restoreTopLine(const std::string& saved) {
  hs::restScreen(kTopRow, 0, kTopRow, hs::kMaxCol, saved);
}

void shadow(int top, int left, int bottom, int right) {
  DEMO_ROUTINE("SHADOW");
  auto darken = [](int t, int l, int b, int r) {
    host::Item cells = host::Item::text(hs::saveScreen(t, l, b, r));
    hs::restScreen(t, l, b, r, host::callNativeWith(kShadowNative, cells).str());
  };
  darken(bottom + 1, left + 1, bottom + 1, right + 1);
  darken(top + 1, right + 1, bottom + 1, right + 1);
}

int msgBox(std::string_view title, std::string_view message,
           const std::vector<std::string>& buttons, std::string_view titleColour,
           std::string_view textColour, std::string_view buttonColour) {
  DEMO_ROUTINE("MSGBOX");
  if (titleColour.empty()) titleColour = kTitleColour;
  if (textColour.empty()) textColour = kTextColour;
  if (buttonColour.empty()) buttonColour = kButtonColour;
  const std::string previous = hs::setColor();

  const std::vector<std::string> lines = parseMsg(message);
  size_t longest = title.size();
  for (const std::string& line : lines) longest = std::max(longest, line.size());
  const int width = static_cast<int>(longest) + kBoxMargin;
  const int left = centredStart(kCentreCol, width), right = left + width - 1;
  const int height = kBoxFixedRows + static_cast<int>(lines.size());
  const int top = centredStart(kBoxCentreRow, height), bottom = top + height - 1;

  const std::string saved = hs::saveScreen(top, left, bottom + 1, right + 1);
  hs::setColor(textColour);
  hs::scroll(top, left, bottom, right);
  hs::say(top, left, host::padCentre(title, static_cast<size_t>(width)), titleColour);
  for (size_t i = 0; i < lines.size(); ++i)
    hs::say(top + 1 + static_cast<int>(i), left,
            host::padCentre(lines[i], static_cast<size_t>(width)), textColour);

  int total = buttons.empty() ? 0 : static_cast<int>(buttons.size()) - 1;
  for (const std::string& b : buttons) total += static_cast<int>(b.size());
  int col = centredStart(kCentreCol, total);
  shadow(top, left, bottom, right);
  hs::setColor(buttonColour);
  for (const std::string& b : buttons) {
    hs::atPrompt(bottom - 1, col, b);
    col += static_cast<int>(b.size()) + 1;
  }
  DEMO_LINE();
  const int choice = hs::menuTo(1, "nChoice");
  hs::restScreen(top, left, bottom + 1, right + 1, saved);
  hs::setColor(previous);
  return choice;
}

std::vector<std::string> parseMsg(std::string_view message) {
  DEMO_ROUTINE("PARSEMSG");
  std::string text = host::trim(message);
  std::vector<std::string> lines;
  while (!text.empty()) lines.push_back(nextLine(text, kMessageWidth));
  return lines;
}

std::string nextLine(std::string& text, size_t width) {
  DEMO_ROUTINE("NEXTLINE");
  if (text.size() <= width && text.find(';') == std::string::npos) return std::exchange(text, {});
  const std::string_view head = std::string_view(text).substr(0, width);
  size_t brk = head.find(';');
  if (brk == std::string_view::npos) brk = head.rfind(' ');
  std::string line;
  if (brk == std::string_view::npos) {
    line = std::string(head);
    text.erase(0, head.size());
  } else {
    line = text.substr(0, brk);
    text.erase(0, brk + 1);
  }
  return line;
}

}  // namespace demo
