#include "native/keys/shadow.h"

#include "host/classkit/natives.h"

namespace tw::keys {

std::string shadowRegion(std::string_view savedRegion) {
  std::string out(savedRegion);
  for (size_t i = 1; i < out.size(); i += 2) out[i] = kShadowAttribute;
  return out;
}

namespace {

// STRSHADOW (saved region): the argument itself is left unchanged.
void strshadow(host::Frame& f) { f.retText(shadowRegion(f.text(1))); }

}  // namespace

TW_NATIVE("STRSHADOW", strshadow);

}  // namespace tw::keys
