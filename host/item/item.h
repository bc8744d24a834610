// The host's values.  An Item is NIL, character (a byte string, CP437, not UTF-8), numeric (a
// 32-bit integer or a double, each with the display width and decimals that STR() uses),
// logical, date (a Julian day number, 0 for the empty date), array, object (an array whose
// elements are the instance variables of a class-kit class) or code block.
//
// Arrays, objects and blocks have reference semantics and are shared between items; they are
// reference counted, and the cycle collector of gc.h frees groups that only refer to each other.
// This file owns the value representation only: number formatting lives in numtext.h, classes
// and message sends in host/classkit, natives and their call frames in native_frame.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// Kind codes as the natives see them (the host's parameter-info values).
enum KindCode : int {
  kKindNil = 0,
  kKindCharacter = 1,
  kKindNumeric = 2,
  kKindLogical = 4,
  kKindDate = 8,
  kKindArray = 512,       // arrays and objects alike
  kKindBlock = 1024,
  kKindFloatNumeric = 2050,  // a numeric item held as a double
  kKindByRef = 32,        // added for a parameter passed by reference
};

// Display width of a number that was given none (STR() without width).
inline constexpr int kDefaultNumericWidth = 10;

class Item;
class ArrayData;
class BlockData;
struct StringData;

using Args = std::span<Item>;  // arguments of a block evaluation or a message send; callee may modify
using BlockFn = std::function<Item(Args)>;

class Item {
 public:
  enum class Type : uint8_t { Nil, Character, Numeric, Logical, Date, Array, Block };

  Item() noexcept : type_(Type::Nil), isDouble_(false), width_(0), decimals_(0), i_(0) {}
  Item(const Item& other) noexcept;
  Item(Item&& other) noexcept;
  Item& operator=(const Item& other) noexcept;
  Item& operator=(Item&& other) noexcept;
  ~Item();

  // ---- construction ---------------------------------------------------------------------
  static Item text(std::string_view bytes);
  static Item text(const char* bytes) { return text(std::string_view(bytes)); }
  // An integer-held number.  Width 0 means the default: 10 columns, widened for more digits.
  static Item integer(int64_t value, int width = 0);
  // A double-held number with the given display width (0 = default) and decimals.
  static Item number(double value, int width = 0, int decimals = 0);
  static Item logical(bool value);
  static Item date(int32_t julianDay);  // 0 = the empty date
  // A new array of n NIL elements.
  static Item array(size_t n = 0);
  static Item arrayOf(std::initializer_list<Item> elements);
  // A new code block.  `captured` are items the block keeps alive (its detached locals); the
  // cycle collector looks through them, so a block may hold the array that holds it.
  static Item block(BlockFn fn, std::vector<Item> captured = {}, std::string_view source = {});

  // ---- inspection -----------------------------------------------------------------------
  Type type() const { return type_; }
  // The kind code of the host (0, 1, 2, 2050, 4, 8, 512, 1024).
  int kindCode() const;
  // The host's VALTYPE letter: U C N L D A O B.
  char valType() const;

  bool isNil() const { return type_ == Type::Nil; }
  bool isText() const { return type_ == Type::Character; }
  bool isNumeric() const { return type_ == Type::Numeric; }
  bool isLogical() const { return type_ == Type::Logical; }
  bool isDate() const { return type_ == Type::Date; }
  bool isArray() const { return type_ == Type::Array; }  // plain arrays and objects
  bool isObject() const;                                  // an array that belongs to a class
  bool isBlock() const { return type_ == Type::Block; }
  bool isDouble() const { return type_ == Type::Numeric && isDouble_; }

  // ---- values (other kinds give the neutral value: empty text, 0, false) ------------------
  std::string_view str() const;  // valid while this item (or another sharing the text) lives
  std::string textCopy() const { return std::string(str()); }
  int32_t asInt() const;   // numbers truncated toward zero; a date gives its day number
  int64_t asInt64() const;
  double asDouble() const;  // a date gives its day number
  bool asLogical() const;
  int32_t asDate() const;  // day number; 0 for the empty date or another kind

  // Display width and decimals of a number (width resolved: never 0 for a number).
  int width() const;
  int decimals() const { return type_ == Type::Numeric ? decimals_ : 0; }
  int rawWidth() const { return width_; }  // 0 = default width
  // Sets width and decimals of a number; an integer-held number given decimals becomes a double.
  void setWidth(int width, int decimals);

  // ---- arrays, objects and blocks -------------------------------------------------------
  // Bytes of a text, elements of an array, else 0.
  size_t length() const;
  // Element i (from 1) of an array; NIL outside the length or for another kind.
  Item get(size_t i) const;
  // Element i (from 1) by reference, or nullptr outside the length.
  Item* at(size_t i) const;
  // Stores a copy of v into element i (from 1); ignored beyond the length or for another kind.
  void put(size_t i, Item v) const;
  void append(Item v) const;  // adds an element at the end of an array
  void resize(size_t n) const;
  ArrayData* arrayData() const { return type_ == Type::Array ? a_ : nullptr; }
  BlockData* blockData() const { return type_ == Type::Block ? b_ : nullptr; }
  // Class handle of an object, 0 for a plain array or another kind.
  uint16_t classHandle() const;

  // Evaluates a code block with the arguments; NIL for another kind.
  Item eval(Args args = {}) const;
  template <class... A>
  Item evalWith(A&&... a) const {
    Item argv[] = {Item(), std::forward<A>(a)...};
    return eval(Args(argv + 1, sizeof...(A)));
  }

  // True when both items share one array or block (identity, not equality).
  bool sameRef(const Item& other) const;

 private:
  void release() noexcept;
  void retain() const noexcept;

  Type type_;
  bool isDouble_;     // numeric held as a double
  uint8_t width_;     // display width of a number, 0 = default
  uint8_t decimals_;  // display decimals of a number
  union {
    int64_t i_;       // integer-held number
    double d_;        // double-held number
    bool l_;          // logical
    int32_t date_;    // Julian day number
    StringData* s_;   // character
    ArrayData* a_;    // array or object
    BlockData* b_;    // code block
  };
};

// Convenience constructors that read well at call sites.
inline Item nil() { return Item(); }

}  // namespace host

// The containers and, after them, the inline copying, releasing and element access of items.
#include "host/item/gc.h"
