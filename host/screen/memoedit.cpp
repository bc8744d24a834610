// MEMOEDIT().
#include "host/screen/memoedit.h"

#include <algorithm>
#include <string>
#include <vector>

#include "host/classkit/natives.h"
#include "host/screen/keyboard.h"
#include "host/screen/keys.h"
#include "host/screen/settings.h"

namespace host::screen {
namespace {

// Followed by a line feed, this byte is dropped together with the line feed by load().
constexpr char kSoftReturn = '\x8D';
constexpr std::string_view kLineEnd = "\r\n";
// init() stops after this many calls even when the answer is never kMeDefault.
constexpr int kMaxInitCalls = 32;  // a user function that never answers kMeDefault at start

// One line of the wrapped text: a piece of a paragraph.
struct Line {
  // Index into paras_; start and length are offsets within that paragraph.  layout() rebuilds
  // lines_ after every change, so a Line or a reference to one is stale after an edit.
  size_t para;
  size_t start;
  size_t length;
};

class Editor {
 public:
  Editor(const Item& text, int top, int left, int bottom, int right, bool edit,
         const Item& udf, int lineLength, int tabSize)
      : original_(text), top_(top), left_(left), bottom_(bottom), right_(right), edit_(edit),
        udf_(udf), tabSize_(std::max(1, tabSize)) {
    // With no line length given, the window's width is used, at least 1: left 10, right 49 gives
    // 40.
    lineLength_ = lineLength > 0 ? lineLength : std::max(1, right - left + 1);
    load(text.str());
    layout();
  }

  void place(int bufferRow, int bufferCol, int windowRow, int windowCol) {
    // bufferRow counts from 1 and is clamped into the lines that exist; windowRow and windowCol
    // give the cursor's place inside the window, so bufferRow 10 with windowRow 3 gives line_ 9
    // and topLine_ 6.
    line_ = std::clamp(bufferRow - 1, 0, static_cast<int>(lines_.size()) - 1);
    col_ = std::max(0, bufferCol);
    topLine_ = std::max(0, line_ - windowRow);
    leftCol_ = std::max(0, col_ - windowCol);
  }

  Item run() {
    // A false user function shows the text once and answers it unchanged without reading a key.
    if (udf_.isLogical() && !udf_.asLogical()) {
      draw();
      return original_;
    }
    draw();
    init();
    for (;;) {
      // The idle call happens only when no key is waiting.
      if (nextKey() == 0 && hasUdf()) {
        callUdf(kMeIdle);
        draw();
      }
      int k = inkey(0);
      // A key binding takes the key before the user function sees it.
      if (runKeyBinding(k)) {
        draw();
        continue;
      }
      int action = k;
      // The user function is asked only about configurable keys and keys the editor does not know.
      if (hasUdf() && (configurable(k) || !known(k))) {
        int answer = callUdf(changed_ ? kMeUnkeyX : kMeUnkey);
        if (answer == kMeIgnore) continue;
        if (answer == kMeData) {
          typeChar(k);
          draw();
          continue;
        }
        if (answer == kMeWordRight) {
          wordRight();
          draw();
          continue;
        }
        if (answer == kMeBottomRight) {
          line_ = static_cast<int>(lines_.size()) - 1;
          col_ = static_cast<int>(lines_[static_cast<size_t>(line_)].length);
          draw();
          continue;
        }
        if (answer == kMeToggleWrap || answer == kMeToggleScroll) continue;
        // An answer from 1 to 31 stands in for the key; kMeDefault keeps a known key's own action,
        // and any other answer drops an unknown key.
        if (answer >= 1 && answer < kMeIgnore) action = answer;
        else if (!known(k)) continue;
      }
      // Esc answers the text as given even after changes; Ctrl-W answers the edited text only when
      // editing is allowed.
      if (action == key::kEsc) return original_;
      if (action == key::kCtrlW) return edit_ ? Item::text(text()) : original_;
      apply(action);
      draw();
    }
  }

