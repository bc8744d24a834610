// The library's name and version as the session reports them.
#pragma once

namespace tw {
inline constexpr const char* kLibraryName = "Tarnwick";
inline constexpr const char* kLibraryVersion = "1.1b";
}  // namespace tw
