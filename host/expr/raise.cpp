/*
 * Builds BASE error specs for failed expressions and passes them to the host's error block, whose
 * answer becomes the failed operation's value. A counter of live ProbeScopes, shared by every
 * raise path, switches them all to throwing ProbeFailure instead.
 */
#include "host/expr/raise.h"

#include <string>

#include "host/error/error.h"

namespace host::expr::detail {

namespace {

int gProbeDepth = 0;  // ProbeScopes alive (the host is single-threaded)

Item raiseWith(int genCode, int subCode, std::string_view operation, std::string_view description,
               Item args) {
  // Checked before any spec is built, so in probe mode the error block is never reached and the
  // caller learns only the general code.
  if (gProbeDepth > 0) throw ProbeFailure{genCode};
  error::ErrorSpec spec;
  spec.genCode = genCode;
  spec.subSystem = "BASE";
  spec.subCode = subCode;
  spec.severity = error::kError;
  spec.description = std::string(description);
  spec.operation = std::string(operation);
  spec.args = std::move(args);
  spec.canSubstitute = true;
  return error::raise(spec);
}

}  // namespace

Item raiseBase(int genCode, int subCode, std::string_view operation, std::string_view description,
               std::initializer_list<Item> args) {
  // No arguments gives a NIL argument list rather than an empty array.
  Item list = args.size() ? Item::arrayOf(args) : Item();
  return raiseWith(genCode, subCode, operation, description, std::move(list));
}

Item raiseArgError(int subCode, std::string_view operation, std::initializer_list<Item> args) {
  return raiseBase(error::kGenArg, subCode, operation, "Argument error", args);
}

Item raiseArgError(int subCode, std::string_view operation, Args args) {
  // Tested early so that no array is built only to be discarded.
  if (gProbeDepth > 0) throw ProbeFailure{error::kGenArg};
  Item list = Item::array(0);
  for (const Item& a : args) list.append(a);
  return raiseWith(error::kGenArg, subCode, operation, "Argument error", std::move(list));
}

ProbeScope::ProbeScope() { ++gProbeDepth; }
ProbeScope::~ProbeScope() { --gProbeDepth; }
bool probing() { return gProbeDepth > 0; }

}  // namespace host::expr::detail
