// The demonstration's routines on the host's routine stack.  Every routine of the program runs
// as a named activation, so that the error handler's "Called from" lines and the source viewer
// (which shows the file of the routine three levels up) see the program as it is written: the
// line recorded is the line of the C++ source, which is the file the viewers show.
//
// Code blocks are activations of their own, named "(b)" + the routine that made them, as the
// host names them: a key handler that RI registers and MULTIBROWS evaluates runs as "(b)RI"
// above MULTIBROWS above RI.
#pragma once

#include <string_view>
#include <utility>

#include "host/classkit/natives.h"
#include "host/error/error.h"
#include "host/item/item.h"

// Opens the activation of the enclosing C++ function under the routine's host name (a string
// literal), at the current line; DEMO_LINE() moves its line to where it stands now.
#define DEMO_ROUTINE(name) ::host::error::Routine demoActivation_(name, __LINE__)
#define DEMO_LINE() demoActivation_.setLine(__LINE__)

namespace demo {

// A code block whose evaluation is an activation named `name` (a string literal such as
// "(b)RI") at `line`; it answers what fn answers.
inline host::Item routineBlock(const char* name, int line, host::BlockFn fn,
                               std::vector<host::Item> captured = {}) {
  return host::Item::block(
      [name, line, fn = std::move(fn)](host::Args args) {
        host::error::Routine activation(name, line);
        return fn(args);
      },
      std::move(captured));
}

// Calls a routine of the program by its host name, as a function call of the host does: an
// unknown name is the host's "undefined function" error.
template <class... A>
host::Item callRoutine(std::string_view name, A&&... args) {
  return host::callNativeWith(name, std::forward<A>(args)...);
}

}  // namespace demo