 private:
  // ---- the text ----
  void load(std::string_view s) {
    // The first pass drops soft returns with their line feed; the second splits paragraphs.
    std::string clean;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == kSoftReturn && i + 1 < s.size() && s[i + 1] == '\n') {
        ++i;
        continue;
      }
      clean += s[i];
    }
    // Starting with one empty paragraph means empty text still gives one paragraph and one line,
    // so lines_ is never empty.
    paras_.assign(1, std::string());
    for (size_t i = 0; i < clean.size(); ++i) {
      char c = clean[i];
      // CR LF makes one break: the CR is skipped and the LF starts the paragraph, while a lone CR
      // or LF also starts one.
      if (c == '\r' && i + 1 < clean.size() && clean[i + 1] == '\n') continue;
      if (c == '\n' || c == '\r') {
        paras_.emplace_back();
      } else if (c == '\t') {
        std::string& p = paras_.back();
        // A tab pads to the next multiple of tabSize_ counted in the paragraph: with tabSize 4,
        // after "ab" it adds 2 blanks.
        p.append(static_cast<size_t>(tabSize_ - static_cast<int>(p.size()) % tabSize_), ' ');
      } else {
        paras_.back() += c;
      }
    }
  }

  // Paragraphs are joined with CR LF, with no line end after the last one; expanded tabs stay
  // blanks.
  std::string text() const {
    std::string s;
    for (size_t i = 0; i < paras_.size(); ++i) {
      if (i) s += kLineEnd;
      s += paras_[i];
    }
    return s;
  }

  void layout() {
    lines_.clear();
    const size_t width = static_cast<size_t>(lineLength_);
    for (size_t p = 0; p < paras_.size(); ++p) {
      const std::string& t = paras_[p];
      size_t start = 0;
      // A line breaks after the last blank within the first width characters, and the blank stays
      // on the earlier line; with no blank past position 0 the cut is hard at width.  For width
      // 10, "hello world again" gives "hello ", "world " and "again".
      while (t.size() - start > width) {
        size_t space = t.substr(start, width).rfind(' ');
        size_t end = space != std::string::npos && space > 0 ? start + space + 1 : start + width;
        lines_.push_back({p, start, end - start});
        start = end;
      }
      // Each paragraph ends with one line, even when empty.
      lines_.push_back({p, start, t.size() - start});
    }
  }

  const Line& current() const { return lines_[static_cast<size_t>(line_)]; }
  bool lastLineOfPara(size_t i) const {
    return i + 1 >= lines_.size() || lines_[i + 1].para != lines_[i].para;
  }

  // The paragraph offset of the cursor (a column past the end of a paragraph's last line
  // counts as its end; blanks are added when text is typed there).
  size_t offset() const {
    const Line& l = current();
    size_t col = static_cast<size_t>(col_);
    // A column past the line's text counts as the line's end.
    return l.start + std::min(col, l.length);
  }

  // Puts the cursor on the line and column of a paragraph offset.
  void moveToOffset(size_t para, size_t off) {
    // An offset equal to a line's end stays on that line only while the line is shorter than
    // lineLength_; otherwise it goes to the start of the next line.  The last line of the
    // paragraph takes any offset, and the cursor stays put when no line matches the paragraph.
    for (size_t i = 0; i < lines_.size(); ++i) {
      const Line& l = lines_[i];
      if (l.para != para) continue;
      if (off < l.start + l.length || lastLineOfPara(i) ||
          (off == l.start + l.length && l.length < static_cast<size_t>(lineLength_))) {
        line_ = static_cast<int>(i);
        col_ = static_cast<int>(off - l.start);
        return;
      }
    }
  }

  // ---- keys ----
  static bool configurable(int k) {
    // Ctrl-B (reformat) is Ctrl-Right's code; the text is always formatted, so the code
    // stays word-right.
    return k == key::kCtrlY || k == key::kCtrlT || k == key::kIns || k == key::kCtrlW ||
           k == key::kEsc;
  }

