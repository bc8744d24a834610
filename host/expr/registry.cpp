/*
 * Keeps the functions registered at run time under names cut to ten characters and upper-cased.
 * Built-ins and special forms cannot be replaced, and natives are wrapped as plain functions that
 * call them through a Frame.
 */
#include "host/expr/registry.h"

#include <map>
#include <string>

#include "host/expr/builtins.h"
#include "host/item/ascii.h"

namespace host::expr {

namespace {

constexpr size_t kSignificantChars = 10;  // function names count on their first ten characters

// A function-local static, created on first use whatever the order of static initialisation.
std::map<std::string, std::shared_ptr<const Function>, std::less<>>& registry() {
  static std::map<std::string, std::shared_ptr<const Function>, std::less<>> functions;
  return functions;
}

bool isBuiltinName(const std::string& key) {
  return detail::findBuiltin(key) != nullptr || detail::isSpecialForm(key);
}

}  // namespace

bool registerFunction(std::string_view name, Function fn) {
  std::string key = detail::significantName(name);
  // Rejects an empty key, an empty function or a built-in name. A key already registered is
  // replaced, so "sumTotalsNow" and "SUMTOTALSNX" share the slot "SUMTOTALSN".
  if (key.empty() || !fn || isBuiltinName(key)) return false;
  registry()[key] = std::make_shared<const Function>(std::move(fn));
  return true;
}

bool registerNativeFunction(std::string_view name, NativeFn native) {
  if (!native) return false;
  return registerFunction(name, [native](Args args) {
    // No receiver and no by-reference mask, so the native's store() calls write nothing back.
    Frame frame(nullptr, args);
    native(frame);
    return frame.takeResult();
  });
}

bool functionExists(std::string_view name) {
  std::string key = detail::significantName(name);
  return isBuiltinName(key) || detail::findRegistered(key) != nullptr;
}

}  // namespace host::expr

namespace host::expr::detail {

std::string significantName(std::string_view name) {
  return host::upper(name.substr(0, kSignificantChars));
}

std::shared_ptr<const Function> findRegistered(std::string_view name) {
  // The key must already be in significantName() form; std::less<> finds it without building a
  // string.
  auto it = registry().find(name);
  return it == registry().end() ? nullptr : it->second;
}

}  // namespace host::expr::detail
