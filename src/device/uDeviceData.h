// Helpers over the device's data text ("/assets/data.cfl"): the key
// whitelist, line filter, value extraction, node addresses, device URLs and
// the login challenge (token, password hash, login test).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Text.h"

// The 22 keys whose lines are kept; built once, read-only afterwards.
const std::vector<std::string>& DataKeys();

// Appends every line that begins with a known key and "=", trimmed of codes
// 0 to 32 at both ends, in text order. Lines are cut at LF only.
void FilterDataLines(std::string_view text, tk::StringList& lines);

// When line begins with key (which ends in "="), target becomes the rest of
// the line, in the firmware-version display form when asked.
void ExtractValue(std::string_view line, std::string_view key, std::string& target,
                  bool displayForm);

// "word 7.16.8.40_2026-05-12" -> "7.16.8.40 (2026-05-12)".
std::string FirmwareDisplayForm(std::string_view value);

// Appends the non-empty items of the comma-separated list that are neither
// "0.0.0.0" nor the own address, in list order.
void SplitNodeAddresses(std::string_view list, std::string_view ownAddress,
                        tk::StringList& nodes);

// "http://" + host (in brackets when asked) + "/" or "/assets/data.cfl".
std::string BuildDeviceUrl(const std::string& host, bool brackets, bool root);

// The text after "CSRFTOKEN=" of the last word that begins with it.
std::string ExtractCsrfToken(std::string_view answer);

// 64 upper-case hex digits: SHA-256 of the password, or SHA-256 of token bytes
// followed by that digest when there is a token.
std::string ComputePasswordHash(std::string_view token, std::string_view password);

// The first of the words "AUTHORIZED=Y" and "AUTHORIZED=N" decides.
bool IsAuthorized(std::string_view answer);
