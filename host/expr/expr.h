// The expression compiler: xBase expression text (index keys, FOR conditions, filters, TYPE())
// compiled once into a tree that a code block evaluates without parsing again.  It owns the
// grammar, the operators with the host's type rules, a fixed set of side-effect-free functions
// and the registry of functions added at run time.  It does not own work areas: field values,
// DELETED() and RECNO() come through the DataEnvironment that the database driver installs.
//
// Nothing an expression can call reaches files, processes or the network; only functions
// registered here (by C++ code, never by expression text) extend the set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/item/frame.h"
#include "host/item/item.h"

namespace host::expr {

// ---- the work areas as expressions see them ----------------------------------------------

// Implemented by the database driver and installed with setDataEnvironment().  Areas are
// numbered from 1; area 0 never exists.  The compiler caches what fieldIndex() and areaOf()
// answer and trusts the cache while layoutVersion() stays the same.
class DataEnvironment {
 public:
  virtual ~DataEnvironment() = default;

  // The selected work area (0 when none).
  virtual int currentArea() = 0;
  // The area open under that alias (any case, trimmed), 0 when there is none.
  virtual int areaOf(std::string_view alias) = 0;
  // Field number (from 1) of the field called `name` (any case) in the table open in `area`;
  // 0 when the area has no table or no such field.
  virtual int fieldIndex(int area, std::string_view name) = 0;
  // Value of field `field` (from 1) of the current record of `area`.
  // REQUIRES: fieldIndex() answered `field` for this area at the current layoutVersion().
  virtual Item fieldGet(int area, int field) = 0;
  // DELETED() and RECNO() of `area`; false and 0 for an area without a table.
  virtual bool deleted(int area) = 0;
  virtual int32_t recno(int area) = 0;
  // A number that changes whenever a table is opened or closed in any area or an alias is
  // given or taken away: the compiler re-resolves cached names when it changes.
  virtual uint64_t layoutVersion() = 0;
};

// Installs the environment used by every compiled expression from now on (nullptr: none; then
// no field resolves, DELETED() is false and RECNO() 0).  The pointer must stay valid until it
// is replaced.  Returns the previous one.
DataEnvironment* setDataEnvironment(DataEnvironment* env);
DataEnvironment* dataEnvironment();

// ---- compiling ---------------------------------------------------------------------------

// Thrown by compile() and friends for text that cannot be compiled.
class CompileError : public std::runtime_error {
 public:
  enum class Kind {
    Syntax,     // not an expression, or a built-in given too few or too many arguments
                // (TYPE() answers "UE")
    Undefined,  // a call of a function that does not exist (TYPE() answers "U")
  };
  CompileError(Kind kind, size_t offset, const std::string& message)
      : std::runtime_error(message), kind_(kind), offset_(offset) {}
  Kind kind() const { return kind_; }
  // Byte offset in the text where the problem was found (the text's length for "unexpected end").
  size_t offset() const { return offset_; }

 private:
  Kind kind_;
  size_t offset_;
};

struct CompileOptions {
  // The work area that unqualified field names, DELETED() and RECNO() refer to.  0 (the
  // host's rule for macro text): the area selected when the block is evaluated; names are
  // looked up once for the area selected at compile time and again only when another area is
  // selected or the layout changes.  An index key or FOR condition is compiled for its area.
  int area = 0;
};

// A compiled expression: the block, the text it came from and the options it was built with.
// Copies share the compiled tree.
class CompiledExpr {
 public:
  CompiledExpr() = default;
  // The code block that evaluates the expression (no parameters; arguments are ignored).
  const Item& block() const { return block_; }
  const std::string& text() const { return text_; }
  int area() const { return area_; }
  // Evaluates the expression.  Run-time errors go through host::error::raise (see below).
  Item eval() const { return block_.eval(); }
  bool valid() const { return block_.isBlock(); }