  // Besides the listed keys, every code from 32 to 255 counts as a typed character.
  static bool known(int k) {
    switch (k) {
      case key::kUp: case key::kDown: case key::kLeft: case key::kRight: case key::kHome:
      case key::kEnd: case key::kPgUp: case key::kPgDn: case key::kCtrlPgUp: case key::kCtrlPgDn:
      case key::kCtrlHome: case key::kCtrlEnd: case key::kCtrlLeft: case key::kCtrlRight:
      case key::kEnter: case key::kBackspace: case key::kDel: case key::kTab: case key::kIns:
      case key::kCtrlY: case key::kCtrlT: case key::kEsc:
        return true;
      default:
        return k >= ' ' && k <= 0xFF;
    }
  }

  int height() const { return bottom_ - top_ + 1; }
  int lastLine() const { return static_cast<int>(lines_.size()) - 1; }
  int lineEnd() const { return static_cast<int>(current().length); }

  // Up and Down keep the column, which may lie past the new line's end; offset() clamps it when
  // the text is edited.
  void apply(int k) {
    switch (k) {
      case key::kUp: line_ = std::max(0, line_ - 1); break;
      case key::kDown: line_ = std::min(lastLine(), line_ + 1); break;
      case key::kLeft:
        if (col_ > 0) --col_;
        else if (line_ > 0) { --line_; col_ = lineEnd(); }
        break;
      case key::kRight:
        // Right moves past the end of the text up to lineLength_ before wrapping to the next line.
        if (col_ < lineLength_) ++col_;
        else if (line_ < lastLine()) { ++line_; col_ = 0; }
        break;
      case key::kHome: col_ = 0; break;
      case key::kEnd: col_ = lineEnd(); break;
      case key::kPgUp:
        // The cursor and the view both move by one window height; draw() adjusts the view if the
        // cursor falls outside it.
        line_ = std::max(0, line_ - height());
        topLine_ = std::max(0, topLine_ - height());
        break;
      case key::kPgDn:
        line_ = std::min(lastLine(), line_ + height());
        // The view's top is bounded so that the last line can sit on the bottom row at most.
        topLine_ = std::min(std::max(0, lastLine() - height() + 1), topLine_ + height());
        break;
      case key::kCtrlPgUp: line_ = 0; col_ = 0; break;
      case key::kCtrlPgDn: line_ = lastLine(); col_ = lineEnd(); break;
      // Ctrl-Home and Ctrl-End go to the first and the last line shown, not to the ends of the
      // text.
      case key::kCtrlHome: line_ = topLine_; col_ = 0; break;
      case key::kCtrlEnd: line_ = std::min(lastLine(), topLine_ + height() - 1); col_ = lineEnd(); break;
      case key::kCtrlLeft: wordLeft(); break;
      case key::kCtrlRight: wordRight(); break;
      // This changes SET INSERT itself, so the setting stays after the edit ends.
      case key::kIns: set(kSetInsert, Item::logical(!settingOn(kSetInsert))); break;
      case key::kEnter: enter(); break;
      case key::kBackspace: if (edit_) backspace(); break;
      case key::kDel: if (edit_) deleteChar(); break;
      case key::kCtrlY: if (edit_) deleteLine(); break;
      case key::kCtrlT: if (edit_) deleteWord(); break;
      case key::kTab:
        if (edit_ && settingOn(kSetInsert)) {
          int n = tabSize_ - col_ % tabSize_;
          for (int i = 0; i < n; ++i) typeChar(' ');
        } else {
          // Without inserting, Tab only moves to the next tab stop, capped at lineLength_: with
          // tabSize 4, column 5 becomes 8.
          col_ = std::min(lineLength_, (col_ / tabSize_ + 1) * tabSize_);
        }
        break;
      default:
        if (edit_ && k >= ' ' && k <= 0xFF) typeChar(k);
        break;
    }
    col_ = std::clamp(col_, 0, lineLength_);
  }

