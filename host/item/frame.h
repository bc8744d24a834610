// The call frame of a native: what the host hands a native function when it is called by name
// or bound to a message, and how the native answers.  Parameters are numbered from 1; parameter
// 0 is the receiver of a bound method.  The frame does not own the caller's argument storage: a
// parameter passed by reference is the caller's own Item, and store() writes through to it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "host/item/item.h"

namespace host {

class Frame {
 public:
  // REQUIRES: `args` stays valid for the call; bit (n-1) of byRefMask marks parameter n as
  // passed by reference.  `receiver` may be null for a plain function call.
  Frame(Item* receiver, Args args, uint32_t byRefMask = 0)
      : receiver_(receiver), args_(args), byRef_(byRefMask) {}
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  int count() const { return static_cast<int>(args_.size()); }
  // The host kind code of parameter n (32 added when passed by reference); 0 when absent.
  int kind(int n) const {
    const Item* it = slot(n);
    if (!it) return kKindNil;
    return it->kindCode() + (byRef(n) ? kKindByRef : 0);
  }
  bool byRef(int n) const { return n >= 1 && n <= 32 && n <= count() && (byRef_ >> (n - 1)) & 1; }

  // Parameter n as an item; NIL when absent.  n = 0 is the receiver.
  const Item& item(int n) const {
    const Item* it = slot(n);
    return it ? *it : nilItem();
  }
  Item& receiver() { return receiver_ ? *receiver_ : nilSlot(); }

  // Typed views (missing or other kind: empty text, 0, false).
  std::string_view text(int n) const { return item(n).str(); }
  int32_t i32(int n) const { return item(n).asInt(); }
  int16_t i16(int n) const { return static_cast<int16_t>(item(n).asInt()); }
  double dbl(int n) const { return item(n).asDouble(); }
  bool logical(int n) const { return item(n).asLogical(); }

  // Stores v into parameter n when it was passed by reference; otherwise does nothing.
  void store(int n, Item v) {
    if (byRef(n)) args_[n - 1] = std::move(v);
  }

  // The return value: last set wins, NIL by default.
  void ret(Item v) { result_ = std::move(v); }
  void retLogical(bool v) { result_ = Item::logical(v); }
  void retInt(int64_t v) { result_ = Item::integer(v); }
  void retText(std::string_view v) { result_ = Item::text(v); }
  Item& result() { return result_; }
  Item takeResult() { return std::move(result_); }

 private:
  const Item* slot(int n) const {
    if (n == 0) return receiver_;
    if (n < 1 || n > count()) return nullptr;
    return &args_[n - 1];
  }
  static const Item& nilItem() {
    static const Item nil;
    return nil;
  }
  static Item& nilSlot() {
    static Item nil;
    nil = Item();
    return nil;
  }

  Item* receiver_;
  Args args_;
  uint32_t byRef_;  // bit n-1 set: parameter n is passed by reference
  Item result_;
};

using NativeFn = void (*)(Frame&);

}  // namespace host
