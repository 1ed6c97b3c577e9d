// Parser of a received DNS message into its resource records. It never sends
// anything; discovery uses it to read multicast DNS answers, which come from
// devices on the network and are therefore untrusted: every read is
// bounds-checked and compressed names are followed loop-proof.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace tk {

// A message that can't be read: too short for a header, a response code
// other than 0, a question or a record's fixed part cut off while the
// truncation flag is clear, or a malformed name.
class DnsParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace DnsType {
inline constexpr std::uint16_t A = 1;
inline constexpr std::uint16_t NS = 2;
inline constexpr std::uint16_t PTR = 12;
inline constexpr std::uint16_t HINFO = 13;
inline constexpr std::uint16_t TXT = 16;
inline constexpr std::uint16_t AAAA = 28;
inline constexpr std::uint16_t SRV = 33;
inline constexpr std::uint16_t OPT = 41;
inline constexpr std::uint16_t NSEC = 47;
}  // namespace DnsType

inline constexpr std::size_t DnsHeaderSize = 12;
inline constexpr std::size_t DnsMaxNameWireLength = 255;  // length bytes included
inline constexpr std::size_t DnsMaxLabelLength = 63;

struct DnsHeader {
  std::uint16_t id = 0;
  std::uint16_t flags = 0;
  std::uint16_t questionCount = 0;
  std::uint16_t answerCount = 0;
  std::uint16_t authorityCount = 0;
  std::uint16_t additionalCount = 0;

  bool Truncated() const { return (flags & 0x0200) != 0; }
  unsigned ResponseCode() const { return flags & 0x000F; }
};

enum class DnsSection { Answer, Authority, Additional };

struct DnsResourceRecord {
  DnsSection section = DnsSection::Answer;
  std::vector<std::string> ownerLabels;
  std::string ownerName;  // labels joined by dots, no trailing dot
  std::uint16_t type = 0;
  std::uint16_t recordClass = 0;
  std::uint32_t ttl = 0;
  std::uint16_t dataLength = 0;    // as the record announces it
  std::vector<std::uint8_t> data;  // the bytes of it that the datagram holds

  // Decoded by type; left empty when the data is cut off or too short.
  std::string address;                // A: dotted decimal; AAAA: eight full groups
  std::string target;                 // PTR target, SRV target host
  std::uint16_t priority = 0;         // SRV
  std::uint16_t weight = 0;           // SRV
  std::uint16_t port = 0;             // SRV
  std::vector<std::string> texts;     // TXT character-strings, empty ones left out

  bool DataCut() const { return data.size() < dataLength; }
};

struct DnsMessage {
  DnsHeader header;
  // Answer, authority and additional records in datagram order; the
  // questions are read past.
  std::vector<DnsResourceRecord> records;
};

// Reads the whole datagram. Reading ends quietly where the datagram ends
// between two entries, and where a question or a record's fixed part is cut
// off while the truncation flag is set; a record whose data is cut off is
// kept with what its data yields. Throws DnsParseError otherwise (see above).
// The identifier is not checked.
DnsMessage ParseDnsMessage(std::span<const std::uint8_t> datagram);

// "192.168.1.5"
std::string FormatIPv4(std::span<const std::uint8_t, 4> bytes);
// "FE80:0000:0000:0000:0211:22FF:FE33:4455": upper case, leading zeros, no "::".
std::string FormatIPv6Full(std::span<const std::uint8_t, 16> bytes);

}  // namespace tk
