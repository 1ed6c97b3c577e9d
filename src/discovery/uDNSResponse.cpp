/*
 * Walks every resource record of one parsed mDNS answer, filling the device announcement from the
 * A, AAAA and TXT records and writing a two-line log entry per record. The helpers in the
 * anonymous namespace only shape log text or match names: a case-insensitive prefix test picks out
 * supported models, CommaText quotes TXT strings for display, and SrvRecordName strips the service
 * labels. Counting goes on past the log cap so that the final line can report how many records
 * were not written.
 */
#include "uDNSResponse.h"

#include <cstddef>

namespace {

char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool StartsWithIgnoringCase(const std::string& text, const std::string& prefix) {
  // An empty prefix never matches, so an empty entry in modelPrefixes can't mark every TXT record
  // as supported.
  if (prefix.empty() || prefix.size() > text.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (AsciiLower(text[i]) != AsciiLower(prefix[i])) return false;
  return true;
}

bool NeedsQuotes(const std::string& text) {
  for (char c : text) {
    const auto code = static_cast<unsigned char>(c);
    // Codes up to 32 cover the blank and every control character; the unsigned cast keeps bytes
    // above 127 from reading as negative, so UTF-8 text stays unquoted.
    if (code <= 32 || code == 127 || c == ',' || c == '"') return true;
  }
  return false;
}

// The texts joined by commas; a text holding a blank, a control character,
// a comma or a double quote is put in double quotes, its quotes doubled.
std::string CommaText(const std::vector<std::string>& texts) {
  std::string joined;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i) joined += ',';
    const std::string& text = texts[i];
    if (!NeedsQuotes(text)) {
      joined += text;
      continue;
    }
    joined += '"';
    for (char c : text) {
      // A quote is doubled, so a"b is written as "a""b" in the joined text.
      if (c == '"') joined += '"';
      joined += c;
    }
    joined += '"';
  }
  return joined;
}

bool IsServiceLabel(const std::string& label) {
  return label.size() >= 2 && label[0] == '_';
}

// An SRV record is named without its leading service and protocol labels
// ("_x._y.rest" gives "rest"); a DNS-SD instance name keeps its whole name.
std::string SrvRecordName(const tk::DnsResourceRecord& record) {
  const auto& labels = record.ownerLabels;
  // With fewer than three labels nothing would be left after the two service labels, so the full
  // owner name is logged instead.
  if (labels.size() < 3 || !IsServiceLabel(labels[0]) || !IsServiceLabel(labels[1]))
    return record.ownerName;
  std::string name;
  for (std::size_t i = 2; i < labels.size(); ++i) {
    if (i > 2) name += '.';
    name += labels[i];
  }
  return name;
}

// Sets `value` to the rest of `text` when `text` begins with `key` (exact case).
void TakeValue(const std::string& text, std::string_view key, std::string& value) {
  if (text.starts_with(key)) value = text.substr(key.size());
}

}  // namespace

bool ParseDNSResponse(std::span<const std::string> modelPrefixes,
                      std::span<const std::uint8_t> datagram, TDeviceAnnouncement& announced,
                      tk::StringList& log) {
  // Emptied first so that no field from an earlier answer survives when this answer lacks the
  // record.
  announced = {};
  bool supportedModel = false;

  const tk::DnsMessage message = tk::ParseDnsMessage(datagram);

  int number = 0;
  for (const tk::DnsResourceRecord& record : message.records) {
    std::string lineName = record.ownerName;
    std::string detail;
    switch (record.type) {
      case tk::DnsType::PTR:
        lineName = "[PTR] " + record.ownerName;
        detail = "Content: " + record.target;
        break;
      case tk::DnsType::SRV:
        lineName = "[SRV] " + SrvRecordName(record);
        detail = "OriginalName: " + record.ownerName + ", Target: " + record.target;
        break;
      case tk::DnsType::TXT:
        lineName = "[TXT] " + record.ownerName;
        for (const std::string& prefix : modelPrefixes) {
          // Only TXT owner names are matched against the prefixes, and one match anywhere in the
          // answer makes the result true.
          if (StartsWithIgnoringCase(record.ownerName, prefix)) {
            supportedModel = true;
            break;
          }
        }
        detail = "Content: " + CommaText(record.texts);
        for (const std::string& text : record.texts) {
          TakeValue(text, "SN=", announced.SerialNumber);
          TakeValue(text, "MT=", announced.ProductClass);
          TakeValue(text, "domain=", announced.DomainName);
        }
        break;
      case tk::DnsType::A:
        lineName = "[A] " + record.ownerName;
        // NodeName is set before the address check, so an A record with unusable data still names
        // the node while IPv4Address keeps what an earlier record of this answer gave.
        announced.NodeName = record.ownerName;
        if (record.address.empty()) {
          detail = "Failed to get IPv4: Invalid record data";
        } else {
          announced.IPv4Address = record.address;
          detail = "IPv4: " + record.address;
        }
        break;
      case tk::DnsType::AAAA:
        lineName = "[AAAA] " + record.ownerName;
        announced.IPv6Address = record.address;
        detail = "IPv6: " + record.address;
        break;
      default:
        break;
    }
    // A forged answer of hundreds of records must not flood the log.
    if (++number > MaxLoggedRecords) continue;
    log.push_back(std::to_string(number) + ". " + lineName);
    log.push_back("    " + detail);
  }
  if (number > MaxLoggedRecords)
    log.push_back("[I] [mDNS] " + std::to_string(number - MaxLoggedRecords) +
                  " further records of this answer are not logged");
  return supportedModel;
}
