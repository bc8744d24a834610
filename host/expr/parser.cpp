/*
 * Compiles expression text into a node tree by recursive descent over the token list made in the
 * constructor. Each precedence level calls the next tighter one: .OR., .AND., .NOT., relations and
 * $, + and -, *, / and %, **, unary signs, subscripts, then operands. A name resolves as a call,
 * an aliased field, a parameter of an enclosing block literal (held in locals_ while its body is
 * parsed), or else a field of the bound work area. Nest caps recursion, and checked() caps each
 * new node's depth.
 */
#include "host/expr/parser.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "host/expr/builtins.h"
#include "host/expr/lexer.h"
#include "host/expr/registry.h"

namespace host::expr::detail {

namespace {

// Field names are cut to ten characters before lookup, so "CUSTOMERNAME" and "CUSTOMERNA" name one
// field; alias names are not cut.
constexpr size_t kSignificantFieldChars = 10;  // field names count on their first ten characters

class Parser {
 public:
  // Tokenizing here means lexer errors surface from the constructor, before any parsing.
  Parser(std::string_view text, const CompileOptions& options)
      : text_(text), tokens_(tokenize(text)), area_(options.area) {}

  NodePtr parseAll() {
    if (peek().kind == Tok::End) syntaxAt(peek(), "empty expression");
    NodePtr n = expression();
    if (peek().kind != Tok::End) unexpected();
    return n;
  }

 private:
  // ---- tokens -------------------------------------------------------------------------
  const Token& peek(size_t ahead = 0) const {
    return tokens_[std::min(pos_ + ahead, tokens_.size() - 1)];
  }
  const Token& take() {
    const Token& t = peek();
    // take() never moves past End, and peek() clamps to it. The reference returned stays valid
    // because tokens_ is not changed after construction.
    if (pos_ < tokens_.size() - 1) ++pos_;
    return t;
  }
  bool accept(Tok kind) {
    if (peek().kind != kind) return false;
    take();
    return true;
  }
  void expect(Tok kind) {
    if (!accept(kind))
      syntaxAt(peek(), std::string("expected ") + std::string(spell(kind)) + ", found " +
                           std::string(spell(peek().kind)));
  }
  [[noreturn]] void syntaxAt(const Token& t, const std::string& message) const {
    throw CompileError(CompileError::Kind::Syntax, t.offset, message);
  }
  [[noreturn]] void unexpected() const {
    syntaxAt(peek(), "unexpected " + std::string(spell(peek().kind)));
  }

  // ---- nesting limits -----------------------------------------------------------------
  class Nest {
   public:
    explicit Nest(Parser& p) : p_(p) {
      // Counts recursion, not tree depth. expression, .NOT., unary signs and block literals each
      // open one, so deeply nested parentheses fail here before the stack runs out.
      if (++p_.nesting_ > kMaxDepth) p_.syntaxAt(p_.peek(), "expression nested too deeply");
    }
    ~Nest() { --p_.nesting_; }
    Nest(const Nest&) = delete;
    Nest& operator=(const Nest&) = delete;

   private:
    Parser& p_;
  };

  NodePtr checked(NodePtr n) {
    // Depth comes from the node constructors. Long chains like 1+1+1+... grow the tree without
    // recursing, so they are caught here instead of by Nest.
    if (n->depth() > kMaxDepth) syntaxAt(peek(), "expression too complex");
    return n;
  }

  // ---- precedence levels, lowest first --------------------------------------------------
  NodePtr expression() {
    Nest nest(*this);
    // Operators of one level build left-deep trees: a .OR. b .OR. c is (a .OR. b) .OR. c.
    NodePtr left = andExpr();
    while (accept(Tok::Or)) left = checked(makeOr(std::move(left), andExpr()));
    return left;
  }

  NodePtr andExpr() {
    NodePtr left = notExpr();
    while (accept(Tok::And)) left = checked(makeAnd(std::move(left), notExpr()));
    return left;
  }

  NodePtr notExpr() {
    if (accept(Tok::Not)) {
      Nest nest(*this);
      return checked(makeUnary(true, notExpr()));
    }
    return relation();
  }

  static bool relationOp(Tok t, BinOp& op) {
    switch (t) {
      case Tok::Equal: op = BinOp::Equal; return true;
      case Tok::ExactEqual: op = BinOp::ExactEqual; return true;
      case Tok::NotEqual: op = BinOp::NotEqual; return true;
      case Tok::Less: op = BinOp::Less; return true;
      case Tok::LessEqual: op = BinOp::LessEqual; return true;
      case Tok::Greater: op = BinOp::Greater; return true;
      case Tok::GreaterEqual: op = BinOp::GreaterEqual; return true;
      case Tok::Dollar: op = BinOp::Contains; return true;
      default: return false;
    }
  }