 private:
  friend CompiledExpr compileExpr(std::string_view, const CompileOptions&);
  Item block_;
  std::string text_;
  int area_ = 0;
};

// Compiles the text.  Throws CompileError on a syntax error or an unknown function.  Field
// names never fail to compile: a name that is not a field when evaluated raises "Variable does
// not exist" then (an unknown alias: "Alias does not exist").
CompiledExpr compileExpr(std::string_view text, const CompileOptions& options = {});
// The block of compileExpr(text, options); the block's source text is `text`.
Item compile(std::string_view text, const CompileOptions& options = {});
// The host's macro operator: compiles and evaluates the text once.  macro("{|| X > 1}")
// answers that block.  Throws CompileError like compile().
Item macro(std::string_view text, const CompileOptions& options = {});

// TYPE(): the VALTYPE letter of the value the text evaluates to (C N L D A O B, "U" for NIL),
// "U" when it names a function, field or alias that does not exist, "UE" when it does not
// compile (syntax) or evaluating it raises any other error.  The evaluation is protected: the
// application's error block is not called and nothing escapes (BREAK included).
std::string typeOf(std::string_view text);

// ---- what a key made of a value looks like -----------------------------------------------

// The key type, length and decimals of a value, as an index built on it stores them: text its
// length, a number its display width and decimals, a date 8, a logical 1.  Type 'U' and length
// 0 for anything else.
struct KeyShape {
  char type = 'U';
  int length = 0;
  int decimals = 0;
};
KeyShape keyShapeOf(const Item& value);

// ---- keys that can be computed from a record's bytes ----------------------------------------

// One part of a key expression of the common shapes: a field, UPPER(), STR() or DTOS() of a
// field, a text literal, or IIF(DELETED(), text, text), the parts joined by "+" (parentheses
// allowed).  The database driver computes such keys straight from a record's bytes instead of
// evaluating the expression; whether a part suits the field's type is the driver's to check.
struct KeyPart {
  enum class Kind {
    Field,          // the field's value (FIELD-> and _FIELD-> allowed)
    Upper,          // UPPER(field)
    Str,            // STR(field [, width [, decimals]]), width and decimals integer literals
    Dtos,           // DTOS(field)
    Text,           // a text literal
    DeletedChoice,  // IIF(DELETED(), text, otherText) or IF(...)
  };
  Kind kind = Kind::Field;
  std::string field;      // the field name, upper case, cut to its ten significant characters
  std::string text;       // Text; DeletedChoice: the value for a deleted record
  std::string otherText;  // DeletedChoice: the value for a record that is not deleted
  int width = -1;         // Str: the width given, -1 when none
  int decimals = -1;      // Str: the decimals given, -1 when none
  friend bool operator==(const KeyPart&, const KeyPart&) = default;
};
// The parts of `text`, or nullopt when it has any other shape or does not compile.
std::optional<std::vector<KeyPart>> keyParts(std::string_view text);

// ---- functions added at run time ---------------------------------------------------------

// A function callable from expressions: receives the evaluated arguments (a missing argument
// is NIL), answers the value.  It must not have side effects.  Errors go through
// host::error::raise.
using Function = std::function<Item(Args)>;

// Registers fn under `name` (any case, ten significant characters).  A built-in function
// cannot be replaced: answers false and changes nothing.  A second registration of a name
// replaces the first.  Expressions compiled earlier keep the function they were compiled with.
bool registerFunction(std::string_view name, Function fn);
// The same for a native: it is called with a frame over the evaluated arguments.
bool registerNativeFunction(std::string_view name, NativeFn fn);
// True when `name` is a built-in or registered function.
bool functionExists(std::string_view name);

// ---- the display conversions of the host's functions ---------------------------------------
// Shared with the screen, which shows values as these functions do.

// TRANSFORM(value, picture).
std::string transform(const Item& value, std::string_view picture);
// DTOC(): "MM/DD/YY", blanks for the empty date.
std::string dateToText(int32_t julian);
// CTOD(): the day number of "MM/DD/YY" or "MM/DD/YYYY" (two-digit years in the 1900s); 0 for
// blanks or anything that is not a valid date.
int32_t dateFromText(std::string_view text);

// ---- settings the operators read ----------------------------------------------------------

// SET EXACT: off (the default) makes "=", "!=" and the orderings of text compare only up to
// the length of the right operand; "==" is always exact.  Returns the previous setting.
bool setExact(bool on);
bool exact();
// SET DECIMALS: display decimals of "/", "**", EXP(), LOG() and SQRT() results (default 2).
int setDecimals(int decimals);
int decimals();

// ---- run-time errors ---------------------------------------------------------------------
// Errors are raised with subsystem "BASE" through host::error::raise; the error block's answer
// becomes the value of the failed operation (they can substitute).  Subcodes:
inline constexpr int kSubAliasMissing = 1002;    // ALIAS->FIELD with no such alias (kGenNoAlias)
inline constexpr int kSubVarMissing = 1003;      // a name that is no field (kGenNoVar)
inline constexpr int kSubConditional = 1066;     // IIF()/IF() condition not logical
inline constexpr int kSubExactEqual = 1070;      // ==
inline constexpr int kSubEqual = 1071;           // =
inline constexpr int kSubNotEqual = 1072;        // != <> #
inline constexpr int kSubLess = 1073;            // <
inline constexpr int kSubLessEqual = 1074;       // <=
inline constexpr int kSubGreater = 1075;         // >
inline constexpr int kSubGreaterEqual = 1076;    // >=
inline constexpr int kSubNot = 1077;             // .NOT. !
inline constexpr int kSubAnd = 1078;             // .AND.
inline constexpr int kSubOr = 1079;              // .OR.
inline constexpr int kSubNegate = 1080;          // unary -
inline constexpr int kSubPlus = 1081;            // +
inline constexpr int kSubMinus = 1082;           // -
inline constexpr int kSubMultiply = 1083;        // *
inline constexpr int kSubDivide = 1084;          // /
inline constexpr int kSubModulus = 1085;         // %
inline constexpr int kSubPower = 1088;           // ** ^
inline constexpr int kSubSubscript = 1068;       // a[i] on something that is not an array
inline constexpr int kSubBound = 1132;           // a[i] outside the array (kGenBound)
inline constexpr int kSubContains = 1109;        // $
inline constexpr int kSubZeroDivide = 1340;      // / by zero (kGenZeroDiv)
inline constexpr int kSubZeroModulus = 1341;     // % by zero (kGenZeroDiv)
inline constexpr int kSubNoBlock = 1004;         // EVAL() of something that is not a block (kGenNoMethod)
inline constexpr int kSubTooDeep = 1350;         // blocks nested too deeply by EVAL() (kGenComplexity)
// A built-in function given arguments of the wrong kind raises kGenArg with the subcode of
// its entry in the function table (builtins.cpp); text longer than kMaxStringLength built by
// +, -, SPACE(), REPLICATE(), PADx() or STRTRAN() raises kGenStrOverflow with this subcode.
inline constexpr int kSubStringOverflow = 1234;
// Longest text an expression may build (SPACE, REPLICATE, PAD, +).
inline constexpr size_t kMaxStringLength = 65535;

}  // namespace host::expr
