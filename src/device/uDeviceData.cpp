#include "uDeviceData.h"

#include "Sha256.h"

const std::vector<std::string>& DataKeys() {
  static const std::vector<std::string> keys = {
      "AUTHORIZED",
      "AUTHREQUIRED",
      "CSRFTOKEN",
      "SYSTEM.GENERAL.FW_VERSION",
      "SYSTEM.GENERAL.UPTIME",
      "SYSTEM.PRODUCTION.DEVICE_MANUFACTURER",
      "SYSTEM.PRODUCTION.DEVICE_NAME",
      "SYSTEM.PRODUCTION.HW_PRODUCT",
      "SYSTEM.PRODUCTION.MAC_ADDR",
      "SYSTEM.PRODUCTION.PRODUCT_CLASS",
      "SYSTEM.PRODUCTION.SERIAL_NUMBER",
      "VORLIX.CONFIG.PLC_PASSWORD_EMPTY",
      "VORLIX.CONFIG.QXMP_PASSWORD_IS_DEFAULT",
      "VORLIX.REMOTE.IPV4_ADDRESSES",
      "FLUPGRADE.GENERAL.FINISHED",
      "FLUPGRADE.GENERAL.STATUS",
      "NODE.GENERAL.DEVICE_NAME",
      "NODE.GENERAL.DOMAIN_MASTER_MAC_ADDR",
      "NODE.GENERAL.DOMAIN_NAME",
      "NODE.GENERAL.EXTENDED_SEED_IDX",
      "NODE.GENERAL.NODE_TYPE",
      "DIDMNG.GENERAL.DIDS",
  };
  return keys;
}

namespace {

bool BeginsWithKey(std::string_view piece) {
  for (const std::string& key : DataKeys())
    if (piece.size() > key.size() && piece.starts_with(key) && piece[key.size()] == '=')
      return true;
  return false;
}

bool IsSeparator(char c) { return static_cast<unsigned char>(c) <= 32; }

// Calls visit for every word of the text; words are separated by runs of
// characters with codes 0 to 32.
template <typename Visit>
void ForEachWord(std::string_view text, Visit visit) {
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsSeparator(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !IsSeparator(text[i])) ++i;
    if (i > start && !visit(text.substr(start, i - start))) return;
  }
}

}  // namespace

void FilterDataLines(std::string_view text, tk::StringList& lines) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t lf = text.find('\n', start);
    size_t end = lf == std::string_view::npos ? text.size() : lf;
    std::string_view piece = text.substr(start, end - start);
    if (BeginsWithKey(piece)) lines.push_back(tk::TrimControl(piece));
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
}

std::string FirmwareDisplayForm(std::string_view value) {
  std::string result(value);
  size_t blank = result.find(' ');
  if (blank != std::string::npos) result.erase(0, blank + 1);
  size_t underscore = result.find('_');
  if (underscore != std::string::npos) {
    result.replace(underscore, 1, " (");
    result += ")";
  }
  return result;
}

void ExtractValue(std::string_view line, std::string_view key, std::string& target,
                  bool displayForm) {
  if (!line.starts_with(key)) return;
  std::string_view value = line.substr(key.size());
  target = displayForm ? FirmwareDisplayForm(value) : std::string(value);
}

void SplitNodeAddresses(std::string_view list, std::string_view ownAddress,
                        tk::StringList& nodes) {
  size_t start = 0;
  while (true) {
    size_t comma = list.find(',', start);
    std::string_view item =
        list.substr(start, comma == std::string_view::npos ? std::string_view::npos
                                                           : comma - start);
    if (!item.empty() && item != "0.0.0.0" && item != ownAddress)
      nodes.emplace_back(item);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
}

std::string BuildDeviceUrl(const std::string& host, bool brackets, bool root) {
  std::string h = brackets ? "[" + host + "]" : host;
  return "http://" + h + (root ? "/" : "/assets/data.cfl");
}

std::string ExtractCsrfToken(std::string_view answer) {
  static constexpr std::string_view prefix = "CSRFTOKEN=";
  std::string token;
  ForEachWord(answer, [&](std::string_view word) {
    if (word.starts_with(prefix)) token = word.substr(prefix.size());
    return true;
  });
  return token;
}

std::string ComputePasswordHash(std::string_view token, std::string_view password) {
  tk::Sha256Digest inner = tk::Sha256(password);
  if (token.empty()) return tk::HexUpper(inner);
  std::string outerInput(token);
  outerInput.append(reinterpret_cast<const char*>(inner.data()), inner.size());
  return tk::HexUpper(tk::Sha256(outerInput));
}

bool IsAuthorized(std::string_view answer) {
  bool authorized = false;
  ForEachWord(answer, [&](std::string_view word) {
    if (word == "AUTHORIZED=Y") { authorized = true; return false; }
    if (word == "AUTHORIZED=N") { authorized = false; return false; }
    return true;
  });
  return authorized;
}
