/*
 * Out-of-line parts of Item: factories for text, double-held numbers, arrays and blocks, plus kind
 * codes, numeric conversions, display width and array and block operations. Each new array or
 * block starts with one reference and then gives the cycle collector a chance to run, so creating
 * containers is what drives collection. Conversions clamp rather than overflow, and most
 * operations on the wrong kind quietly return a neutral value or do nothing.
 */
#include "host/item/item.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "host/item/gc.h"

namespace host {

Item Item::text(std::string_view bytes) {
  Item it;
  it.type_ = Type::Character;
  it.s_ = new StringData{1, std::string(bytes)};
  return it;
}

Item Item::number(double value, int width, int decimals) {
  Item it;
  it.type_ = Type::Numeric;
  it.isDouble_ = true;
  it.d_ = value;
  // Clamped into 0..255 to fit the byte field: 300 becomes 255, and -3 becomes 0, the default
  // width.
  it.width_ = static_cast<uint8_t>(width < 0 ? 0 : (width > 255 ? 255 : width));
  it.decimals_ = static_cast<uint8_t>(decimals < 0 ? 0 : (decimals > 255 ? 255 : decimals));
  return it;
}

Item Item::array(size_t n) {
  Item it;
  it.type_ = Type::Array;
  it.a_ = new ArrayData(n);
  // The count must be 1 before maybeCollect(): a collection then sees the array as held from
  // outside, where a count of 0 would mark it as garbage and free it.
  it.a_->refs = 1;
  Collector::maybeCollect();
  return it;
}

Item Item::arrayOf(std::initializer_list<Item> elements) {
  // The elements are stored after array(0), so any collection it triggers runs before they are
  // added.
  Item it = array(0);
  it.a_->elements.assign(elements.begin(), elements.end());
  return it;
}

Item Item::block(BlockFn fn, std::vector<Item> captured, std::string_view source) {
  Item it;
  it.type_ = Type::Block;
  it.b_ = new BlockData(std::move(fn), std::move(captured), std::string(source));
  it.b_->refs = 1;
  Collector::maybeCollect();
  return it;
}

int Item::kindCode() const {
  switch (type_) {
    case Type::Nil: return kKindNil;
    case Type::Character: return kKindCharacter;
    case Type::Numeric: return isDouble_ ? kKindFloatNumeric : kKindNumeric;
    case Type::Logical: return kKindLogical;
    case Type::Date: return kKindDate;
    case Type::Array: return kKindArray;
    case Type::Block: return kKindBlock;
  }
  return kKindNil;
}

char Item::valType() const {
  switch (type_) {
    case Type::Nil: return 'U';
    case Type::Character: return 'C';
    case Type::Numeric: return 'N';
    case Type::Logical: return 'L';
    case Type::Date: return 'D';
    case Type::Array: return a_->classHandle ? 'O' : 'A';
    case Type::Block: return 'B';
  }
  return 'U';
}


int64_t Item::asInt64() const {
  switch (type_) {
    case Type::Numeric:
      if (!isDouble_) return i_;
      // A non-finite double gives 0, and magnitudes past about 9.2e18 saturate, because casting an
      // out-of-range double to int64_t is undefined.
      if (!std::isfinite(d_)) return 0;
      if (d_ >= 9.2e18) return std::numeric_limits<int64_t>::max();
      if (d_ <= -9.2e18) return std::numeric_limits<int64_t>::min();
      return static_cast<int64_t>(d_);
    case Type::Date: return date_;
    default: return 0;
  }
}

int32_t Item::asInt() const {
  int64_t v = asInt64();
  // Saturates at the int32 range: 3e9 gives 2147483647.
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

double Item::asDouble() const {
  switch (type_) {
    case Type::Numeric: return isDouble_ ? d_ : static_cast<double>(i_);
    case Type::Date: return date_;
    default: return 0.0;
  }
}


int32_t Item::asDate() const { return type_ == Type::Date ? date_ : 0; }

int Item::width() const {
  if (type_ != Type::Numeric) return 0;
  if (width_ != 0) return width_;
  // Default width: 10 integer columns, widened when the integer part needs more.
  double v = std::fabs(asDouble());
  // Example: -12345678901.5 with 2 decimals has 11 integer digits, plus 1 for the sign makes 12,
  // which beats 10, so the width is 12 + 1 + 2 = 15.
  int digits = 1;
  while (v >= 10.0 && digits < 40) {
    v /= 10.0;
    ++digits;
  }
  if (asDouble() < 0) ++digits;
  int intWidth = digits > kDefaultNumericWidth ? digits : kDefaultNumericWidth;
  return decimals_ ? intWidth + 1 + decimals_ : intWidth;
}

void Item::setWidth(int width, int decimals) {
  if (type_ != Type::Numeric) return;
  if (decimals < 0) decimals = 0;
  if (decimals > 0 && !isDouble_) {
    // i_ and d_ share the union, so the double is computed from i_ before the flag switches the
    // reading.
    d_ = static_cast<double>(i_);
    isDouble_ = true;
  }
  width_ = static_cast<uint8_t>(width < 0 ? 0 : (width > 255 ? 255 : width));
  decimals_ = static_cast<uint8_t>(decimals > 255 ? 255 : decimals);
}

size_t Item::length() const {
  switch (type_) {
    case Type::Character: return s_->bytes.size();
    case Type::Array: return a_->elements.size();
    default: return 0;
  }
}


void Item::append(Item v) const {
  if (type_ != Type::Array) return;
  a_->elements.push_back(std::move(v));
}

void Item::resize(size_t n) const {
  if (type_ != Type::Array) return;
  a_->elements.resize(n);
}


Item Item::eval(Args args) const {
  if (type_ != Type::Block) return Item();
  // The local copy holds a reference so the BlockData outlives fn even if the call drops every
  // other Item pointing at it.
  Item keep(*this);  // the block may drop the last other reference to itself
  return keep.b_->fn(args);
}

bool Item::sameRef(const Item& other) const {
  if (type_ != other.type_) return false;
  // Only arrays and blocks compare by pointer; two shared texts are never reported as the same
  // reference.
  if (type_ == Type::Array) return a_ == other.a_;
  if (type_ == Type::Block) return b_ == other.b_;
  return false;
}

}  // namespace host
