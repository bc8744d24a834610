// TRANSFORM() with the basic pictures: the functions @! (upper case), @R (template literals
// are inserted rather than overwriting), @Z (blank when zero) and @B (numbers left-justified),
// and templates made of 9 # for digits, . and , in numbers, A N X 9 # ! L Y for characters
// (! upper-cases one character) and other bytes as literals.  Other picture functions are
// ignored.
#include <cmath>
#include <string>

#include "host/expr/builtins.h"
#include "host/expr/raise.h"
#include "host/item/numtext.h"
#include "host/item/ascii.h"

namespace host::expr::detail {

namespace {

constexpr int kSubTransform = 1122;  // TRANSFORM() with a picture that is not text

struct Picture {
  bool upper = false;       // @!
  bool insert = false;      // @R
  bool blankZero = false;   // @Z
  bool leftJustify = false; // @B
  std::string_view tmpl;    // the template, possibly empty
};

Picture parsePicture(std::string_view p) {
  Picture pic;
  if (p.empty() || p[0] != '@') {
    pic.tmpl = p;
    return pic;
  }
  size_t end = p.find(' ');
  std::string_view funcs = p.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
  for (char f : funcs) {
    switch (f) {
      case '!': pic.upper = true; break;
      case 'R': case 'r': pic.insert = true; break;
      case 'Z': case 'z': pic.blankZero = true; break;
      case 'B': case 'b': pic.leftJustify = true; break;
      default: break;
    }
  }
  pic.tmpl = end == std::string_view::npos ? std::string_view() : p.substr(end + 1);
  return pic;
}

using host::upperAscii;

bool isCharSlot(char t) {
  switch (upperAscii(t)) {
    case 'A': case 'N': case 'X': case '9': case '#': case '!': case 'L': case 'Y': return true;
    default: return false;
  }
}

std::string transformText(std::string_view v, const Picture& pic) {
  std::string out;
  if (pic.tmpl.empty()) {
    out = v;
  } else {
    size_t vi = 0;
    for (char t : pic.tmpl) {
      if (isCharSlot(t)) {
        char c = vi < v.size() ? v[vi] : ' ';
        ++vi;
        out += t == '!' ? upperAscii(c) : c;
      } else {
        out += t;
        if (!pic.insert) ++vi;  // a literal overwrites the value's character
      }
    }
  }
  if (pic.upper)
    for (char& c : out) c = upperAscii(c);
  return out;
}

bool isDigitSlot(char t) { return t == '9' || t == '#'; }

// Lays the digits of |value| into a numeric template; all '*' in the digit slots when the
// integer digits (and the sign) do not fit, or the value is not finite.  The digits are STR()'s:
// the exact value rounded half away from zero at the template's decimals.
std::string numberTemplate(double value, std::string_view tmpl) {
  size_t point = tmpl.find('.');
  size_t intEnd = point == std::string_view::npos ? tmpl.size() : point;
  int decs = 0;
  for (size_t i = intEnd; i < tmpl.size(); ++i) decs += isDigitSlot(tmpl[i]);
  // Width 0: as wide as the digits need, so never "*".
  std::string digits = std::isfinite(value) ? host::trim(numToText(std::fabs(value), 0, decs)) : "";
  std::string intDigits = digits.substr(0, digits.find('.'));
  std::string fracDigits = decs ? digits.substr(digits.find('.') + 1) : "";
  bool negative = value < 0 && digits.find_first_not_of("0.") != std::string::npos;

  std::string out(tmpl);
  int next = static_cast<int>(intDigits.size()) - 1;  // next integer digit, from the right
  bool signPlaced = !negative;
  for (int i = static_cast<int>(intEnd) - 1; i >= 0; --i) {
    char t = tmpl[i];
    if (isDigitSlot(t)) {
      if (next >= 0) {
        out[i] = intDigits[next--];
      } else if (!signPlaced) {
        out[i] = '-';
        signPlaced = true;
      } else {
        out[i] = ' ';
      }
    } else if (t == ',') {
      out[i] = next >= 0 ? ',' : ' ';
    }
  }
  if (next >= 0 || !signPlaced || digits.empty()) {
    for (char& c : out)
      if (isDigitSlot(c) || (c >= '0' && c <= '9') || c == '-' || c == ',' || c == '.') c = '*';
    return out;
  }
  size_t f = 0;
  for (size_t i = intEnd; i < tmpl.size(); ++i)
    if (isDigitSlot(tmpl[i])) out[i] = f < fracDigits.size() ? fracDigits[f++] : '0';
  return out;
}

std::string transformNumber(const Item& v, const Picture& pic) {
  std::string out = pic.tmpl.empty() ? strOf(v) : numberTemplate(v.asDouble(), pic.tmpl);
  if (pic.blankZero && v.asDouble() == 0) return std::string(out.size(), ' ');
  if (pic.leftJustify) {
    size_t lead = out.find_first_not_of(' ');
    if (lead != std::string::npos && lead > 0) out = out.substr(lead) + std::string(lead, ' ');
  }
  return out;
}

std::string transformLogical(bool v, const Picture& pic) {
  bool yesNo = pic.tmpl.find_first_of("Yy") != std::string_view::npos;
  return yesNo ? (v ? "Y" : "N") : (v ? "T" : "F");
}

}  // namespace

namespace fn {

Item transform(Args a) {
  if (!arg(a, 1).isText()) return raiseArgError(kSubTransform, "TRANSFORM", a);
  Picture pic = parsePicture(arg(a, 1).str());
  const Item& v = arg(a, 0);
  switch (v.type()) {
    case Item::Type::Character: return Item::text(transformText(v.str(), pic));
    case Item::Type::Numeric: return Item::text(transformNumber(v, pic));
    case Item::Type::Logical: return Item::text(transformLogical(v.asLogical(), pic));
    case Item::Type::Date: return Item::text(transformText(dateToText(v.asDate()), pic));
    default: return Item::text("");
  }
}

}  // namespace fn

}  // namespace host::expr::detail

namespace host::expr {

std::string transform(const Item& value, std::string_view picture) {
  Item args[] = {value, Item::text(picture)};
  return std::string(detail::fn::transform(Args(args, 2)).str());
}

}  // namespace host::expr
