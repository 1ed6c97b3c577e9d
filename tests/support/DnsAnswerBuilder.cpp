/*
 * Assembles DNS wire-format messages byte by byte. Free functions encode names, compression
 * pointers, big-endian integers and record data. AnswerBuilder appends questions and records to a
 * body and counts them per section. Build prepends the 12-byte header with the id, the flags, and
 * either the tallied counts or those given to Counts. Offset gives the position of the next byte,
 * header included, for pointing back into the message.
 */
#include "DnsAnswerBuilder.h"

#include <cstdlib>

namespace testdns {

// Each label gets a one-byte length, so "a.b" gives 01 'a' 01 'b'; a trailing dot adds nothing,
// because the loop ends once the remainder is empty.
Bytes Labels(std::string_view dotted) {
  Bytes out;
  while (!dotted.empty()) {
    std::size_t dot = dotted.find('.');
    std::string_view label = dotted.substr(0, dot);
    out.push_back(static_cast<std::uint8_t>(label.size()));
    out.insert(out.end(), label.begin(), label.end());
    if (dot == std::string_view::npos) break;
    dotted.remove_prefix(dot + 1);
  }
  return out;
}

Bytes Name(std::string_view dotted) {
  Bytes out = Labels(dotted);
  out.push_back(0);
  return out;
}

// The top two bits mark a pointer and the offset's high bits share the first byte, so offset 12
// gives C0 0C.
Bytes Pointer(std::uint16_t offset) {
  return {static_cast<std::uint8_t>(0xC0 | (offset >> 8)),
          static_cast<std::uint8_t>(offset & 0xFF)};
}

// a is taken by value, so chains like U16(x) + U16(y) leave their operands untouched.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Network byte order: 0x1234 gives 12 34.
Bytes U16(std::uint16_t value) {
  return {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

Bytes U32(std::uint32_t value) {
  return U16(static_cast<std::uint16_t>(value >> 16)) +
         U16(static_cast<std::uint16_t>(value));
}

Bytes AData(std::string_view dotted) {
  Bytes out;
  std::string text(dotted);
  const char* p = text.c_str();
  for (int i = 0; i < 4; ++i) {
    char* end = nullptr;
    out.push_back(static_cast<std::uint8_t>(std::strtoul(p, &end, 10)));
    p = *end ? end + 1 : end;
  }
  return out;
}

// Writes as many groups as given, each big-endian, with no check on the count.
Bytes AaaaData(std::initializer_list<std::uint16_t> groups) {
  Bytes out;
  for (std::uint16_t group : groups) out = out + U16(group);
  return out;
}

Bytes SrvData(std::uint16_t priority, std::uint16_t weight, std::uint16_t port,
              const Bytes& target) {
  return U16(priority) + U16(weight) + U16(port) + target;
}

// Each string gets its own one-byte length prefix.
Bytes TxtData(std::initializer_list<std::string_view> strings) {
  Bytes out;
  for (std::string_view s : strings) {
    out.push_back(static_cast<std::uint8_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
  }
  return out;
}

AnswerBuilder& AnswerBuilder::Id(std::uint16_t id) {
  id_ = id;
  return *this;
}

AnswerBuilder& AnswerBuilder::Flags(std::uint16_t flags) {
  flags_ = flags;
  return *this;
}

// Once this is called, Build ignores the tallied counts entirely, including those of entries added
// later.
AnswerBuilder& AnswerBuilder::Counts(std::uint16_t questions, std::uint16_t answers,
                                     std::uint16_t authority, std::uint16_t additional) {
  countsOverridden_ = true;
  overrides_[0] = questions;
  overrides_[1] = answers;
  overrides_[2] = authority;
  overrides_[3] = additional;
  return *this;
}

// Questions always count in slot 0, whatever section is current.
AnswerBuilder& AnswerBuilder::Question(const Bytes& name, std::uint16_t type,
                                       std::uint16_t recordClass) {
  body_ = body_ + name + U16(type) + U16(recordClass);
  ++counts_[0];
  return *this;
}

AnswerBuilder& AnswerBuilder::Authority() {
  section_ = 2;
  return *this;
}

AnswerBuilder& AnswerBuilder::Additional() {
  section_ = 3;
  return *this;
}

AnswerBuilder& AnswerBuilder::Record(const Bytes& owner, std::uint16_t type,
                                     const Bytes& data, std::uint16_t recordClass,
                                     std::uint32_t ttl) {
  // Field order: owner, type, class, TTL, data length, data. The length is data.size() cut to 16
  // bits, and the record counts in the current section, which starts as answers.
  body_ = body_ + owner + U16(type) + U16(recordClass) + U32(ttl) +
          U16(static_cast<std::uint16_t>(data.size())) + data;
  ++counts_[section_];
  return *this;
}

AnswerBuilder& AnswerBuilder::RecordWithLength(const Bytes& owner, std::uint16_t type,
                                               std::uint16_t announcedLength,
                                               const Bytes& data) {
  // Uses the same class and TTL as the defaults of Record.
  body_ = body_ + owner + U16(type) + U16(0x8001) + U32(120) + U16(announcedLength) + data;
  ++counts_[section_];
  return *this;
}

AnswerBuilder& AnswerBuilder::Raw(const Bytes& bytes) {
  body_ = body_ + bytes;
  return *this;
}

std::uint16_t AnswerBuilder::Offset() const {
  // 12 is the header that Build prepends: after one question named "a" (3 name bytes plus 4),
  // Offset is 19.
  return static_cast<std::uint16_t>(12 + body_.size());
}

Bytes AnswerBuilder::Build() const {
  const std::uint16_t* counts = countsOverridden_ ? overrides_ : counts_;
  return U16(id_) + U16(flags_) + U16(counts[0]) + U16(counts[1]) + U16(counts[2]) +
         U16(counts[3]) + body_;
}

}  // namespace testdns
