// Recognising key expressions of the common shapes (expr.h, KeyPart): a small descent over the
// tokens that accepts only fields, UPPER/STR/DTOS of a field, text literals and
// IIF(DELETED(), text, text), joined by "+".  Anything else is left to the general compiler.
#include <cstdlib>

#include "host/expr/expr.h"
#include "host/expr/lexer.h"
#include "host/expr/registry.h"

namespace host::expr {

namespace {

using detail::Tok;
using detail::Token;

constexpr size_t kSignificantFieldChars = 10;  // as the parser cuts field names

// Reads the token list once, left to right; each accepted shape appends its KeyPart to `out`, so a
// failed read can leave parts behind, which keyParts() then discards.
class KeyShapeReader {
 public:
  explicit KeyShapeReader(std::vector<Token> tokens) : t_(std::move(tokens)) {}

  bool read(std::vector<KeyPart>& out) {
    if (!sum(out)) return false;
    return peek().kind == Tok::End;
  }

 private:
  // Clamped to the last token, so reading past the end keeps answering that token instead of
  // indexing out of range.
  const Token& peek() const { return t_[std::min(pos_, t_.size() - 1)]; }
  bool accept(Tok k) {
    if (peek().kind != k) return false;
    ++pos_;
    return true;
  }

  // Parenthesised sums flatten into the same list: (A + "x") + B gives three parts.
  bool sum(std::vector<KeyPart>& out) {
    do {
      if (!term(out)) return false;
    } while (accept(Tok::Plus));
    return true;
  }

  bool term(std::vector<KeyPart>& out) {
    if (accept(Tok::LParen)) return sum(out) && accept(Tok::RParen);
    if (peek().kind == Tok::String) {
      KeyPart p;
      p.kind = KeyPart::Kind::Text;
      p.text = t_[pos_++].text;
      out.push_back(std::move(p));
      return true;
    }
    if (peek().kind != Tok::Name) return false;
    std::string name = t_[pos_++].text;
    // A name followed by "(" is a call, matched on its significant name; any other name must be a
    // plain field.
    if (accept(Tok::LParen)) return call(detail::significantName(name), out);
    KeyPart p;
    if (!fieldAfter(name, p.field)) return false;
    out.push_back(std::move(p));
    return true;
  }

  // A field name, with FIELD-> or _FIELD-> before it allowed.  `first` is the name read.
  bool fieldAfter(const std::string& first, std::string& field) {
    std::string name = first;
    if (accept(Tok::Arrow)) {
      // Only the pseudo-aliases are allowed before "->"; CUST->NAME is rejected so that the
      // general compiler handles it.
      if (first != "FIELD" && first != "_FIELD") return false;
      if (peek().kind != Tok::Name) return false;
      name = t_[pos_++].text;
    }
    // A name followed by "(" or "->" (as in FIELD->X->Y) is not a plain field.
    if (peek().kind == Tok::LParen || peek().kind == Tok::Arrow) return false;
    // CUSTOMERNAME becomes CUSTOMERNA, matching the ten characters the parser keeps.
    field = name.substr(0, kSignificantFieldChars);
    return true;
  }

  bool field(std::string& out) {
    if (peek().kind != Tok::Name) return false;
    std::string name = t_[pos_++].text;
    return fieldAfter(name, out);
  }

  // A positive integer literal.
  bool count(int& out, int least) {
    if (peek().kind != Tok::Number) return false;
    const std::string& s = t_[pos_].text;
    // At most five digits, so 99999 is the largest value and atoi cannot overflow; "10.5" or a
    // signed number fails here.
    if (s.empty() || s.size() > 5 || s.find_first_not_of("0123456789") != std::string::npos) return false;
    out = std::atoi(s.c_str());
    ++pos_;
    return out >= least;
  }

  bool call(const std::string& fname, std::vector<KeyPart>& out) {
    KeyPart p;
    if (fname == "UPPER" || fname == "DTOS") {
      p.kind = fname == "UPPER" ? KeyPart::Kind::Upper : KeyPart::Kind::Dtos;
      if (!field(p.field) || !accept(Tok::RParen)) return false;
    } else if (fname == "STR") {
      p.kind = KeyPart::Kind::Str;
      if (!field(p.field)) return false;
      if (accept(Tok::Comma)) {
        // The width must be at least 1 and the decimals at least 0; STR(F,,2) fails because a
        // comma is not a number.
        if (!count(p.width, 1)) return false;
        if (accept(Tok::Comma) && !count(p.decimals, 0)) return false;
      }
      if (!accept(Tok::RParen)) return false;
    } else if (fname == "IIF" || fname == "IF") {
      p.kind = KeyPart::Kind::DeletedChoice;
      // Only DELETED() is accepted as the condition, with no arguments, and both branches must be
      // text literals.
      if (peek().kind != Tok::Name || detail::significantName(peek().text) != "DELETED") return false;
      ++pos_;
      if (!accept(Tok::LParen) || !accept(Tok::RParen) || !accept(Tok::Comma)) return false;
      if (peek().kind != Tok::String) return false;
      p.text = t_[pos_++].text;
      if (!accept(Tok::Comma) || peek().kind != Tok::String) return false;
      p.otherText = t_[pos_++].text;
      if (!accept(Tok::RParen)) return false;
    } else {
      return false;
    }
    out.push_back(std::move(p));
    return true;
  }

  std::vector<Token> t_;
  size_t pos_ = 0;
};

}  // namespace

std::optional<std::vector<KeyPart>> keyParts(std::string_view text) {
  std::vector<Token> tokens;
  try {
    tokens = detail::tokenize(text);
  } catch (const CompileError&) {
    return std::nullopt;
  }
  std::vector<KeyPart> parts;
  if (!KeyShapeReader(std::move(tokens)).read(parts)) return std::nullopt;
  return parts;
}

}  // namespace host::expr
