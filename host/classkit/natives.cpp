// The native registry: host names (ten significant characters, any case) to C++ functions.
#include "host/classkit/natives.h"

#include <string>
#include <unordered_map>

#include "host/classkit/msgkey.h"
#include "host/error/error.h"
#include "host/item/ascii.h"

namespace host {

namespace {

using classkit::MsgKey;
using classkit::MsgKeyHash;

using Registry = std::unordered_map<MsgKey, NativeFn, MsgKeyHash>;

// Natives register from static initialisers of other files, so the registry is made on first
// use; it is never destroyed, so a late static destructor may still look a name up.
Registry& registry() {
  static Registry* r = new Registry();
  return *r;
}


}  // namespace

void registerNative(std::string_view hostName, NativeFn fn) {
  registry()[MsgKey::plain(hostName)] = fn;
}

NativeFn findNative(std::string_view hostName) {
  const Registry& r = registry();
  auto it = r.find(MsgKey::plain(hostName));
  return it == r.end() ? nullptr : it->second;
}

Item callNative(std::string_view hostName, Args args, uint32_t byRefMask) {
  NativeFn fn = findNative(hostName);
  if (!fn) {
    error::ErrorSpec spec;
    spec.genCode = error::kGenNoFunc;
    spec.subSystem = "BASE";
    spec.subCode = kSubCodeNoFunction;
    spec.operation = host::upper(hostName);
    spec.canDefault = true;  // the handler's answer becomes the call's result
    return error::raise(spec);
  }
  Frame frame(nullptr, args, byRefMask);
  fn(frame);
  return frame.takeResult();
}

}  // namespace host
