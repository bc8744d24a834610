/*
 * Turns expression text into a flat token list that the parser walks by index. A single Lexer pass
 * skips blanks, records each token's byte offset, then dispatches on the first character. The
 * previous token's kind is passed along because it alone decides whether "[" opens a subscript or
 * a bracketed string. Errors are thrown as syntax CompileErrors at the offending offset, and the
 * list always ends with an End token. spell() maps kinds back to words for the parser's messages.
 */
#include "host/expr/lexer.h"


#include "host/expr/expr.h"
#include "host/item/ascii.h"

namespace host::expr::detail {

namespace {

// Names are ASCII letters, digits and "_" whatever the locale: texts are CP437 bytes.
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isNameStart(char c) { return host::isAsciiLetter(c) || c == '_'; }
bool isNameChar(char c) { return isNameStart(c) || isDigit(c); }

using host::upper;

[[noreturn]] void syntax(size_t offset, const std::string& message) {
  throw CompileError(CompileError::Kind::Syntax, offset, message);
}

class Lexer {
 public:
  explicit Lexer(std::string_view text) : s_(text) {}

  // Offsets are taken after blanks, so each token's offset is its first character. At the end the
  // End token gets the text length as its offset and the loop stops, so the list is never empty.
  std::vector<Token> run() {
    std::vector<Token> out;
    for (;;) {
      skipBlanks();
      Token t;
      t.offset = pos_;
      if (pos_ >= s_.size()) {
        out.push_back(t);
        return out;
      }
      // At the start End stands for "nothing before", which makes a leading "[" a string.
      next(t, out.empty() ? Tok::End : out.back().kind);
      out.push_back(std::move(t));
    }
  }

 private:
  void skipBlanks() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\r' ||
                                s_[pos_] == '\n'))
      ++pos_;
  }

  bool startsWithWord(std::string_view word) const {
    // Checked first so the loop never reads past the text. Only the text side is upper-cased, so
    // table words must be upper case: ".and." matches ".AND.".
    if (s_.size() - pos_ < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i)
      if (host::upperAscii(s_[pos_ + i]) != word[i]) return false;
    return true;
  }

  // A dotted word: .T. .F. .Y. .N. .AND. .OR. .NOT.
  bool dottedWord(Token& t) {
    struct Word { std::string_view text; Tok kind; };
    static constexpr Word kWords[] = {
        {".AND.", Tok::And}, {".OR.", Tok::Or}, {".NOT.", Tok::Not}, {".T.", Tok::True},
        {".F.", Tok::False}, {".Y.", Tok::True}, {".N.", Tok::False},
    };
    for (const Word& w : kWords) {
      if (startsWithWord(w.text)) {
        t.kind = w.kind;
        pos_ += w.text.size();
        return true;
      }
    }
    return false;
  }

  void number(Token& t) {
    size_t start = pos_;
    while (pos_ < s_.size() && isDigit(s_[pos_])) ++pos_;
    // "1.AND.x" is the number 1 followed by .AND.; "1." alone is a number.
    if (pos_ < s_.size() && s_[pos_] == '.') {
      // Example: in "1.AND.x" the probe matches ".AND.", so pos_ returns to the dot and the number
      // is "1". In "1.5" the probe fails and the fraction digits join, giving "1.5".
      size_t save = pos_;
      Token probe;
      if (!dottedWord(probe)) {
        pos_ = save + 1;
        while (pos_ < s_.size() && isDigit(s_[pos_])) ++pos_;
      } else {
        pos_ = save;
      }
    }
    t.kind = Tok::Number;
    t.text = std::string(s_.substr(start, pos_ - start));
  }

  void string(Token& t, char close) {
    // There are no escapes: the string ends at the first matching delimiter, and an unterminated
    // one is reported at its opening offset.
    size_t end = s_.find(close, pos_ + 1);
    if (end == std::string_view::npos) syntax(pos_, "unterminated string");
    t.kind = Tok::String;
    t.text = std::string(s_.substr(pos_ + 1, end - pos_ - 1));
    pos_ = end + 1;
  }

  void two(Token& t, Tok kind) {
    t.kind = kind;
    pos_ += 2;
  }
  void one(Token& t, Tok kind) {
    t.kind = kind;
    pos_ += 1;
  }

  // "[" opens a subscript after something that has a value, else a string.
  static bool endsOperand(Tok prev) {
    // After a number or a string, "[" still opens a string. Example: "a[1]" gives Name, LBracket,
    // Number, while "x = [ab]" gives Name, Equal, String "ab".
    return prev == Tok::Name || prev == Tok::RParen || prev == Tok::RBracket ||
           prev == Tok::RBrace;
  }

  void next(Token& t, Tok prev) {
    char c = s_[pos_];
    char d = pos_ + 1 < s_.size() ? s_[pos_ + 1] : '\0';
    if (isNameStart(c)) {
      size_t start = pos_;
      while (pos_ < s_.size() && isNameChar(s_[pos_])) ++pos_;
      // Upper-casing here makes name lookups case-blind: "nil" becomes Nil, and "abc" becomes Name
      // "ABC".
      t.text = upper(s_.substr(start, pos_ - start));
      t.kind = t.text == "NIL" ? Tok::Nil : Tok::Name;
      return;
    }
    // ".5" is a number, while ".T." goes on to the dotted words.
    if (isDigit(c) || (c == '.' && isDigit(d))) return number(t);
    if (c == '.') {
      if (dottedWord(t)) return;
      syntax(pos_, "unexpected '.'");
    }
    switch (c) {
      case '"': case '\'': return string(t, c);
      case '[':
        if (endsOperand(prev)) return one(t, Tok::LBracket);
        return string(t, ']');
      case ']': return one(t, Tok::RBracket);
      case '(': return one(t, Tok::LParen);
      case ')': return one(t, Tok::RParen);
      case '{': return one(t, Tok::LBrace);
      case '}': return one(t, Tok::RBrace);
      case ',': return one(t, Tok::Comma);
      case '|': return one(t, Tok::Bar);
      case '+': return one(t, Tok::Plus);
      // d is '\0' at the last character, so a trailing "-" is Minus. Otherwise the two-character
      // form wins, "->" over "-".
      case '-': return d == '>' ? two(t, Tok::Arrow) : one(t, Tok::Minus);
      case '*': return d == '*' ? two(t, Tok::Power) : one(t, Tok::Star);
      case '/': return one(t, Tok::Slash);
      case '%': return one(t, Tok::Percent);
      case '^': return one(t, Tok::Power);
      case '=': return d == '=' ? two(t, Tok::ExactEqual) : one(t, Tok::Equal);
      case '!': return d == '=' ? two(t, Tok::NotEqual) : one(t, Tok::Not);
      case '#': return one(t, Tok::NotEqual);
      case '$': return one(t, Tok::Dollar);
      case '<':
        if (d == '=') return two(t, Tok::LessEqual);
        if (d == '>') return two(t, Tok::NotEqual);
        return one(t, Tok::Less);
      case '>': return d == '=' ? two(t, Tok::GreaterEqual) : one(t, Tok::Greater);
      // Both cases throw, so neither falls into the next label.
      case '&': syntax(pos_, "macro substitution is not allowed in an expression");
      case ':': syntax(pos_, "assignment is not allowed in an expression");
      default: break;
    }
    syntax(pos_, std::string("unexpected character '") + c + "'");
  }

  // A view into the caller's text, valid only during tokenize(); tokens copy what they keep.
  std::string_view s_;
  size_t pos_ = 0;
};

}  // namespace

