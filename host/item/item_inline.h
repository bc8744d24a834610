// The inline part of items (item.h): making small values, copying, releasing and element
// access run on every variable read and every message of the library, so they are defined
// here, where the compiler can inline them, after the containers they touch.  Included at the end of gc.h,
// which item.h includes at its end: whichever of the two a file includes first, the classes
// are complete before these definitions.
#pragma once

#include <string>

namespace host {

// Text is shared between copies of an item and never changed in place.
struct StringData {
  uint32_t refs;
  std::string bytes;
};

inline Item::Item(const Item& other) noexcept
    : type_(other.type_), isDouble_(other.isDouble_), width_(other.width_),
      decimals_(other.decimals_), i_(other.i_) {
  retain();
}

inline Item::Item(Item&& other) noexcept
    : type_(other.type_), isDouble_(other.isDouble_), width_(other.width_),
      decimals_(other.decimals_), i_(other.i_) {
  other.type_ = Type::Nil;
  other.i_ = 0;
}

inline Item& Item::operator=(const Item& other) noexcept {
  if (this != &other) {
    other.retain();
    release();
    type_ = other.type_;
    isDouble_ = other.isDouble_;
    width_ = other.width_;
    decimals_ = other.decimals_;
    i_ = other.i_;
  }
  return *this;
}

inline Item& Item::operator=(Item&& other) noexcept {
  if (this != &other) {
    release();
    type_ = other.type_;
    isDouble_ = other.isDouble_;
    width_ = other.width_;
    decimals_ = other.decimals_;
    i_ = other.i_;
    other.type_ = Type::Nil;
    other.i_ = 0;
  }
  return *this;
}

inline Item::~Item() { release(); }

inline void Item::retain() const noexcept {
  switch (type_) {
    case Type::Character: ++s_->refs; break;
    case Type::Array: ++a_->refs; break;
    case Type::Block: ++b_->refs; break;
    default: break;
  }
}

inline void Item::release() noexcept {
  switch (type_) {
    case Type::Character:
      if (--s_->refs == 0) delete s_;
      break;
    case Type::Array:
      if (--a_->refs == 0) delete a_;
      break;
    case Type::Block:
      if (--b_->refs == 0) delete b_;
      break;
    default: break;
  }
  type_ = Type::Nil;
  i_ = 0;
}

inline Item Item::integer(int64_t value, int width) {
  Item it;
  it.type_ = Type::Numeric;
  it.i_ = value;
  it.width_ = static_cast<uint8_t>(width < 0 ? 0 : (width > 255 ? 255 : width));
  return it;
}

inline Item Item::logical(bool value) {
  Item it;
  it.type_ = Type::Logical;
  it.l_ = value;
  return it;
}

inline Item Item::date(int32_t julianDay) {
  Item it;
  it.type_ = Type::Date;
  it.date_ = julianDay < 0 ? 0 : julianDay;
  return it;
}

inline bool Item::isObject() const { return type_ == Type::Array && a_->classHandle != 0; }

inline std::string_view Item::str() const {
  return type_ == Type::Character ? std::string_view(s_->bytes) : std::string_view("", 0);
}

inline bool Item::asLogical() const { return type_ == Type::Logical && l_; }

inline Item Item::get(size_t i) const {
  if (type_ != Type::Array || i == 0 || i > a_->elements.size()) return Item();
  return a_->elements[i - 1];
}

inline Item* Item::at(size_t i) const {
  if (type_ != Type::Array || i == 0 || i > a_->elements.size()) return nullptr;
  return &a_->elements[i - 1];
}

inline void Item::put(size_t i, Item v) const {
  if (type_ != Type::Array || i == 0 || i > a_->elements.size()) return;
  a_->elements[i - 1] = std::move(v);
}

inline uint16_t Item::classHandle() const { return type_ == Type::Array ? a_->classHandle : 0; }

}  // namespace host
