/*
 * Parses a received DNS datagram. The header is read big-endian, and a non-zero response code
 * throws before anything else is read. Questions are skipped by reading their names. The records
 * of the three sections are then read in order: each owner name through ReadName, then the 10
 * fixed bytes, then as much of the data as the datagram holds, decoded by DecodeData. ReadName
 * accepts only compression pointers that jump strictly backwards. A cut-off entry ends parsing
 * quietly when the truncation flag is set and throws when it is not.
 */
#include "DnsMessage.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace tk {

namespace {

using Bytes = std::span<const std::uint8_t>;

// Pointers that only go backwards already end every chain; this bound keeps
// the work per name small. Real names need one or two jumps.
constexpr int MaxPointerJumps = 128;

// Cut means the name's own bytes ended before its zero byte, and the caller decides by the
// truncation flag whether that is an error. Malformed is always an error.
enum class NameStatus { Ok, Cut, Malformed };

struct NameRead {
  NameStatus status = NameStatus::Ok;
  std::vector<std::string> labels;
  // For a compressed name this is two bytes past its first pointer. For example, label "a" at 12
  // followed by a pointer at 14 gives end 16.
  std::size_t end = 0;  // offset just past the name's own bytes
  std::string problem;  // for Malformed
};

// Big-endian, as on the wire. Callers check that at + 1, or at + 3 for Read32, lies inside b.
std::uint16_t Read16(Bytes b, std::size_t at) {
  return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}

std::uint32_t Read32(Bytes b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
         (std::uint32_t{b[at + 2]} << 8) | std::uint32_t{b[at + 3]};
}

// Reads a possibly compressed name starting at `start`, whose own bytes must
// lie before `inlineEnd`. A compression pointer must point before the start
// of the run of bytes that holds it, so every jump goes strictly backwards
// and no chain of pointers can loop. Bytes reached through a pointer may lie
// anywhere before the end of the message.
NameRead ReadName(Bytes message, std::size_t start, std::size_t inlineEnd) {
  NameRead result;
  std::size_t pos = start;
  // Until the first jump, the name's own bytes may not run past inlineEnd, for example the end of
  // a PTR record's data, so a name cannot spill into the next field.
  std::size_t limit = std::min(inlineEnd, message.size());
  std::size_t runStart = start;
  std::optional<std::size_t> end;
  // Counts length bytes, label bytes and the root byte of the expanded name, never pointer bytes,
  // so a compressed name is held to the same 255-byte limit.
  std::size_t wireLength = 1;  // the root's zero byte
  int jumps = 0;

  auto fail = [&](NameStatus status, std::string problem) {
    result.status = status;
    result.problem = std::move(problem);
    result.labels.clear();
    return result;
  };
  // Past the own bytes the name is cut off; past bytes reached by a pointer
  // the pointer was wrong.
  auto outOfBytes = [&]() {
    // fail clears the labels, so a failed read never hands back a partial name.
    if (jumps == 0) return fail(NameStatus::Cut, {});
    return fail(NameStatus::Malformed,
                "a compressed name runs past the end of the message");
  };

  while (true) {
    if (pos >= limit) return outOfBytes();
    const std::uint8_t lead = message[pos];
    // The top two bits choose the kind: 00 is a label and 11 is a pointer. The values 01 and 10
    // are rejected.
    switch (lead & 0xC0) {
      case 0x00: {
        if (lead == 0) {
          // Without any jump, the name ends just past its own zero byte.
          result.end = end.value_or(pos + 1);
          return result;
        }
        const std::size_t length = lead;
        // Written as limit - pos - 1 so nothing overflows; pos < limit holds here. With pos 20 and
        // limit 24, a length of 3 fits (bytes 21 to 23) and 4 does not.
        if (length > limit - pos - 1) return outOfBytes();
        wireLength += 1 + length;
        if (wireLength > DnsMaxNameWireLength)
          return fail(NameStatus::Malformed, "a name is longer than 255 bytes");
        const auto* text = reinterpret_cast<const char*>(message.data() + pos + 1);
        result.labels.emplace_back(text, length);
        pos += 1 + length;
        break;
      }
      case 0xC0: {
        if (limit - pos < 2) return outOfBytes();
        // The offset is the low 14 bits, so the bytes C0 0C point to offset 12, just after the
        // header.
        const std::size_t target = Read16(message, pos) & 0x3FFF;
        // Only the first pointer fixes where the name ends in the stream.
        if (!end) end = pos + 2;
        // The target must lie before the start of the current run, not merely before pos, so each
        // run starts strictly earlier than the last one and a pointer into its own run is
        // rejected.
        if (target >= runStart)
          return fail(NameStatus::Malformed,
                      "a compression pointer at offset " + std::to_string(pos) +
                          " does not point backwards");
        if (++jumps > MaxPointerJumps)
          return fail(NameStatus::Malformed, "a name has too many compression pointers");
        pos = runStart = target;
        // Once a pointer has been followed, the bytes may lie anywhere in the message.
        limit = message.size();
        break;
      }
      default:
        return fail(NameStatus::Malformed,
                    "a name uses an unknown label type at offset " + std::to_string(pos));
    }
  }
}

// No labels, which is the root name, give an empty string.
std::string JoinLabels(const std::vector<std::string>& labels) {
  std::string name;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (i) name += '.';
    name += labels[i];
  }
  return name;
}

