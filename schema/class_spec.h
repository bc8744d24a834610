// Declaring a schema class from tables: its instance variables in layouts.h order (checked at
// compile time), its messages as C++ functions, and the messages that other modules add to it
// before it is built (the write path adds the context's writes, restructuring the table's
// alter).  This file owns the declaring only; what the messages do is each class's.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/classkit/classkit.h"
#include "host/item/frame.h"

namespace tw::schema {

struct VarSpec {
  int position;  // layouts.h
  const char* name;
  host::classkit::Access access;
};

// True when the variables are listed at positions 1, 2, 3 ... in order.
template <size_t N>
constexpr bool positionsInOrder(const VarSpec (&vars)[N]) {
  for (size_t i = 0; i < N; ++i)
    if (vars[i].position != static_cast<int>(i) + 1) return false;
  return true;
}

struct MessageSpec {
  const char* name;
  host::NativeFn fn;
  host::classkit::Access access;
};

template <size_t N>
void declareVars(host::classkit::ClassBuilder& b, const VarSpec (&vars)[N]) {
  for (const VarSpec& v : vars) b.var(v.name, v.access);
}

template <size_t N>
void declareMessages(host::classkit::ClassBuilder& b, const MessageSpec (&messages)[N]) {
  for (const MessageSpec& m : messages) {
    host::NativeFn fn = m.fn;
    b.method(m.name, [fn](host::Frame& f) { fn(f); }, m.access);
  }
}

// Messages that modules outside a class's file register at static initialisation, added when
// the class is built.  Not copyable; keep one per class for the whole run.
class MessageExtensions {
 public:
  explicit MessageExtensions(std::string_view className) : className_(className) {}
  MessageExtensions(const MessageExtensions&) = delete;
  MessageExtensions& operator=(const MessageExtensions&) = delete;

  // REQUIRES: the class is not built yet; a later call throws std::logic_error.
  void add(std::string_view name, host::classkit::Method method, host::classkit::Access access) {
    if (built_)
      throw std::logic_error(className_ + ": message registered after the class was built: " +
                             std::string(name));
    messages_.push_back({std::string(name), std::move(method), access});
  }
  // Adds the registered messages to the class being built; later registrations are refused.
  void declareIn(host::classkit::ClassBuilder& b) {
    for (const Extra& m : messages_) b.method(m.name, m.method, m.access);
    built_ = true;
  }

 private:
  struct Extra {
    std::string name;
    host::classkit::Method method;
    host::classkit::Access access;
  };
  std::string className_;
  std::vector<Extra> messages_;
  bool built_ = false;
};

}  // namespace tw::schema
