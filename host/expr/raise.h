// Run-time errors of compiled expressions: the BASE errors of operators, functions and names,
// raised through the host's error block, and the probe mode in which TYPE() evaluates text
// without ever calling the application's error block.
#pragma once

#include <initializer_list>
#include <string_view>

#include "host/item/item.h"

namespace host::expr::detail {

// Raises a BASE error and answers the error block's value, which becomes the value of the
// failed operation.  In probe mode it throws ProbeFailure instead.
Item raiseBase(int genCode, int subCode, std::string_view operation, std::string_view description,
               std::initializer_list<Item> args);
// The argument error of an operator or function (kGenArg, "Argument error").
Item raiseArgError(int subCode, std::string_view operation, std::initializer_list<Item> args);
// The argument error of a function, its arguments given as evaluated.
Item raiseArgError(int subCode, std::string_view operation, Args args);

// Thrown instead of raising while a ProbeScope is alive.
struct ProbeFailure {
  int genCode;
};

// While one is alive, expression errors throw ProbeFailure.  Scopes nest.
class ProbeScope {
 public:
  ProbeScope();
  ~ProbeScope();
  ProbeScope(const ProbeScope&) = delete;
  ProbeScope& operator=(const ProbeScope&) = delete;
};
bool probing();

}  // namespace host::expr::detail
