/*
 * Enumerates the local addresses usable for sending and logs each step. CollectIPAddresses is the
 * shared skeleton: it reads the list from the source, asks a per-platform chooser about each entry
 * and keeps those not skipped. On Linux, GetIPAddresses first loads the IPv6 interface table from
 * proc/net/if_inet6 into two parallel lists. Its chooser then looks up each IPv6 entry's index
 * there, and reads the interface's operstate and carrier files under sys/class/net to describe the
 * entry and to drop those without carrier. Every failure is caught and logged, so callers get
 * whatever was gathered.
 */
#include "uIPAddresses.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>

#include "CaselessStringList.h"

namespace {

std::string Format(const char* format, auto... args) {
  // The first call, given no buffer, returns the length the text needs; the second writes the
  // text, its extra byte taking the terminator slot the string keeps past its size.
  int size = std::snprintf(nullptr, 0, format, args...);
  std::string text(static_cast<std::size_t>(size), '\0');
  std::snprintf(text.data(), text.size() + 1, format, args...);
  return text;
}

}  // namespace

void IPLog(tk::StringList* log, std::string_view level, std::string_view message) {
  if (!log) return;
  std::string line = "[";
  line += level;
  line += "] [IPAddresses] ";
  line += message;
  log->push_back(std::move(line));
}

std::string AddressDescription(const TLocalAddress& entry, std::int32_t index) {
  const bool v6 = entry.IPVersion == tk::IPVersion::IPv6;
  return entry.Address + (v6 ? " (v6), " : ", ") +
         Format("%s (idx %d)", entry.InterfaceName.c_str(), index);
}

TIPAddressArray CollectIPAddresses(
    tk::StringList* log, const TIPAddressSource& source,
    const std::function<TAddressEntryChoice(const TLocalAddress&)>& choose) {
  TIPAddressArray result;
  try {
    const TLocalAddressList list = source.LocalAddresses();
    if (list.empty()) {
      IPLog(log, "D", "TIdStackLocalAddressList has no entries");
      return result;
    }
    IPLog(log, "I", "Address count: " + std::to_string(list.size()));

    tk::StringList descriptions;
    for (const TLocalAddress& entry : list) {
      TAddressEntryChoice choice = choose(entry);
      if (choice.Skip) {
        IPLog(log, "I", "Skipping: " + choice.Description);
        continue;
      }
      descriptions.push_back(std::move(choice.Description));
      // The text is cut to IPAddressCapacity (40). The longest text FormatIPv6Address writes is
      // eight four-digit groups and seven colons, 39 characters, so such addresses stay whole.
      result.push_back(TIPAddress{entry.InterfaceName, choice.InterfaceIndex,
                                  entry.Address.substr(0, IPAddressCapacity),
                                  entry.IPVersion});
    }

    // Descriptions are logged after the loop, numbered from 1 in the order they were kept, so
    // skipped entries leave no gaps in the numbering.
    if (result.empty()) IPLog(log, "E", "No IP addresses available");
    for (std::size_t k = 0; k < descriptions.size(); ++k)
      IPLog(log, "I", Format("Address %d: %s", int(k + 1), descriptions[k].c_str()));
  } catch (const std::exception& e) {
    IPLog(log, "E", std::string("TIdStackLocalAddressList error: ") + e.what());
  } catch (...) {
    IPLog(log, "E", "TIdStackLocalAddressList error: unknown error");
  }
  return result;
}

TIPAddressArray GetIPAddresses(tk::StringList* log) {
  return GetIPAddresses(log, TIPAddressSource{});
}

// The Linux flow; the Windows build has its own (src/platform/windows/).
#ifndef _WIN32

