/*
 * Turns a device's data text into record values and login answers. FilterDataLines keeps only
 * lines of whitelisted keys, ExtractValue takes a value and caps its length, and
 * SplitNodeAddresses turns a master's node list into endpoints worth reading. The word scanners
 * pull the CSRF token and the login state from an answer. Whatever is cut or dropped goes through
 * TDataNotesScope::Add into the innermost scope open on the calling thread, so a reader opens a
 * scope around one read and collects its notes afterwards. This computer's own addresses come from
 * the source set by SetOwnNetworksSource.
 */
#include "uDeviceData.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_set>
#include <utility>

#include "IpLiteral.h"
#include "Sha256.h"

namespace {

// A plain pointer, not an object with a destructor: see HttpStopScope.
thread_local TDataNotesScope* currentNotes = nullptr;

// A function-local static, so the source exists for any caller whatever the order of static
// initialization; SetOwnNetworksSource writes it and every TOwnAddresses reads it.
std::function<std::vector<TOwnNetwork>()>& OwnNetworksSource() {
  static std::function<std::vector<TOwnNetwork>()> source;
  return source;
}

}  // namespace

// Scopes form a per-thread stack: a new scope hides the one before and its destructor restores it,
// so scopes must end in reverse order on the thread that opened them.
TDataNotesScope::TDataNotesScope() : previous_(currentNotes) { currentNotes = this; }

TDataNotesScope::~TDataNotesScope() { currentNotes = previous_; }

std::string TDataNotesScope::Text() const {
  std::string text;
  // Notes "a" and "b" give "a; b"; no notes give an empty text.
  for (const std::string& note : notes_) text += (text.empty() ? "" : "; ") + note;
  return text;
}

void TDataNotesScope::Add(std::string note) {
  // Without an open scope on this thread the note is dropped; an equal note already collected is
  // not added again.
  if (!currentNotes) return;
  tk::StringList& notes = currentNotes->notes_;
  if (std::find(notes.begin(), notes.end(), note) == notes.end()) notes.push_back(std::move(note));
}

void SetOwnNetworksSource(std::function<std::vector<TOwnNetwork>()> source) {
  OwnNetworksSource() = std::move(source);
}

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
  // A line counts only when a key is followed at once by "=": "AUTHORIZED=Y" matches,
  // "AUTHORIZEDX=Y" and a line with leading blanks do not, and "KEY=" with an empty value does.
  for (const std::string& key : DataKeys())
    if (piece.size() > key.size() && piece.starts_with(key) && piece[key.size()] == '=')
      return true;
  return false;
}

// The unsigned cast keeps UTF-8 bytes of 128 and above out of the separators.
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
    // A visit returning false ends the scan at once; empty stretches between separators are never
    // visited.
    if (i > start && !visit(text.substr(start, i - start))) return;
  }
}

}  // namespace

