// The class kit: classes built at run time.  A class has a name, an optional superclass,
// instance variables in declaration order (the superclass's first) with access levels, messages
// bound to C++ callables or to natives, a class side (class variables and class methods; the
// class object answers them), and delegation of named messages to the object held in an
// instance variable.  An object is an array whose element k is instance variable k.
//
// Messages are sent by name: case does not matter and only the first ten characters count;
// "_x" assigns instance variable x when no method of that name exists.  A message the class
// does not understand, or the assignment of a read-only variable from outside its class, raises
// the host's error through the error block.  Sends do not allocate on the heap.
//
// Every class has a metaclass that describes its class side ("DB CLASS" for "DB"); the class
// object is the one instance of it, so class variables are its elements and class methods its
// messages.  A subclass's metaclass inherits the superclass's class methods and the layout of
// its class variables, but its class object holds its own values of them.
//
// Access: a hidden variable or method is reachable only while a method of its declaring class
// runs on the same receiver; a protected one also from methods of subclasses; a read-only
// variable is read from anywhere and assigned only as a protected one.  Natives and C++ methods
// that address variables by position bypass these checks, as the host's natives do.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "host/item/frame.h"
#include "host/item/item.h"

namespace host::classkit {

enum class Access : uint8_t {
  Exported,   // anyone reads and assigns
  ReadOnly,   // anyone reads; only the class's own methods assign
  Protected,  // the class and its subclasses only
  Hidden,     // the declaring class only
};

// A method: the receiver is frame.receiver() (parameter 0), the arguments are parameters 1..n.
using Method = std::function<void(Frame&)>;

using ClassHandle = uint16_t;  // 0 = none

// Subcodes of the host's errors raised by sends (subsystem "BASE").
inline constexpr int kSubCodeNoMethod = 1004;     // message not understood, or not accessible
inline constexpr int kSubCodeNoVarAssign = 1005;  // variable not assignable from here

// Builds one class.  Usage:
//   ClassHandle h = ClassBuilder("CONTEXT").var("OPTIMIZER").var("ARLOCKS", Access::ReadOnly)
//                      .method("SKIP", fn).native("TOP", "_TWCON003").build();
class ClassBuilder {
 public:
  explicit ClassBuilder(std::string_view name, ClassHandle super = 0);
  ClassBuilder(const ClassBuilder&) = delete;
  ClassBuilder& operator=(const ClassBuilder&) = delete;
  ~ClassBuilder();

  ClassBuilder& var(std::string_view name, Access access = Access::Exported);
  ClassBuilder& method(std::string_view message, Method m, Access access = Access::Exported);
  // Binds a message to a native of the registry (native.h) by its host name.
  ClassBuilder& native(std::string_view message, std::string_view nativeName,
                       Access access = Access::Exported);
  // Messages `message` are forwarded to the object in instance variable `var`, as `target`
  // (the same name when empty).
  ClassBuilder& delegate(std::string_view message, std::string_view var,
                         std::string_view target = {});
  ClassBuilder& classVar(std::string_view name, Access access = Access::Exported);
  // A class method; hidden and protected ones are reachable only from the class side's own
  // methods on the class object (as for instance methods).
  ClassBuilder& classMethod(std::string_view message, Method m, Access access = Access::Exported);
  // Registers the class; its handle from then on.  "NEW" on the class side makes an instance
  // and sends it "INIT" with new's arguments when the class understands INIT.
  ClassHandle build();

 private:
  struct Impl;
  Impl* impl_;
};

// The root class OBJECT (no variables; CLASSNAME and CLASSH as every root class), built on the
// first call; the same handle on every call.  Library classes name it as their superclass.
ClassHandle objectClass();

// The handle of the class with that name (any case; the newest of that name), 0 when none.
// The metaclass of class "X" is named "X CLASS".
ClassHandle findClass(std::string_view name);
std::string className(ClassHandle h);
// The class object for a class handle (the receiver of class methods, holder of class
// variables); NIL for an unknown handle or a metaclass.  The same object on every call.
Item classObject(ClassHandle h);
// The metaclass of a class (0 for none or for a metaclass).
ClassHandle metaclassOf(ClassHandle h);
ClassHandle superclassOf(ClassHandle h);
// A new instance with every variable NIL, without sending INIT.
Item instantiate(ClassHandle h);
// A new instance after sending INIT with the arguments (what the class side's NEW does).
Item newObject(ClassHandle h, Args args = {});
// Position (from 1) of an instance variable of a class, 0 when none.
int varIndex(ClassHandle h, std::string_view name);
int varCount(ClassHandle h);
bool isKindOf(ClassHandle h, ClassHandle ancestor);
// True when objects of the class understand the message (method, variable or delegation).
bool understands(ClassHandle h, std::string_view message);

// Sends a message by name.  `args` may be modified by the method (by-reference arguments).
// A receiver that does not understand the message (or may not use it from here) raises the
// host's error (kGenNoMethod / kSubCodeNoMethod; kGenNoVarMethod / kSubCodeNoVarAssign for an
// assignment) through the error block; the block's answer is then the reply, unless it BREAKs.
// Does not allocate on the heap (what the method itself does is its own affair).
Item send(const Item& receiver, std::string_view message, Args args = {});
// The same with parameters passed by reference: bit n-1 of byRefMask marks argument n, so that
// a native's Frame::store() writes into args[n-1] and Frame::kind() reports it (+32).
Item send(const Item& receiver, std::string_view message, Args args, uint32_t byRefMask);
template <class... A>
Item sendWith(const Item& receiver, std::string_view message, A&&... a) {
  Item argv[] = {Item(), Item(std::forward<A>(a))...};
  return send(receiver, message, Args(argv + 1, sizeof...(A)));
}

}  // namespace host::classkit
