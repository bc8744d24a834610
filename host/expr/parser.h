// The parser: expression text to the node tree, with the host's operator precedence (lowest
// first): .OR.; .AND.; .NOT.; the comparisons = == != <> # < <= > >= $; + -; * / %; ** ^;
// unary + -.  Names are resolved here: block parameters first, then fields of the work area
// (looked up when evaluated if they are not fields now); function names against the built-in
// table and the registry.
#pragma once

#include <string_view>

#include "host/expr/expr.h"
#include "host/expr/node.h"

namespace host::expr::detail {

// Compiles text into a tree.  Throws CompileError.
NodePtr parse(std::string_view text, const CompileOptions& options);

}  // namespace host::expr::detail