void FilterDataLines(std::string_view text, tk::StringList& lines) {
  size_t start = 0;
  // The <= lets the piece after a final LF, and an empty text, be looked at once; the break below
  // ends the loop.
  while (start <= text.size()) {
    size_t lf = text.find('\n', start);
    size_t end = lf == std::string_view::npos ? text.size() : lf;
    std::string_view piece = text.substr(start, end - start);
    // Trimming also drops the CR of a CRLF line end, since lines are cut at LF only.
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
  // The key is compared with its "=", so the larger limit holds only for the node address list.
  const std::size_t limit =
      key == "VORLIX.REMOTE.IPV4_ADDRESSES=" ? MaxAddressListLength : MaxValueLength;
  if (value.size() > limit) {
    // A 300-byte value is cut at the character boundary Utf8Boundary gives for 256; the note names
    // the key without its "=" and gives both lengths.
    const std::size_t cut = tk::Utf8Boundary(value, limit);
    TDataNotesScope::Add(std::string(key.substr(0, key.size() - 1)) + " cut from " +
                         std::to_string(value.size()) + " to " + std::to_string(cut) + " bytes");
    value = value.substr(0, cut);
  }
  target = displayForm ? FirmwareDisplayForm(value) : std::string(value);
}

namespace {

// An IPv4 address literal with an optional ":port" (devices list plain
// addresses; a port serves devices behind a forwarded port).
struct TNodeEndpoint {
  std::uint32_t Address = 0;
  std::uint32_t Port = 0;  // 0: none given

  std::uint64_t Key() const { return (std::uint64_t(Address) << 16) | Port; }
  std::string Text() const {
    return tk::FormatIPv4(Address) + (Port ? ":" + std::to_string(Port) : "");
  }
};

std::optional<TNodeEndpoint> ParseNodeEndpoint(std::string_view text) {
  TNodeEndpoint endpoint;
  const std::size_t colon = text.find(':');
  if (colon != std::string_view::npos) {
    const std::string_view port = text.substr(colon + 1);
    // At most five digits keeps stoul from overflowing; "a:b:c" fails because the port text "b:c"
    // holds a colon, and ports 0 or above 65535 are refused below.
    if (port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    endpoint.Port = static_cast<std::uint32_t>(std::stoul(std::string(port)));
    if (endpoint.Port == 0 || endpoint.Port > 65535) return std::nullopt;
    text = text.substr(0, colon);
  }
  const std::optional<std::uint32_t> address = tk::ParseIPv4Literal(text);
  if (!address) return std::nullopt;
  endpoint.Address = *address;
  return endpoint;
}

// "This network", multicast, reserved and broadcast addresses.
bool NoNodeCanHave(std::uint32_t address) {
  const std::uint32_t first = address >> 24;
  return first == 0 || first >= 224;
}

// This computer's addresses and the network and broadcast addresses of its
// networks (every address of a network that is wholly its own).
class TOwnAddresses {
 public:
  TOwnAddresses() {
    // With no source set both sets stay empty and Contains is false for every address.
    if (!OwnNetworksSource()) return;
    for (const TOwnNetwork& network : OwnNetworksSource()()) {
      const std::optional<std::uint32_t> address = tk::ParseIPv4Literal(network.Address);
      if (!address) continue;
      // Shorter prefixes are no real network; /31 and /32 have no such addresses.
      if (network.PrefixLength < 8 || network.PrefixLength > 32) {
        addresses_.insert(*address);
        continue;
      }
      // A /32 is handled apart because shifting a 32-bit value by 32 is undefined; for /24 the
      // mask is ~(0xFFFFFFFF >> 24) = 0xFFFFFF00.
      const std::uint32_t mask =
          network.PrefixLength == 32 ? ~std::uint32_t(0)
                                     : ~(~std::uint32_t(0) >> network.PrefixLength);
      if (network.Whole) {
        wholeNetworks_.push_back({*address & mask, mask});
        continue;
      }
      addresses_.insert(*address);
      if (network.PrefixLength > 30) continue;
      addresses_.insert(*address & mask);
      addresses_.insert((*address & mask) | ~mask);
    }
  }

  bool Contains(std::uint32_t address) const {
    return addresses_.contains(address) ||
           std::any_of(wholeNetworks_.begin(), wholeNetworks_.end(),
                       [&](const auto& n) { return (address & n.second) == n.first; });
  }

 private:
  std::unordered_set<std::uint32_t> addresses_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> wholeNetworks_;  // network, mask
};

}  // namespace

void SplitNodeAddresses(std::string_view list, std::string_view ownAddress,
                        tk::StringList& nodes) {
  // An empty list leaves nodes unchanged and adds no note.
  if (list.empty()) return;
  const std::optional<TNodeEndpoint> self = ParseNodeEndpoint(tk::TrimControl(ownAddress));
  // Built anew on each call, so the networks source is asked once per list.
  const TOwnAddresses computer;
  std::unordered_set<std::uint64_t> taken;
  std::size_t entries = 0, kept = 0, repeated = 0, notAddresses = 0, impossible = 0,
              ofComputer = 0, overLimit = 0;
  size_t start = 0;
  while (true) {
    // A trailing comma yields a final empty item, counted in entries but dropped silently.
    size_t comma = list.find(',', start);
    const std::string_view raw =
        list.substr(start, comma == std::string_view::npos ? std::string_view::npos
                                                          : comma - start);
    ++entries;
    const std::string item = tk::TrimControl(raw);
    const std::optional<TNodeEndpoint> node = ParseNodeEndpoint(item);
    if (item.empty() || item == ownAddress || (node && node->Key() == 0) ||
        (node && self && node->Key() == self->Key())) {
      // What every master's list holds: nothing worth a note.
    } else if (!node) {
      ++notAddresses;
    } else if (NoNodeCanHave(node->Address)) {
      ++impossible;
    } else if (computer.Contains(node->Address)) {
      ++ofComputer;
    } else if (!taken.insert(node->Key()).second) {
      ++repeated;
    } else if (kept == MaxNodeAddresses) {
      // Items over the limit are still entered in taken, so their later repeats count as repeated.
      ++overLimit;
    } else {
      nodes.push_back(node->Text());
      ++kept;
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }

  std::string leftOut;
  const auto count = [&](std::size_t n, const char* what) {
    if (n > 0) leftOut += (leftOut.empty() ? "" : ", ") + std::to_string(n) + " " + what;
  };
  count(repeated, "repeated");
  count(notAddresses, "not IPv4 addresses");
  count(impossible, "addresses no node can have");
  count(ofComputer, "of this computer or its networks");
  count(overLimit, ("over the limit of " + std::to_string(MaxNodeAddresses)).c_str());
  if (!leftOut.empty())
    TDataNotesScope::Add("node list of " + std::to_string(entries) + " entries, " +
                         std::to_string(kept) + " kept, left out: " + leftOut);
}

std::string BuildDeviceUrl(const std::string& host, bool brackets, bool root) {
  std::string h = brackets ? "[" + host + "]" : host;
  // Brackets serve an IPv6 literal host, which URLs must enclose.
  return "http://" + h + (root ? "/" : "/assets/data.cfl");
}

std::string ExtractCsrfToken(std::string_view answer) {
  static constexpr std::string_view prefix = "CSRFTOKEN=";
  std::string token;
  ForEachWord(answer, [&](std::string_view word) {
    // Later words overwrite earlier ones, so the last token wins; no such word, or a bare
    // "CSRFTOKEN=", gives an empty token.
    if (word.starts_with(prefix)) token = word.substr(prefix.size());
    return true;
  });
  return token;
}

std::string ComputePasswordHash(std::string_view token, std::string_view password) {
  tk::Sha256Digest inner = tk::Sha256(password);
  if (token.empty()) return tk::HexUpper(inner);
  std::string outerInput(token);
  // The outer input is the token text followed by the 32 raw digest bytes, not their hex form.
  outerInput.append(reinterpret_cast<const char*>(inner.data()), inner.size());
  return tk::HexUpper(tk::Sha256(outerInput));
}

bool IsAuthorized(std::string_view answer) {
  bool authorized = false;
  ForEachWord(answer, [&](std::string_view word) {
    // Only exact words count: "AUTHORIZED=YES" is passed over, and an answer with neither word is
    // not authorized.
    if (word == "AUTHORIZED=Y") { authorized = true; return false; }
    if (word == "AUTHORIZED=N") { authorized = false; return false; }
    return true;
  });
  return authorized;
}
