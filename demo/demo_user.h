// The user that the demonstration logs on by itself, and that `twadmin demo` puts into a new
// data directory.  Name and password are settings: the environment variables below replace the
// defaults, and the program and twadmin must then be given the same values.  The password is
// kept in the users table scrambled, like every password (which is obfuscation, not protection).
#pragma once

#include <string>
#include <string_view>

namespace demo {

inline constexpr std::string_view kDemoUserSetting = "TWKDEMOUSER";
inline constexpr std::string_view kDemoPasswordSetting = "TWKDEMOPASS";
inline constexpr std::string_view kDefaultDemoUser = "DEMOUSER";
inline constexpr std::string_view kDefaultDemoPassword = "LUMBRASK";
inline constexpr int kDemoUserLevel = 9;  // the demonstration user may do everything

// The setting's value when it is set and not empty, else the default.
std::string demoUser();
std::string demoPassword();

}  // namespace demo
