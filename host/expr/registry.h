// The functions registered at run time (registerFunction()), as the parser looks them up.
#pragma once

#include <memory>
#include <string_view>

#include "host/expr/expr.h"

namespace host::expr::detail {

// The function registered under `name` (upper case, cut to ten characters), or nullptr.  The
// pointer keeps the function alive for the expressions compiled with it.
std::shared_ptr<const Function> findRegistered(std::string_view name);

// A name cut to its ten significant characters and upper-cased.
std::string significantName(std::string_view name);

}  // namespace host::expr::detail
