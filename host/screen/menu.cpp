// PROMPT and MENU TO.
#include "host/screen/menu.h"

#include <string>
#include <vector>

#include "host/item/ascii.h"
#include "host/screen/keyboard.h"
#include "host/screen/keys.h"
#include "host/screen/screen.h"
#include "host/screen/settings.h"

namespace host::screen {
namespace {

// One placed prompt waiting for MENU TO: where it was drawn, its text (redrawn in another colour
// to move the highlight) and the message shown while it is highlighted.
struct Prompt {
  int row;
  int col;
  std::string text;
  Item message;
};

// The prompts placed since the last MENU TO, shared by atPrompt, which appends to them, and
// menuTo, which takes them all.
std::vector<Prompt>& pending() {
  static std::vector<Prompt> prompts;
  return prompts;
}

char upperByte(int c) { return host::upperAscii(static_cast<char>(c & 0xFF)); }

// The first prompt whose first non-blank character is the key's letter (any case); 0 when none.
int promptForLetter(const std::vector<Prompt>& prompts, int key) {
  // Codes below a blank or above one byte never match, so special keys never choose a prompt; a
  // prompt of only blanks never matches either. The answer is a 1-based prompt number.
  if (key < ' ' || key > 0xFF) return 0;
  for (size_t i = 0; i < prompts.size(); ++i) {
    size_t first = prompts[i].text.find_first_not_of(' ');
    if (first != std::string::npos && upperByte(prompts[i].text[first]) == upperByte(key))
      return static_cast<int>(i) + 1;
  }
  return 0;
}

// The message row and what it held before the menu.
class MessageRow {
 public:
  // The row comes from SET MESSAGE; a row of 0 or one off the screen makes show and the destructor
  // do nothing.
  MessageRow() : row_(settingNumber(kSetMessage)) {
    if (active()) saved_ = saveScreen(row_, 0, row_, kMaxCol);
  }
  ~MessageRow() {
    if (active()) restScreen(row_, 0, row_, kMaxCol, saved_);
  }
  MessageRow(const MessageRow&) = delete;
  MessageRow& operator=(const MessageRow&) = delete;

  void show(const Item& message) {
    if (!active()) return;
    // Putting back the saved row first removes the previous prompt's message, and leaves the row
    // clear when the new message is empty or not text.
    restScreen(row_, 0, row_, kMaxCol, saved_);
    Item text = message.isBlock() ? message.eval() : message;
    if (!text.isText() || text.length() == 0) return;
    int width = static_cast<int>(text.length());
    // With SET MCENTER a 20-byte message on the 80-column screen starts at (80 - 20) / 2 = 30; a
    // message wider than the screen gives a negative column, which is clamped to 0.
    int col = settingOn(kSetMCenter) ? (kCols - width) / 2 : 0;
    putText(row_, col < 0 ? 0 : col, text.str(), colours()[kStandard]);
  }

 private:
  bool active() const { return row_ > 0 && row_ <= kMaxRow; }
  int row_;
  std::string saved_;
};

}  // namespace

void atPrompt(int row, int col, std::string_view prompt, const Item& message) {
  putText(row, col, prompt, colours()[kStandard]);
  setPos(row, col + static_cast<int>(prompt.size()));
  pending().push_back(Prompt{row, col, std::string(prompt), message});
}

int menuTo(int initial, std::string_view varName) {
  // The moved-from vector is left in an unspecified state, so it is cleared to make sure the next
  // menu starts with no prompts.
  std::vector<Prompt> prompts = std::move(pending());
  pending().clear();
  if (prompts.empty()) return 0;
  const int count = static_cast<int>(prompts.size());
  const Attr plain = colours()[kStandard], bar = colours()[kEnhanced];
  const bool wrap = settingOn(kSetWrap);
  std::string previousVar = setReadVar(varName);
  // Saves the message row here and restores it when menuTo returns, after READVAR has been put
  // back.
  MessageRow messages;

  auto draw = [&](int i, Attr a) {
    const Prompt& p = prompts[static_cast<size_t>(i - 1)];
    putText(p.row, p.col, p.text, a);
  };
  int current = initial >= 1 && initial <= count ? initial : 1;
  int choice = -1;
  bool moved = true;
  while (choice < 0) {
    if (moved) {
      draw(current, bar);
      const Prompt& p = prompts[static_cast<size_t>(current - 1)];
      setPos(p.row, p.col);
      messages.show(p.message);
      moved = false;
    }
    int k = inkey(0);
    // A key bound by SETKEY runs its binding instead of acting as a menu key; the highlight,
    // cursor and message are then drawn again.
    if (runKeyBinding(k)) {
      moved = true;
      continue;
    }
    int next = current;
    switch (k) {
      case key::kUp:
      case key::kLeft: next = current > 1 ? current - 1 : (wrap ? count : 1); break;
      case key::kDown:
      case key::kRight: next = current < count ? current + 1 : (wrap ? 1 : count); break;
      case key::kHome: next = 1; break;
      case key::kEnd: next = count; break;
      case key::kEnter:
      case key::kPgUp:
      case key::kPgDn: choice = current; break;
      case key::kEsc: choice = 0; break;
      default:
        // A letter both moves the highlight to its prompt and chooses it, so the loop ends right
        // after the redraw below.
        if (int picked = promptForLetter(prompts, k)) {
          next = picked;
          choice = picked;
        }
        break;
    }
    if (next != current) {
      draw(current, plain);
      current = next;
      draw(current, bar);
      moved = true;
    }
  }
  setReadVar(previousVar);
  return choice;
}

}  // namespace host::screen