  void typeChar(int k) {
    if (!edit_) return;
    const Line& l = current();
    std::string& p = paras_[l.para];
    // The column is not clamped here, so typing past the end pads with blanks: "ab" with col_ 5
    // becomes "ab   " before the character goes at 5.
    size_t off = l.start + static_cast<size_t>(col_);
    if (off > p.size()) p.append(off - p.size(), ' ');
    // Overwrite replaces a character; at or past the end the character is always appended.
    if (settingOn(kSetInsert) || off >= p.size()) {
      p.insert(off, 1, static_cast<char>(k));
    } else {
      p[off] = static_cast<char>(k);
    }
    // The paragraph index is saved because layout() clears lines_, which l refers to.
    size_t para = l.para;
    changed_ = true;
    layout();
    moveToOffset(para, off + 1);
  }

  void enter() {
    // In overwrite mode, or when viewing, Enter only moves to the next line's start; on the last
    // line it adds an empty paragraph when editing.
    if (!edit_ || !settingOn(kSetInsert)) {
      if (line_ < lastLine()) {
        ++line_;
      } else if (edit_) {
        paras_.emplace_back();
        changed_ = true;
        layout();
        line_ = lastLine();
      }
      col_ = 0;
      return;
    }
    // In insert mode Enter splits the paragraph at the cursor and puts the cursor at the start of
    // the new paragraph.
    size_t para = current().para, off = offset();
    std::string rest = paras_[para].substr(off);
    paras_[para].erase(off);
    paras_.insert(paras_.begin() + static_cast<long>(para) + 1, rest);
    changed_ = true;
    layout();
    moveToOffset(para + 1, 0);
  }

  void backspace() {
    size_t para = current().para, off = offset();
    if (off > 0) {
      paras_[para].erase(off - 1, 1);
      changed_ = true;
      layout();
      moveToOffset(para, off - 1);
    } else if (para > 0) {
      size_t joinAt = paras_[para - 1].size();
      paras_[para - 1] += paras_[para];
      paras_.erase(paras_.begin() + static_cast<long>(para));
      changed_ = true;
      layout();
      moveToOffset(para - 1, joinAt);
    }
  }

  void deleteChar() {
    size_t para = current().para, off = offset();
    if (off < paras_[para].size()) {
      paras_[para].erase(off, 1);
    } else if (para + 1 < paras_.size()) {
      paras_[para].append(off - paras_[para].size(), ' ');
      paras_[para] += paras_[para + 1];
      paras_.erase(paras_.begin() + static_cast<long>(para) + 1);
    } else {
      return;
    }
    changed_ = true;
    layout();
    moveToOffset(para, off);
  }

  void deleteLine() {
    // A copy, since layout() replaces the line it came from.
    const Line l = current();
    // A line that is a whole paragraph removes the paragraph, or empties it when it is the only
    // one; one wrapped piece of a paragraph loses only its text, and the rest reflows.
    if (l.start == 0 && lastLineOfPara(static_cast<size_t>(line_))) {
      if (paras_.size() > 1) paras_.erase(paras_.begin() + static_cast<long>(l.para));
      else paras_[0].clear();
    } else {
      paras_[l.para].erase(l.start, l.length);
    }
    changed_ = true;
    layout();
    line_ = std::min(line_, lastLine());
    col_ = 0;
  }

  void deleteWord() {
    size_t para = current().para, off = offset();
    std::string& p = paras_[para];
    // The word's remaining characters go first, then the blanks after it; from inside blanks only
    // the blanks go.
    size_t end = off;
    while (end < p.size() && p[end] != ' ') ++end;
    while (end < p.size() && p[end] == ' ') ++end;
    if (end == off) return;
    p.erase(off, end - off);
    changed_ = true;
    layout();
    moveToOffset(para, off);
  }

  void wordRight() {
    size_t para = current().para, off = offset();
    const std::string& p = paras_[para];
    while (off < p.size() && p[off] != ' ') ++off;
    while (off < p.size() && p[off] == ' ') ++off;
    // Reaching the paragraph's end moves to the start of the next paragraph when there is one.
    if (off >= p.size() && para + 1 < paras_.size()) return moveToOffset(para + 1, 0);
    moveToOffset(para, off);
  }

