// Built-in tables: supported models, the two embedded firmware images and the
// version prefixes that decide which image a device takes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Model-name prefixes accepted by discovery (trailing and double blanks belong
// to the values).
extern const std::vector<std::string> SupportedModelPrefixes;

inline constexpr std::string_view MigrationFirmwareResource = "7.16.1.16";
inline constexpr std::string_view FinalFirmwareResource = "7.16.8.40";
inline constexpr std::string_view MigrationFirmwareVersion = "7.16.1.16 (2024-01-10)";
inline constexpr std::string_view FinalFirmwareVersion = "7.16.8.40 (2026-05-12)";

// Devices on these versions take the migration image first.
extern const std::vector<std::string> MigrationSourcePrefixes;
// Devices on these versions take the final image directly.
extern const std::vector<std::string> FinalSourcePrefixes;

// False for an empty text; otherwise true when the text begins with one of the
// prefixes (exact, case-sensitive; an empty prefix never matches).
bool StartsWithAny(const std::vector<std::string>& prefixes, std::string_view text);
bool IsMigrationSource(std::string_view version);
bool IsFinalSource(std::string_view version);
bool IsSupportedFirmware(std::string_view version);