  NodePtr relation() {
    NodePtr left = sum();
    BinOp op;
    // All relations share one level and associate left, so a < b = c compares (a < b) with c; $ is
    // one of them.
    while (relationOp(peek().kind, op)) {
      take();
      left = checked(makeBinary(op, std::move(left), sum()));
    }
    return left;
  }

  NodePtr sum() {
    NodePtr left = product();
    for (;;) {
      if (accept(Tok::Plus)) left = checked(makeBinary(BinOp::Plus, std::move(left), product()));
      else if (accept(Tok::Minus)) left = checked(makeBinary(BinOp::Minus, std::move(left), product()));
      else return left;
    }
  }

  NodePtr product() {
    NodePtr left = power();
    for (;;) {
      BinOp op;
      if (accept(Tok::Star)) op = BinOp::Multiply;
      else if (accept(Tok::Slash)) op = BinOp::Divide;
      else if (accept(Tok::Percent)) op = BinOp::Modulus;
      else return left;
      left = checked(makeBinary(op, std::move(left), power()));
    }
  }

  NodePtr power() {
    // ** associates left too: 2**3**2 is (2**3)**2, which is 64.
    NodePtr left = unary();
    while (accept(Tok::Power)) left = checked(makeBinary(BinOp::Power, std::move(left), unary()));
    return left;
  }

  // Unary signs bind tighter than **: -2**2 is 4.
  NodePtr unary() {
    if (accept(Tok::Minus)) {
      Nest nest(*this);
      return checked(makeUnary(false, unary()));
    }
    if (accept(Tok::Plus)) {
      Nest nest(*this);
      return unary();
    }
    if (accept(Tok::Not)) {  // .NOT. as an operand: x == !y
      Nest nest(*this);
      return checked(makeUnary(true, unary()));
    }
    return postfix();
  }

  NodePtr postfix() {
    NodePtr n = primary();
    while (accept(Tok::LBracket)) {
      do {
        // Several indexes in one pair of brackets chain: a[1, 2] is a[1][2].
        n = checked(makeSubscript(std::move(n), expression()));
      } while (accept(Tok::Comma));
      expect(Tok::RBracket);
    }
    return n;
  }

  // ---- operands -------------------------------------------------------------------------
  NodePtr primary() {
    const Token& t = peek();
    switch (t.kind) {
      case Tok::Number: return number(take());
      case Tok::String: return makeConstant(Item::text(take().text));
      case Tok::True: take(); return makeConstant(Item::logical(true));
      case Tok::False: take(); return makeConstant(Item::logical(false));
      case Tok::Nil: take(); return makeConstant(Item());
      case Tok::LParen: return parenthesised();
      case Tok::LBrace: return braces();
      case Tok::Name: return name();
      default: unexpected();
    }
  }

  NodePtr number(const Token& t) {
    const std::string& s = t.text;
    size_t point = s.find('.');
    // The lexer gives no signs, so v is never negative. Example: "1.50" gives 2 display decimals,
    // "1." gives 0 but is double-held, "7" is an integer, and "3000000000" is double-held with 0
    // decimals.
    double v = std::strtod(s.c_str(), nullptr);
    if (point != std::string::npos)
      return makeConstant(Item::number(v, 0, static_cast<int>(s.size() - point - 1)));
    if (v <= std::numeric_limits<int32_t>::max()) return makeConstant(Item::integer(static_cast<int64_t>(v)));
    return makeConstant(Item::number(v, 0, 0));
  }

  // ( expr [, expr ...] ): each evaluated, the last one's value.
  NodePtr parenthesised() {
    expect(Tok::LParen);
    NodeList items;
    do {
      items.push_back(expression());
    } while (accept(Tok::Comma));
    expect(Tok::RParen);
    // A single parenthesised expression adds no node. "()" fails inside expression() as an
    // unexpected ')'.
    if (items.size() == 1) return std::move(items.front());
    return checked(makeSequence(std::move(items)));
  }

  // {|params| body} or an array literal {a, b}.
  NodePtr braces() {
    size_t start = peek().offset;
    expect(Tok::LBrace);
    if (peek().kind == Tok::Bar) return blockLiteral(start);
    NodeList elements;
    // "{}" is an empty array, and argumentList lets {1, , 2} hold NIL in the middle.
    if (!accept(Tok::RBrace)) {
      elements = argumentList(Tok::RBrace);
      expect(Tok::RBrace);
    }
    return checked(makeArray(std::move(elements)));
  }