  void wordLeft() {
    size_t para = current().para, off = offset();
    const std::string& p = paras_[para];
    // At a paragraph's start, Ctrl-Left goes to the end of the previous paragraph.
    if (off == 0) {
      if (para > 0) moveToOffset(para - 1, paras_[para - 1].size());
      return;
    }
    while (off > 0 && p[off - 1] == ' ') --off;
    while (off > 0 && p[off - 1] != ' ') --off;
    moveToOffset(para, off);
  }

  // ---- the user function ----
  bool hasUdf() const { return udf_.isBlock() || (udf_.isText() && udf_.length() > 0); }

  int callUdf(int mode) {
    // The line is passed counting from 1 and the column from 0; a text names a registered native
    // function, and the answer is read as an integer.
    Item args[] = {Item::integer(mode), Item::integer(line_ + 1), Item::integer(col_)};
    Item answer = udf_.isBlock() ? udf_.eval(Args(args, 3))
                                 : host::callNative(udf_.str(), Args(args, 3));
    return answer.asInt();
  }

  void init() {
    if (!hasUdf()) return;
    for (int i = 0; i < kMaxInitCalls; ++i) {
      int answer = callUdf(kMeInit);
      if (answer == kMeDefault) break;
      // An answer of Ins toggles SET INSERT; other answers other than kMeDefault just call again.
      if (answer == key::kIns) set(kSetInsert, Item::logical(!settingOn(kSetInsert)));
    }
    draw();
  }

  // ---- display ----
  void draw() {
    int width = right_ - left_ + 1, rows = height();
    // The view scrolls just enough to keep the cursor inside it: with 10 rows, topLine_ 0 and
    // line_ 12, topLine_ becomes 3.
    if (line_ < topLine_) topLine_ = line_;
    if (line_ >= topLine_ + rows) topLine_ = line_ - rows + 1;
    if (col_ < leftCol_) leftCol_ = col_;
    if (col_ >= leftCol_ + width) leftCol_ = col_ - width + 1;
    Attr attr = activeColour();
    dispBegin();
    for (int r = 0; r < rows; ++r) {
      size_t i = static_cast<size_t>(topLine_ + r);
      std::string shown;
      if (i < lines_.size()) {
        const Line& l = lines_[i];
        std::string piece = paras_[l.para].substr(l.start, l.length);
        if (static_cast<size_t>(leftCol_) < piece.size()) shown = piece.substr(static_cast<size_t>(leftCol_));
      }
      // Each row is padded with blanks to the window's width, so old text is covered and rows past
      // the text are blank.
      shown.resize(static_cast<size_t>(std::max(0, width)), ' ');
      putText(top_ + r, left_, shown, attr);
    }
    setPos(top_ + line_ - topLine_, left_ + col_ - leftCol_);
    dispEnd();
  }

  Item original_;
  int top_, left_, bottom_, right_;
  bool edit_;
  Item udf_;
  int tabSize_;
  int lineLength_;
  std::vector<std::string> paras_;
  std::vector<Line> lines_;
  int line_ = 0, col_ = 0;          // cursor in the wrapped text
  int topLine_ = 0, leftCol_ = 0;   // first line and column shown
  bool changed_ = false;
};

}  // namespace

Item memoEdit(const Item& text, int top, int left, int bottom, int right, bool editMode,
              const Item& userFunction, int lineLength, int tabSize, int bufferRow,
              int bufferCol, int windowRow, int windowCol) {
  // Anything that is not text is edited as an empty text.
  Editor e(text.isText() ? text : Item::text(""), top, left, bottom, right, editMode,
           userFunction, lineLength, tabSize);
  // Placing comes after construction because it clamps against the lines built by layout().
  e.place(bufferRow, bufferCol, windowRow, windowCol);
  return e.run();
}

}  // namespace host::screen
