// The demonstration user's settings.
#include "demo/demo_user.h"

#include "host/dos/dos.h"

namespace demo {
namespace {

// Reads the environment variable named by the setting; an unset variable and one set to an empty
// string both give the fallback.
std::string settingOr(std::string_view setting, std::string_view fallback) {
  std::string value = host::dos::getenv(setting);
  return value.empty() ? std::string(fallback) : value;
}

}  // namespace

std::string demoUser() { return settingOr(kDemoUserSetting, kDefaultDemoUser); }
std::string demoPassword() { return settingOr(kDemoPasswordSetting, kDefaultDemoPassword); }

}  // namespace demo
