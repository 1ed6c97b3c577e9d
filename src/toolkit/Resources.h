// Raw data resources of the program's own module, found by name. Views are
// read-only and live as long as the program.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tk {

using RawResource = std::span<const std::uint8_t>;

// Builds that link their data directly register it at start-up.
void RegisterRawResource(std::string_view name, RawResource data);
// Makes the name unknown (registered or module resource) until it is
// registered again; for tests that need a resource missing.
void UnregisterRawResource(std::string_view name);

std::optional<RawResource> FindRawResource(std::string_view name);

}  // namespace tk