std::vector<Token> tokenize(std::string_view text) { return Lexer(text).run(); }

std::string_view spell(Tok kind) {
  switch (kind) {
    case Tok::End: return "end of text";
    case Tok::Number: return "number";
    case Tok::String: return "string";
    case Tok::True: return ".T.";
    case Tok::False: return ".F.";
    case Tok::Nil: return "NIL";
    case Tok::Name: return "name";
    case Tok::LParen: return "'('";
    case Tok::RParen: return "')'";
    case Tok::LBracket: return "'['";
    case Tok::RBracket: return "']'";
    case Tok::LBrace: return "'{'";
    case Tok::RBrace: return "'}'";
    case Tok::Comma: return "','";
    case Tok::Bar: return "'|'";
    case Tok::Arrow: return "'->'";
    case Tok::Plus: return "'+'";
    case Tok::Minus: return "'-'";
    case Tok::Star: return "'*'";
    case Tok::Slash: return "'/'";
    case Tok::Percent: return "'%'";
    // Power reads "**" even when written "^", and NotEqual reads "!=" even when written "#" or
    // "<>".
    case Tok::Power: return "'**'";
    case Tok::Equal: return "'='";
    case Tok::ExactEqual: return "'=='";
    case Tok::NotEqual: return "'!='";
    case Tok::Less: return "'<'";
    case Tok::LessEqual: return "'<='";
    case Tok::Greater: return "'>'";
    case Tok::GreaterEqual: return "'>='";
    case Tok::Dollar: return "'$'";
    case Tok::And: return ".AND.";
    case Tok::Or: return ".OR.";
    case Tok::Not: return ".NOT.";
  }
  return "token";
}

}  // namespace host::expr::detail
