// The registry of natives: C++ functions that the host calls by their host names ("_TWCON005",
// "NTXPOS", ...).  Names are matched in any case on their first ten characters, as the host
// does.  A native registers itself where it is defined:
//
//   static void ntxpos(host::Frame& f) { ... }
//   TW_NATIVE("NTXPOS", ntxpos);
//
// C++ identifiers cannot begin with an underscore and a capital letter, so the function behind
// "_TWCON005" is named twcon005; messages, registry and error texts use the host names.
#pragma once

#include <string>
#include <string_view>

#include "host/item/frame.h"
#include "host/item/item.h"

namespace host {

// Subcode of the host's "undefined function" error (general code kGenNoFunc, subsystem "BASE").
inline constexpr int kSubCodeNoFunction = 1001;

// Registers fn under the host name; a second registration of one name replaces the first.
void registerNative(std::string_view hostName, NativeFn fn);
// The native registered under that name (any case, ten significant characters), or nullptr.
NativeFn findNative(std::string_view hostName);
// Calls a native by name as a function (no receiver).  Bit n-1 of byRefMask passes argument n
// by reference: the native's store() then writes into args[n-1].  An unknown name raises the
// host's "undefined function" error.
Item callNative(std::string_view hostName, Args args = {}, uint32_t byRefMask = 0);
template <class... A>
Item callNativeWith(std::string_view hostName, A&&... a) {
  Item argv[] = {Item(), Item(std::forward<A>(a))...};
  return callNative(hostName, Args(argv + 1, sizeof...(A)));
}

struct NativeRegistrar {
  NativeRegistrar(std::string_view hostName, NativeFn fn) { registerNative(hostName, fn); }
};

}  // namespace host

#define TW_NATIVE_CAT2(a, b) a##b
#define TW_NATIVE_CAT(a, b) TW_NATIVE_CAT2(a, b)
#define TW_NATIVE(hostName, fn) \
  static const ::host::NativeRegistrar TW_NATIVE_CAT(twNativeRegistrar_, __LINE__)(hostName, fn)
