// The tokens of expression text.  The lexer owns spelling only (literals, names, operators and
// their offsets); what a name means is the parser's business.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace host::expr::detail {

enum class Tok {
  End,
  Number,   // text holds the literal as written
  String,   // text holds the bytes between the delimiters
  True,
  False,
  Nil,
  Name,     // text holds the name in upper case
  LParen, RParen, LBracket, RBracket, LBrace, RBrace, Comma, Bar, Arrow,
  Plus, Minus, Star, Slash, Percent, Power,       // Power: ** or ^
  Equal, ExactEqual, NotEqual, Less, LessEqual, Greater, GreaterEqual, Dollar,
  And, Or, Not,
};

struct Token {
  Tok kind = Tok::End;
  std::string text;
  size_t offset = 0;  // byte offset of the token in the expression text
};

// Splits text into tokens ending with Tok::End.  Throws CompileError (syntax) for a character
// that begins no token or an unterminated string.
std::vector<Token> tokenize(std::string_view text);

// Human-readable spelling of a token kind for error messages.
std::string_view spell(Tok kind);

}  // namespace host::expr::detail