std::string ResponseCodeText(unsigned code) {
  switch (code) {
    case 1: return "format error";
    case 2: return "server failure";
    case 3: return "name error";
    case 4: return "not implemented";
    case 5: return "refused";
    default: return "unknown error";
  }
}

// Fills the type-specific fields from the data bytes the datagram holds;
// data that is cut off or too short leaves them empty (TXT: the texts read
// before the cut).
void DecodeData(Bytes message, std::size_t dataStart, DnsResourceRecord& record) {
  // data holds only the bytes present, so dataEnd never lies past the message and bounds any name
  // inside the data.
  const Bytes data(record.data);
  const std::size_t dataEnd = dataStart + data.size();
  switch (record.type) {
    case DnsType::A:
      if (data.size() >= 4) record.address = FormatIPv4(data.first<4>());
      break;
    case DnsType::AAAA:
      if (data.size() >= 16) record.address = FormatIPv6Full(data.first<16>());
      break;
    case DnsType::PTR: {
      // The name is read from the whole message, not from record.data, because compression
      // pointers hold offsets into the message.
      NameRead name = ReadName(message, dataStart, dataEnd);
      if (name.status == NameStatus::Ok) record.target = JoinLabels(name.labels);
      break;
    }
    case DnsType::SRV: {
      if (data.size() < 6) break;
      record.priority = Read16(data, 0);
      record.weight = Read16(data, 2);
      record.port = Read16(data, 4);
      // The target follows the three 16-bit fields. A cut or bad name leaves target empty but
      // keeps the numbers.
      NameRead name = ReadName(message, dataStart + 6, dataEnd);
      if (name.status == NameStatus::Ok) record.target = JoinLabels(name.labels);
      break;
    }
    case DnsType::TXT: {
      std::size_t pos = 0;
      while (pos < data.size()) {
        const std::size_t length = data[pos];
        // A string that runs past the data stops reading; the strings before it are kept.
        if (length > data.size() - pos - 1) break;
        if (length > 0)
          record.texts.emplace_back(reinterpret_cast<const char*>(data.data() + pos + 1),
                                    length);
        pos += 1 + length;
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace

std::string FormatIPv4(std::span<const std::uint8_t, 4> bytes) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
  return text;
}

std::string FormatIPv6Full(std::span<const std::uint8_t, 16> bytes) {
  std::string text;
  char group[5];
  for (std::size_t i = 0; i < 16; i += 2) {
    if (i) text += ':';
    // Each pair of bytes forms one group, so FE 80 gives "FE80" and 00 01 gives "0001".
    std::snprintf(group, sizeof group, "%04X",
                  static_cast<unsigned>((bytes[i] << 8) | bytes[i + 1]));
    text += group;
  }
  return text;
}

DnsMessage ParseDnsMessage(std::span<const std::uint8_t> datagram) {
  const Bytes message = datagram;
  const std::size_t size = message.size();
  if (size < DnsHeaderSize)
    throw DnsParseError("DNS message too short: " + std::to_string(size) +
                        " bytes, the header alone takes 12");

  DnsMessage result;
  DnsHeader& header = result.header;
  header.id = Read16(message, 0);
  header.flags = Read16(message, 2);
  header.questionCount = Read16(message, 4);
  header.answerCount = Read16(message, 6);
  header.authorityCount = Read16(message, 8);
  header.additionalCount = Read16(message, 10);
  // Only the low four bits of the flags are the response code, so any error code stops parsing
  // before the sections are read.
  if (header.ResponseCode() != 0)
    throw DnsParseError("DNS response code " + std::to_string(header.ResponseCode()) +
                        ": " + ResponseCodeText(header.ResponseCode()));

  // A cut-off entry ends reading when the sender said it truncated the
  // message; otherwise the message is broken.
  auto cutOff = [&](const std::string& entry, std::size_t at) {
    // Returning lets the caller hand back the records read so far.
    if (header.Truncated()) return;
    throw DnsParseError(entry + " at offset " + std::to_string(at) +
                        " is cut off by the end of the DNS message");
  };
  auto readOwner = [&](std::size_t at, const std::string& entry) {
    // The inline limit is the message end. Cut is passed up for the caller to weigh against the
    // truncation flag.
    NameRead name = ReadName(message, at, size);
    if (name.status == NameStatus::Malformed)
      throw DnsParseError(entry + " at offset " + std::to_string(at) + ": " + name.problem);
    return name;
  };

  std::size_t pos = DnsHeaderSize;
  for (unsigned q = 1; q <= header.questionCount; ++q) {
    // When the datagram ends exactly between entries, parsing stops quietly even if the header
    // counts more.
    if (pos >= size) return result;
    const std::string entry = "Question " + std::to_string(q);
    NameRead name = readOwner(pos, entry);
    // The four bytes are type and class. end never exceeds size, so the subtraction cannot wrap.
    if (name.status == NameStatus::Cut || size - name.end < 4) {
      cutOff(entry, pos);
      return result;
    }
    pos = name.end + 4;
  }

  const struct {
    DnsSection section;
    std::uint16_t count;
  } sections[] = {{DnsSection::Answer, header.answerCount},
                  {DnsSection::Authority, header.authorityCount},
                  {DnsSection::Additional, header.additionalCount}};
  // Numbered across all three sections, so "Record 5" is the fifth record overall.
  unsigned number = 0;
  for (const auto& [section, count] : sections) {
    for (unsigned r = 0; r < count; ++r) {
      if (pos >= size) return result;
      const std::string entry = "Record " + std::to_string(++number);
      NameRead name = readOwner(pos, entry);
      // Ten fixed bytes: type 2, class 2, TTL 4 and data length 2.
      if (name.status == NameStatus::Cut || size - name.end < 10) {
        cutOff(entry, pos);
        return result;
      }
      DnsResourceRecord record;
      record.section = section;
      record.ownerLabels = std::move(name.labels);
      record.ownerName = JoinLabels(record.ownerLabels);
      record.type = Read16(message, name.end);
      record.recordClass = Read16(message, name.end + 2);
      record.ttl = Read32(message, name.end + 4);
      record.dataLength = Read16(message, name.end + 8);
      const std::size_t dataStart = name.end + 10;
      // An announced length of 20 with 12 bytes left keeps 12 bytes, and DataCut then reports
      // true.
      const std::size_t present = std::min<std::size_t>(record.dataLength, size - dataStart);
      record.data.assign(message.begin() + dataStart, message.begin() + dataStart + present);
      DecodeData(message, dataStart, record);
      result.records.push_back(std::move(record));
      // pos advances by the announced length, so after a cut record it lies at or past size and
      // the next loop turn returns.
      pos = dataStart + result.records.back().dataLength;
    }
  }
  return result;
}

}  // namespace tk