  NodePtr blockLiteral(size_t start) {
    Nest nest(*this);
    expect(Tok::Bar);
    std::vector<std::string> params;
    if (peek().kind != Tok::Bar) {
      do {
        const Token& p = peek();
        if (p.kind != Tok::Name) syntaxAt(p, "expected a parameter name");
        if (std::find(params.begin(), params.end(), p.text) != params.end())
          syntaxAt(p, "parameter " + p.text + " declared twice");
        params.push_back(take().text);
      } while (accept(Tok::Comma));
    }
    expect(Tok::Bar);
    // outer counts the parameters already in scope, which become the first slots. Example: in {|x|
    // {|y| x + y}} the outer block has outer 0 and x in slot 0; the inner block has outer 1, so x
    // is slot 0 and y is slot 1.
    int outer = static_cast<int>(locals_.size());
    locals_.insert(locals_.end(), params.begin(), params.end());
    NodeList body;
    if (peek().kind != Tok::RBrace) {
      do {
        body.push_back(expression());
      } while (accept(Tok::Comma));
    }
    size_t end = peek().offset;
    expect(Tok::RBrace);
    // Drops this literal's parameters so text after its "}" cannot see them. The source below runs
    // from "{" through "}" inclusive.
    locals_.resize(static_cast<size_t>(outer));
    std::string source(text_.substr(start, end + 1 - start));
    return checked(makeBlockLiteral(outer, static_cast<int>(params.size()), std::move(body),
                                    std::move(source)));
  }

  // Arguments up to `close` (not consumed); an empty position is NIL: F(a, , c).
  NodeList argumentList(Tok close) {
    NodeList args;
    if (peek().kind == close) return args;
    for (;;) {
      // Example: F(a, , c) gives three arguments with NIL in the middle, F(a,) gives two, and F()
      // gives none.
      if (peek().kind == Tok::Comma || peek().kind == close) args.push_back(makeConstant(Item()));
      else args.push_back(expression());
      if (!accept(Tok::Comma)) return args;
    }
  }

  NodePtr name() {
    const Token& t = take();
    if (peek().kind == Tok::LParen) return call(t);
    if (accept(Tok::Arrow)) {
      const Token& field = peek();
      if (field.kind == Tok::LParen) syntaxAt(field, "an alias with an expression is not supported");
      if (field.kind != Tok::Name) syntaxAt(field, "expected a field name after '->'");
      take();
      return makeAliasField(t.text, field.text.substr(0, kSignificantFieldChars), area_);
    }
    // Searched from the innermost parameters outward, so an inner parameter hides an outer one of
    // the same name.
    for (size_t i = locals_.size(); i-- > 0;)
      if (locals_[i] == t.text) return makeLocal(static_cast<int>(i));
    return makeField(t.text.substr(0, kSignificantFieldChars), area_);
  }

  NodePtr call(const Token& nameToken) {
    std::string fname = significantName(nameToken.text);
    expect(Tok::LParen);
    NodeList args = argumentList(Tok::RParen);
    expect(Tok::RParen);
    // IIF and IF become lazy nodes that evaluate one branch. As calls, both branches would run,
    // since a call node evaluates every argument first.
    if (fname == "IIF" || fname == "IF") {
      if (args.size() != 3) arity(nameToken, fname, 3, 3, args.size());
      return checked(makeIif(std::move(args[0]), std::move(args[1]), std::move(args[2])));
    }
    if (fname == "DELETED" || fname == "RECNO") {
      if (!args.empty()) arity(nameToken, fname, 0, 0, args.size());
      return fname == "DELETED" ? makeDeleted(area_) : makeRecno(area_);
    }
    if (const Builtin* b = findBuiltin(fname)) {
      int n = static_cast<int>(args.size());
      // A negative maxArgs means no upper limit.
      if (n < b->minArgs || (b->maxArgs >= 0 && n > b->maxArgs))
        arity(nameToken, fname, b->minArgs, b->maxArgs, args.size());
      return checked(makeBuiltinCall(b->fn, std::move(args)));
    }
    if (auto fn = findRegistered(fname)) return checked(makeFunctionCall(std::move(fn), std::move(args)));
    throw CompileError(CompileError::Kind::Undefined, nameToken.offset,
                       "undefined function " + nameToken.text);
  }

  [[noreturn]] void arity(const Token& t, const std::string& fname, int lo, int hi, size_t given) {
    // Example: lo 1 and hi 3 read "1 to 3 arguments", hi -1 with lo 2 reads "at least 2
    // arguments", and lo 1 with hi 1 reads "1 argument".
    std::string want = hi < 0   ? "at least " + std::to_string(lo)
                       : lo == hi ? std::to_string(lo)
                                  : std::to_string(lo) + " to " + std::to_string(hi);
    syntaxAt(t, fname + "() takes " + want + " argument" + (hi == 1 && lo == 1 ? "" : "s") +
                    ", " + std::to_string(given) + " given");
  }

  // Must outlive the parser, because block literals copy their source from it.
  std::string_view text_;
  std::vector<Token> tokens_;
  size_t pos_ = 0;
  int area_;                         // work area bound by the options, 0 = current
  std::vector<std::string> locals_;  // parameters of the enclosing block literals, outermost first
  int nesting_ = 0;                  // parser recursion depth
};

}  // namespace

NodePtr parse(std::string_view text, const CompileOptions& options) {
  return Parser(text, options).parseAll();
}

}  // namespace host::expr::detail
