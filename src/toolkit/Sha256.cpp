/*
 * Computes SHA-256 through the platform's library: BCrypt on Windows, OpenSSL's EVP elsewhere. Any
 * failure throws std::runtime_error. The string overload hashes the string's raw bytes, and
 * HexUpper formats a digest for display.
 */
#include "Sha256.h"

#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>
#else
#include <openssl/evp.h>
#endif

namespace tk {

Sha256Digest Sha256(std::span<const std::uint8_t> data) {
  Sha256Digest digest{};
#ifdef _WIN32
  // An algorithm provider of our own: older SDK headers lack the shared
  // BCRYPT_SHA256_ALG_HANDLE.
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0)
    throw std::runtime_error("SHA-256 failed");
  NTSTATUS status = BCryptHash(algorithm, nullptr, 0, const_cast<PUCHAR>(data.data()),
                               static_cast<ULONG>(data.size()), digest.data(),
                               static_cast<ULONG>(digest.size()));
  // The provider is closed before the status is checked, so a failed hash does not leak it.
  BCryptCloseAlgorithmProvider(algorithm, 0);
  if (status != 0) throw std::runtime_error("SHA-256 failed");
#else
  unsigned int length = 0;
  // Also requires that all 32 digest bytes were written.
  if (EVP_Digest(data.data(), data.size(), digest.data(), &length,
                 EVP_sha256(), nullptr) != 1 ||
      length != digest.size())
    throw std::runtime_error("SHA-256 failed");
#endif
  return digest;
}

Sha256Digest Sha256(std::string_view data) {
  return Sha256(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

std::string HexUpper(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    // High nibble first: the byte 0x3F gives "3F".
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

}  // namespace tk
