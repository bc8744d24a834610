// Edit buffers of entry fields.
#include "host/screen/picture.h"

#include <cmath>
#include <cstdlib>

#include "host/expr/expr.h"
#include "host/item/ascii.h"
#include "host/item/numtext.h"

namespace host::screen {
namespace {

// Dates always use this template, whatever the picture says; only its 9 positions are editable.
constexpr std::string_view kDateTemplate = "99/99/99";  // the host's default date format
constexpr char kDecimalPoint = '.';

char upper(char c) { return host::upperAscii(c); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return host::isAsciiLetter(c); }

// Template letters that take typed input in a character field; every other byte is a literal.
bool isTextSlot(char t) {
  switch (upper(t)) {
    case 'A': case 'N': case 'X': case '9': case '#': case '!': case 'L': case 'Y': return true;
    default: return false;
  }
}

// In a number only these are editable, so '.' and ',' in a numeric template stay literals.
bool isNumberSlot(char t) { return t == '9' || t == '#' || t == '$' || t == '*'; }

// 9s for the integer digits and the decimals of a number, from its display width.
std::string numberTemplate(const Item& value) {
  // Width 10 with 2 decimals gives 7 nines, the point and 2 nines, "9999999.99"; the integer part
  // keeps at least one 9, so width 3 with 2 decimals gives "9.99". A non-number gets
  // kDefaultNumericWidth nines.
  int width = value.isNumeric() ? value.width() : kDefaultNumericWidth;
  int decimals = value.isNumeric() ? value.decimals() : 0;
  if (decimals <= 0) return std::string(static_cast<size_t>(width), '9');
  int integer = width - decimals - 1;
  return std::string(static_cast<size_t>(integer > 0 ? integer : 1), '9') + kDecimalPoint +
         std::string(static_cast<size_t>(decimals), '9');
}

}  // namespace

Picture parsePicture(std::string_view text) {
  Picture p;
  // Text without a leading '@' is all template, with no function letters.
  if (text.empty() || text[0] != '@') {
    p.tmpl = std::string(text);
    return p;
  }
  // For "@!S10 XXX" the loop records "!S" in functions, reads 10 into scrollWidth, and the
  // template becomes "XXX". Without a blank, everything after '@' is function letters and the
  // template stays empty.
  size_t blank = text.find(' ');
  std::string_view funcs = text.substr(1, blank == std::string_view::npos ? std::string_view::npos
                                                                          : blank - 1);
  for (size_t i = 0; i < funcs.size(); ++i) {
    char f = upper(funcs[i]);
    p.functions += f;
    if (f == 'S') {
      int n = 0;
      while (i + 1 < funcs.size() && isDigit(funcs[i + 1])) n = n * 10 + (funcs[++i] - '0');
      p.scrollWidth = n;
    }
  }
  if (blank != std::string_view::npos) p.tmpl = std::string(text.substr(blank + 1));
  return p;
}

char editType(const Item& value) {
  switch (value.type()) {
    case Item::Type::Character: return 'C';
    case Item::Type::Numeric: return 'N';
    case Item::Type::Date: return 'D';
    case Item::Type::Logical: return 'L';
    default: return 'U';
  }
}

EditBuffer::EditBuffer(const Item& value, std::string_view pictureText)
    : type_(editType(value)), picture_(parsePicture(pictureText)) {
  switch (type_) {
    case 'C': {
      // Without a template each byte of the value gets one X slot, so the buffer is as long as the
      // value.
      if (picture_.tmpl.empty()) {
        tmpl_ = std::string(value.length(), 'X');
        text_ = value.textCopy();
        if (picture_.has('!'))
          for (char& c : text_) c = upper(c);
      } else {
        tmpl_ = picture_.tmpl;
        // With a template the value is formatted by the whole picture text, function letters
        // included.
        text_ = host::expr::transform(value, pictureText);
      }
      break;
    }
    case 'N':
      tmpl_ = picture_.tmpl.empty() ? numberTemplate(value) : picture_.tmpl;
      text_ = host::expr::transform(value, tmpl_);
      break;
    case 'D':
      tmpl_ = kDateTemplate;
      text_ = host::expr::dateToText(value.asDate());
      break;
    case 'L': {
      // Only the first template character counts for a logical; a Y there shows Y/N instead of
      // T/F.
      tmpl_ = picture_.tmpl.empty() ? "L" : picture_.tmpl.substr(0, 1);
      bool yesNo = upper(tmpl_[0]) == 'Y';
      text_ = value.asLogical() ? (yesNo ? "Y" : "T") : (yesNo ? "N" : "F");
      break;
    }
    default:
      break;
  }
  // Pads with blanks or cuts the text so that there is exactly one text byte per template byte,
  // which editable() and the cursor moves rely on. An unsupported type gets an empty template and
  // so an empty buffer.
  text_.resize(tmpl_.size(), ' ');
}

EditBuffer::EditBuffer(char type, std::string_view pictureText, std::string text, std::string tmpl)
    : type_(type), picture_(parsePicture(pictureText)), text_(std::move(text)),
      tmpl_(std::move(tmpl)) {
  text_.resize(tmpl_.size(), ' ');
}

bool EditBuffer::editable(size_t pos) const {
  if (pos >= tmpl_.size()) return false;
  char t = tmpl_[pos];
  switch (type_) {
    case 'N': return isNumberSlot(t);
    case 'D': return t == '9';
    case 'L': return pos == 0;
    case 'C': return isTextSlot(t);
    default: return false;
  }
}

// size_t(-1) + 1 wraps to 0, so the scan starts at the first position.
size_t EditBuffer::firstEditable() const { return nextEditable(static_cast<size_t>(-1)); }

size_t EditBuffer::lastEditable() const {
  size_t p = prevEditable(size());
  return p == std::string::npos ? size() : p;
}

size_t EditBuffer::nextEditable(size_t pos) const {
  for (size_t p = pos + 1; p < size(); ++p)
    if (editable(p)) return p;
  return size();
}

size_t EditBuffer::prevEditable(size_t pos) const {
  // The test p-- > 0 checks pos - 1 down to 0 and never pos itself; passing size() checks the
  // whole buffer.
  for (size_t p = pos; p-- > 0;)
    if (editable(p)) return p;
  return std::string::npos;
}

size_t EditBuffer::decimalPoint() const {
  return type_ == 'N' ? tmpl_.find(kDecimalPoint) : std::string::npos;
}

size_t EditBuffer::runEnd(size_t pos) const {
  size_t p = pos;
  while (p < size() && editable(p)) ++p;
  return p;
}

// May rewrite ch (upper-casing for L, Y, ! and the ! function), so callers store the rewritten
// byte. Control bytes are always refused.
bool EditBuffer::accepts(char t, char& ch) const {
  unsigned char u = static_cast<unsigned char>(ch);
  if (u < ' ') return false;
  bool ok = false;
  char T = upper(t);
  switch (type_) {
    case 'N':
      ok = isDigit(ch) || ch == '-' || ch == '+' || (T == '#' && ch == ' ');
      break;
    case 'D':
      ok = isDigit(ch);
      break;
    case 'L':
      ch = upper(ch);
      ok = T == 'Y' ? (ch == 'Y' || ch == 'N') : (ch == 'T' || ch == 'F' || ch == 'Y' || ch == 'N');
      break;
    case 'C':
      switch (T) {
        case 'A': ok = isLetter(ch); break;
        case 'N': ok = isLetter(ch) || isDigit(ch); break;
        case '9': ok = isDigit(ch); break;
        case '#': ok = isDigit(ch) || ch == ' ' || ch == '+' || ch == '-'; break;
        case 'L': ch = upper(ch); ok = ch == 'T' || ch == 'F' || ch == 'Y' || ch == 'N'; break;
        case 'Y': ch = upper(ch); ok = ch == 'Y' || ch == 'N'; break;
        default: ok = true; break;  // X and !
      }
      // The A function limits every slot to letters, even X and 9 slots.
      if (picture_.has('A') && !isLetter(ch)) ok = false;
      if (T == '!' || picture_.has('!')) ch = upper(ch);
      break;
    default:
      break;
  }
  return ok;
}

bool EditBuffer::overStrike(size_t& pos, char ch) {
  // A cursor on a literal moves to the next editable slot first: with template "(999)" and pos 0
  // the byte goes to position 1.
  if (pos < size() && !editable(pos)) pos = nextEditable(pos);
  if (pos >= size() || !accepts(tmpl_[pos], ch)) return false;
  text_[pos] = ch;
  pos = nextEditable(pos);
  return true;
}

bool EditBuffer::insert(size_t& pos, char ch) {
  if (pos < size() && !editable(pos)) pos = nextEditable(pos);
  if (pos >= size() || !accepts(tmpl_[pos], ch)) return false;
  // Shifts the rest of the run of editable slots one to the right, dropping its last byte:
  // inserting 9 at the start of a run holding "123" gives "912". The shift stops at the run's end,
  // so literals never move.
  size_t end = runEnd(pos);
  for (size_t p = end - 1; p > pos; --p) text_[p] = text_[p - 1];
  text_[pos] = ch;
  pos = nextEditable(pos);
  return true;
}

void EditBuffer::deleteAt(size_t pos) {
  if (!editable(pos)) return;
  // The byte freed at the end of the run becomes a blank; slots after the next literal are
  // untouched.
  size_t end = runEnd(pos);
  for (size_t p = pos; p + 1 < end; ++p) text_[p] = text_[p + 1];
  text_[end - 1] = ' ';
}

void EditBuffer::deleteToEnd(size_t pos) {
  for (size_t p = pos; p < size(); ++p)
    if (editable(p)) text_[p] = ' ';
}

void EditBuffer::clearAll() { deleteToEnd(0); }

size_t EditBuffer::toDecimalPoint() {
  size_t point = decimalPoint();
  if (point == std::string::npos) return size();
  // With template "999.99" and "12 " before the point, the digits "12" are set right-aligned as "
  // 12" and the answer is 4, the first decimal slot. Blank slots before the point are dropped.
  std::string digits;
  for (size_t p = 0; p < point; ++p)
    if (editable(p) && text_[p] != ' ') digits += text_[p];
  for (size_t p = point; p-- > 0;) {
    if (!editable(p)) continue;
    text_[p] = digits.empty() ? ' ' : digits.back();
    if (!digits.empty()) digits.pop_back();
  }
  return nextEditable(point);
}

Item EditBuffer::value(const Item& original) const {
  switch (type_) {
    case 'C': {
      std::string v;
      // The R function with a template keeps only editable slots, leaving the template's literals
      // out of the value.
      if (picture_.has('R') && !picture_.tmpl.empty()) {
        for (size_t p = 0; p < size(); ++p)
          if (editable(p)) v += text_[p];
      } else {
        v = text_;
      }
      // A character value longer than the buffer keeps its unedited tail.
      if (original.isText() && original.length() > v.size()) v += original.str().substr(v.size());
      return Item::text(v);
    }
    case 'N': {
      std::string clean;
      bool negative = false;
      size_t point = decimalPoint();
      // Collects digits in order and puts a point where the template has one; a '-' anywhere makes
      // the number negative. Template "999.99" with text "-12.50" gives "12.50", then -12.5 with 2
      // decimals.
      for (size_t p = 0; p < size(); ++p) {
        char c = text_[p];
        if (c == '-') negative = true;
        if (isDigit(c)) clean += c;
        if (p == point) clean += kDecimalPoint;
      }
      double v = clean.empty() ? 0.0 : std::strtod(clean.c_str(), nullptr);
      if (negative) v = -v;
      int decimals = 0;
      if (point != std::string::npos)
        for (size_t p = point + 1; p < size(); ++p) decimals += editable(p) ? 1 : 0;
      int width = original.isNumeric() ? original.width() : static_cast<int>(size());
      // A number with no decimal slots and a whole value is answered as an integer of the original
      // width.
      if (decimals == 0 && std::nearbyint(v) == v) return Item::integer(std::llround(v), width);
      return Item::number(v, width, decimals);
    }
    case 'D': {
      // A date with no digits at all is the empty date 0 rather than a bad date.
      bool blank = text_.find_first_of("0123456789") == std::string::npos;
      return Item::date(blank ? 0 : host::expr::dateFromText(text_));
    }
    case 'L': {
      // Only T or Y mean true; a blank or any other byte is false.
      char c = text_.empty() ? 'F' : upper(text_[0]);
      return Item::logical(c == 'T' || c == 'Y');
    }
    default:
      return original;
  }
}

bool EditBuffer::badDate() const {
  // Some digits that do not read as a date; an all-blank date is not bad.
  return type_ == 'D' && text_.find_first_of("0123456789") != std::string::npos &&
         host::expr::dateFromText(text_) == 0;
}

std::string fieldText(const Item& value, std::string_view picture) {
  Picture p = parsePicture(picture);
  char type = editType(value);
  // Numbers with Z or B go through TRANSFORM with the function letters and a template, so that a
  // zero can show blank; every other value shows the buffer text it would be edited in.
  bool displayFunctions = p.has('Z') || p.has('B');
  if (type == 'N' && displayFunctions) {
    std::string tmpl = p.tmpl.empty() ? numberTemplate(value) : p.tmpl;
    return host::expr::transform(value, "@" + p.functions + " " + tmpl);
  }
  return EditBuffer(value, picture).text();
}

}  // namespace host::screen