namespace {

// The whole file. Opening failures throw with the system's message; a file
// that opens but can't be read (a link that is down makes "carrier" refuse
// reading) yields what was read, usually nothing.
std::string ReadWholeFile(const std::filesystem::path& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
      std::fopen(path.string().c_str(), "rb"), std::fclose);
  if (!file)
    throw std::runtime_error("Cannot open file \"" + path.string() +
                             "\": " + std::strerror(errno));
  std::string text;
  char buffer[4096];
  std::size_t count;
  // Reads in chunks until fread returns 0, which covers both end of file and a read error; a
  // failed read just ends the text.
  while ((count = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
    text.append(buffer, count);
  return text;
}

tk::StringList SplitAtBlanks(std::string_view line) {
  tk::StringList fields;
  std::size_t pos = 0;
  // Runs of blanks and tabs count as one separator, and leading or trailing ones yield no empty
  // field.
  while (pos < line.size()) {
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    std::size_t start = pos;
    while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t') ++pos;
    if (pos > start) fields.emplace_back(line.substr(start, pos - start));
  }
  return fields;
}

bool ParseHexIndex(const std::string& field, std::int32_t& value) {
  std::uint64_t number = 0;
  const char* end = field.data() + field.size();
  for (char c : field)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  auto [ptr, error] = std::from_chars(field.data(), end, number, 16);
  // Values above the int32 maximum are rejected: 7fffffff (hex) passes, but 80000000 fails.
  if (error != std::errc() || ptr != end ||
      number > std::uint64_t(std::numeric_limits<std::int32_t>::max()))
    return false;
  value = static_cast<std::int32_t>(number);
  return true;
}

// Position of the name in the list (letter case ignored), or -1.
std::ptrdiff_t FindName(const tk::StringList& names, std::string_view name) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (tk::SameTextIgnoringCase(names[i], name)) return static_cast<std::ptrdiff_t>(i);
  return -1;
}

}  // namespace

TIfIdxArr LoadInterfaceIndexes(tk::StringList& names, tk::StringList* log,
                               const std::filesystem::path& systemRoot) {
  TIfIdxArr indexes;
  try {
    std::string text = ReadWholeFile(systemRoot / "proc/net/if_inet6");
    for (const std::string& line : tk::SplitLines(text)) {
      tk::StringList fields = SplitAtBlanks(line);
      // A line of if_inet6 has six fields: address, interface index in hex, prefix length, scope,
      // flags and name. Shorter lines are ignored.
      if (fields.size() < 6) continue;
      const std::string& name = fields[5];
      // The first readable line of an interface decides its index.
      if (FindName(names, name) >= 0) continue;
      std::int32_t index = 0;
      if (!ParseHexIndex(fields[1], index)) {
        IPLog(log, "D",
              Format("Skipping interface %s because index %s is not a number",
                     name.c_str(), fields[1].c_str()));
        continue;
      }
      names.push_back(name);
      indexes.push_back(index);
    }
  } catch (const std::exception& e) {
    IPLog(log, "E", std::string("Could not load interface indexes: ") + e.what());
  }
  return indexes;
}

std::string GetInterfaceState(const std::string& interfaceName, tk::StringList* log,
                              const std::filesystem::path& systemRoot) {
  std::string state;
  try {
    const std::filesystem::path folder = systemRoot / "sys/class/net" / interfaceName;
    state = "state: " + tk::TrimControl(ReadWholeFile(folder / "operstate"));
    state += ", carrier: " + tk::TrimControl(ReadWholeFile(folder / "carrier"));
  } catch (const std::exception& e) {
    IPLog(log, "E", std::string("Could not get interface state: ") + e.what());
  }
  return state;
}

TIPAddressArray GetIPAddresses(tk::StringList* log, const TIPAddressSource& source) {
  tk::StringList tableNames;
  const TIfIdxArr tableIndexes = LoadInterfaceIndexes(tableNames, log, source.SystemRoot);
  return CollectIPAddresses(log, source, [&](const TLocalAddress& entry) {
    TAddressEntryChoice choice;
    // An IPv6 address missing from the table keeps the list's index (0),
    // which leaves the choice of its outgoing interface to the system.
    choice.InterfaceIndex = entry.InterfaceIndex;
    if (entry.IPVersion == tk::IPVersion::IPv6) {
      std::ptrdiff_t at = FindName(tableNames, entry.InterfaceName);
      // Takes the index at the same position as the name, since names and indexes are parallel
      // lists.
      if (at >= 0) choice.InterfaceIndex = tableIndexes[static_cast<std::size_t>(at)];
    }
    const std::string state = GetInterfaceState(entry.InterfaceName, log, source.SystemRoot);
    choice.Description = AddressDescription(entry, choice.InterfaceIndex) + ", " + state;
    // The state ends with the carrier file's content, so "state: down, carrier: 0" skips the
    // entry. An empty state keeps the entry, and so does a carrier that could not be read and left
    // "carrier: " at the end.
    choice.Skip = !state.empty() && state.back() == '0';  // no carrier
    return choice;
  });
}

#endif  // !_WIN32
