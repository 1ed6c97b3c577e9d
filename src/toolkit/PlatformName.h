// The operating system's name as the program's log lines give it.
#pragma once

#include <string_view>

namespace tk {

#ifdef _WIN32
inline constexpr std::string_view PlatformName = "Win64";
#else
inline constexpr std::string_view PlatformName = "Linux";
#endif

}  // namespace tk
