// SHA-256 (FIPS 180-4) from the platform's crypto library.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tk {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest Sha256(std::span<const std::uint8_t> data);
Sha256Digest Sha256(std::string_view data);

// Upper-case hexadecimal, two digits per byte.
std::string HexUpper(std::span<const std::uint8_t> bytes);

}  // namespace tk
