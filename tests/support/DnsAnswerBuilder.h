// Builds DNS answer datagrams for tests, including deliberately broken ones:
// names can be assembled from labels and raw compression pointers, header
// counts and flags can be set freely, and raw bytes appended anywhere.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace testdns {

using Bytes = std::vector<std::uint8_t>;

// "a.b.local" as length-prefixed labels, without the closing zero byte.
Bytes Labels(std::string_view dotted);
// The same with the closing zero byte: a whole name.
Bytes Name(std::string_view dotted);
// A compression pointer to the given message offset.
Bytes Pointer(std::uint16_t offset);
Bytes operator+(Bytes a, const Bytes& b);

Bytes U16(std::uint16_t value);
Bytes U32(std::uint32_t value);

// Record data of the common types.
Bytes AData(std::string_view dotted);  // "10.0.0.7"
Bytes AaaaData(std::initializer_list<std::uint16_t> groups);  // eight groups
Bytes SrvData(std::uint16_t priority, std::uint16_t weight, std::uint16_t port,
              const Bytes& target);
Bytes TxtData(std::initializer_list<std::string_view> strings);

inline constexpr std::uint16_t FlagResponse = 0x8400;  // QR and AA, as responders send
inline constexpr std::uint16_t FlagTruncated = 0x0200;

class AnswerBuilder {
 public:
  AnswerBuilder& Id(std::uint16_t id);
  AnswerBuilder& Flags(std::uint16_t flags);
  // Overrides the counts that the added entries give.
  AnswerBuilder& Counts(std::uint16_t questions, std::uint16_t answers,
                        std::uint16_t authority, std::uint16_t additional);

  AnswerBuilder& Question(const Bytes& name, std::uint16_t type = 12,
                          std::uint16_t recordClass = 1);
  // Records are counted as answers until Authority() or Additional() is called.
  AnswerBuilder& Authority();
  AnswerBuilder& Additional();
  AnswerBuilder& Record(const Bytes& owner, std::uint16_t type, const Bytes& data,
                        std::uint16_t recordClass = 0x8001, std::uint32_t ttl = 120);
  // A record whose data-length field says `announcedLength` while `data` is
  // what actually follows.
  AnswerBuilder& RecordWithLength(const Bytes& owner, std::uint16_t type,
                                  std::uint16_t announcedLength, const Bytes& data);
  AnswerBuilder& Raw(const Bytes& bytes);  // appended as is, counts nothing

  // The message offset at which the next appended byte lands.
  std::uint16_t Offset() const;
  Bytes Build() const;

 private:
  std::uint16_t id_ = 0;
  std::uint16_t flags_ = FlagResponse;
  std::uint16_t counts_[4] = {0, 0, 0, 0};
  bool countsOverridden_ = false;
  std::uint16_t overrides_[4] = {0, 0, 0, 0};
  int section_ = 1;
  Bytes body_;
};

}  // namespace testdns
