/*
 * Fills the model and version prefix tables and sorts a firmware version into migration source,
 * final source or unsupported by plain prefix tests.
 */
#include "uFirmwareVersion.h"

const std::vector<std::string> SupportedModelPrefixes = {
    "Tavix 2 LAN DINrail ZARN",
    "Zarn Network ",
    "Zarn  LAN DINrail ",
    "Zarn 2 LAN DINrail ",
    "Tessarion LAN 4TE ",
};

// The trailing dots keep "7.16.0." from matching "7.16.01".
const std::vector<std::string> MigrationSourcePrefixes = {"7.14.0.", "7.16.0."};

const std::vector<std::string> FinalSourcePrefixes = {
    "7.16.1.", "7.16.2.", "7.16.3.", "7.16.4.", "7.16.5.",
};

bool StartsWithAny(const std::vector<std::string>& prefixes, std::string_view text) {
  if (text.empty()) return false;
  for (const std::string& prefix : prefixes)
    if (!prefix.empty() && text.starts_with(prefix)) return true;
  return false;
}

bool IsMigrationSource(std::string_view version) {
  return StartsWithAny(MigrationSourcePrefixes, version);
}

bool IsFinalSource(std::string_view version) {
  return StartsWithAny(FinalSourcePrefixes, version);
}

bool IsSupportedFirmware(std::string_view version) {
  return IsMigrationSource(version) || IsFinalSource(version);
}
