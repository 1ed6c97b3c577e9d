/*
 * Tests the DNS message reader tk::ParseDnsMessage and ParseDNSResponse, which turns one answer
 * into device fields and numbered log lines. Every datagram is built byte by byte with
 * AnswerBuilder and the Name, Labels, Pointer and data helpers; compression pointers are aimed at
 * offsets worked out from b.Offset() before a record is added. The first group checks section
 * order, pointer following, limits on names and labels, truncation with and without the TC flag,
 * and response codes. The second group checks the log text, the model test on TXT owner names, TXT
 * keys, overwriting by later records, the log bound, and clearing of results on failure.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DnsAnswerBuilder.h"
#include "DnsMessage.h"
#include "uDNSResponse.h"
#include "uFirmwareVersion.h"

using namespace testdns;
using namespace std::literals;

namespace {

const std::vector<std::string>& ModelPrefixes = SupportedModelPrefixes;

const std::string Instance = "Tessarion LAN 4TE 123456._http._tcp.local";
const std::string Host = "tessarion-123456.local";

// One ParseDNSResponse call flattened: its return value, the six announcement fields and the log
// it appended to.
struct Parsed {
  bool supported = false;
  std::string ipv4, ipv6, host, serial, article, domain;
  tk::StringList log;
};

Parsed Parse(const Bytes& datagram) {
  Parsed p;
  // A fresh announcement for each call, so the results come only from this datagram.
  TDeviceAnnouncement found;
  p.supported = ParseDNSResponse(ModelPrefixes, datagram, found, p.log);
  p.ipv4 = found.IPv4Address;
  p.ipv6 = found.IPv6Address;
  p.host = found.NodeName;
  p.serial = found.SerialNumber;
  p.article = found.ProductClass;
  p.domain = found.DomainName;
  return p;
}

// The six results one after the other.
std::string Joined(const TDeviceAnnouncement& found) {
  // The concatenation is empty exactly when all six fields are empty, which is how tests check
  // that results were cleared.
  return found.IPv4Address + found.IPv6Address + found.NodeName + found.SerialNumber +
         found.ProductClass + found.DomainName;
}

// What a device answers to the query: PTR, SRV, TXT, A and AAAA, with names
// compressed the way responders do it.
Bytes TypicalAnswer(std::uint16_t id = 0) {
  AnswerBuilder b;
  b.Id(id);
  // Offset where the first record's owner name begins. Later names point back into it.
  const std::uint16_t service = b.Offset();
  const Bytes serviceName = Name("_http._tcp.local");
  // The PTR data follows the 18-byte service name and the 10-byte fixed part (type, class, TTL,
  // length), so ptrData is service + 28.
  const std::uint16_t ptrData = static_cast<std::uint16_t>(service + serviceName.size() + 10);
  // The instance name is one label followed by a pointer to the service name.
  b.Record(serviceName, tk::DnsType::PTR, Labels("Tessarion LAN 4TE 123456") + Pointer(service));
  // The SRV owner is a 2-byte pointer, then come 10 fixed bytes and 6 bytes of priority, weight
  // and port. The target name therefore starts 18 bytes into the record.
  const std::uint16_t hostAt = static_cast<std::uint16_t>(b.Offset() + 2 + 10 + 6);
  b.Record(Pointer(ptrData), tk::DnsType::SRV,
           SrvData(0, 0, 80, Labels("tessarion-123456") + Pointer(service + 11)));
  // Same owner pointer as the SRV record, so the TXT belongs to the instance name.
  b.Record(Pointer(ptrData), tk::DnsType::TXT,
           TxtData({"SN=123456", "MT=1234567", "domain=Office", "path=/"}));
  // The A and AAAA records go to the additional section. Their owner is a pointer to the SRV
  // target's host name.
  b.Additional();
  b.Record(Pointer(hostAt), tk::DnsType::A, AData("192.168.1.50"));
  b.Record(Pointer(hostAt), tk::DnsType::AAAA,
           AaaaData({0xfe80, 0, 0, 0, 0x0211, 0x22ff, 0xfe33, 0x4455}));
  return b.Build();
}

tk::StringList TypicalLines() {
  // For each record, a numbered header "n. [TYPE] name" and an indented detail line, in message
  // order.
  return {"1. [PTR] _http._tcp.local",
          "    Content: " + Instance,
          "2. [SRV] " + Instance,
          "    OriginalName: " + Instance + ", Target: " + Host,
          "3. [TXT] " + Instance,
          "    Content: SN=123456,MT=1234567,domain=Office,path=/",
          "4. [A] " + Host,
          "    IPv4: 192.168.1.50",
          "5. [AAAA] " + Host,
          "    IPv6: FE80:0000:0000:0000:0211:22FF:FE33:4455"};
}

Bytes TxtAnswer(const std::string& owner, std::initializer_list<std::string_view> texts) {
  // A message with a single TXT record in the answer section, used for the model test.
  return AnswerBuilder().Record(Name(owner), tk::DnsType::TXT, TxtData(texts)).Build();
}

}  // namespace

// ---------------------------------------------------------------- DnsMessage

TEST(DnsMessage, SkipsQuestionsAndListsTheThreeSectionsInOrder) {
  // Flags(0) clears the response bit, yet the message is still read.
  const Bytes datagram = AnswerBuilder()
                             .Flags(0)
                             .Question(Name("_http._tcp.local"))
                             .Question(Name("other.local"), 1, 0x8001)
                             .Record(Name("a.local"), tk::DnsType::A, AData("10.0.0.1"), 1, 4500)
                             .Authority()
                             .Record(Name("b.local"), tk::DnsType::NS, Name("ns.local"))
                             .Additional()
                             .Record(Name("c.local"), tk::DnsType::A, AData("10.0.0.3"))
                             .Build();
  const tk::DnsMessage m = tk::ParseDnsMessage(datagram);
  ASSERT_EQ(m.records.size(), 3u);
  // Questions are counted in the header but never listed among the records.
  EXPECT_EQ(m.header.questionCount, 2);
  EXPECT_EQ(m.records[0].section, tk::DnsSection::Answer);
  EXPECT_EQ(m.records[0].ownerName, "a.local");
  EXPECT_EQ(m.records[0].recordClass, 1);
  EXPECT_EQ(m.records[0].ttl, 4500u);
  EXPECT_EQ(m.records[0].address, "10.0.0.1");
  EXPECT_EQ(m.records[1].section, tk::DnsSection::Authority);
  EXPECT_EQ(m.records[1].type, tk::DnsType::NS);
  // NS data is kept as its raw encoded bytes, hence the comparison with Name.
  EXPECT_EQ(m.records[1].data, Name("ns.local"));
  EXPECT_EQ(m.records[2].section, tk::DnsSection::Additional);
  EXPECT_EQ(m.records[2].ownerName, "c.local");
}

TEST(DnsMessage, FollowsBackwardPointersInOwnerNamesAndRecordData) {
  AnswerBuilder b;
  b.Question(Name("dev.local"));  // offset 12: 3 "dev" 5 "local" 0
  const std::uint16_t devLocal = 12;
  // 12 plus the 4 bytes of length 3 and "dev" puts the "local" label at 16.
  const std::uint16_t localAt = 16;
  const std::uint16_t chain = b.Offset();
  // The owner "a" plus a pointer to dev.local. The data is "x" plus a pointer back to this
  // record's own owner, which itself ends in a pointer, giving x.a.dev.local.
  b.Record(Labels("a") + Pointer(devLocal), tk::DnsType::PTR,
           Labels("x") + Pointer(chain));  // target: x.a.dev.local
  const std::uint16_t second = b.Offset();
  b.Record(Pointer(chain), tk::DnsType::SRV, SrvData(1, 2, 8080, Pointer(localAt)));
  b.Record(Pointer(second), tk::DnsType::TXT, TxtData({"k=v"}));  // pointer to a pointer
  const tk::DnsMessage m = tk::ParseDnsMessage(b.Build());
  ASSERT_EQ(m.records.size(), 3u);
  EXPECT_EQ(m.records[0].ownerName, "a.dev.local");
  EXPECT_EQ(m.records[0].target, "x.a.dev.local");
  EXPECT_EQ(m.records[1].ownerName, "a.dev.local");
  EXPECT_EQ(m.records[1].port, 8080);
  EXPECT_EQ(m.records[1].priority, 1);
  EXPECT_EQ(m.records[1].weight, 2);
  EXPECT_EQ(m.records[1].target, "local");
  EXPECT_EQ(m.records[2].ownerName, "a.dev.local");
  // ownerLabels holds the labels in order, without dots.
  EXPECT_EQ(m.records[2].ownerLabels, (std::vector<std::string>{"a", "dev", "local"}));
}

TEST(DnsMessage, RootNameIsEmpty) {
  // A zero-length name gives an empty owner and no labels. The OPT record has no data.
  const tk::DnsMessage m = tk::ParseDnsMessage(
      AnswerBuilder().Record(Name(""), tk::DnsType::OPT, {}).Build());
  ASSERT_EQ(m.records.size(), 1u);
  EXPECT_EQ(m.records[0].ownerName, "");
  EXPECT_TRUE(m.records[0].ownerLabels.empty());
}

struct BadName {
  const char* what;
  // Encoded owner name written as-is after the "ab" question.
  Bytes owner;  // the first record's owner name, at offset 20
};

// Every malformed owner name is rejected whatever the truncation flag says:
// a pointer chain can't loop, point forwards or leave the message.
TEST(DnsMessage, RejectsMalformedOwnerNames) {
  // Offset 12: question "ab" (name bytes 12..15, type/class 16..19).
  const std::uint16_t at = 20;
  // Each owner begins at offset 20, so Pointer(at) points at itself and at + 2 points past its own
  // first pointer. "Pointer into own later label" puts the 3-byte label at 20..22 and the pointer
  // at 23, aimed at 21, inside that label.
  const std::vector<BadName> cases = {
      {"pointer to itself", Pointer(at)},
      {"forward pointer", Pointer(at + 2) + Name("x")},
      {"pointer beyond the message", Pointer(0x3FFF)},
      {"label then pointer back to it", Labels("a") + Pointer(at)},
      {"two pointers pointing at each other", Pointer(at + 2) + Pointer(at)},
      {"pointer into own later label", Labels("ab") + Pointer(at + 1)},
      {"label type 01", Bytes{0x40, 'a', 0}},
      {"label type 10", Bytes{0x80, 'a', 0}},
      {"label of 64 bytes", Bytes{64} + Bytes(64, 'a') + Bytes{0}},
      {"name of 256 bytes", [] {
         Bytes n;
         for (int i = 0; i < 4; ++i) n = n + Bytes{63} + Bytes(63, 'a');
         return n + Bytes{2, 'a', 'a', 0};  // 4*64 + 3 + 1 = 260
       }()},
  };
  // Every case is run with and without TC, because the truncation flag must not excuse a malformed
  // name.
  for (std::uint16_t flags : {FlagResponse, std::uint16_t(FlagResponse | FlagTruncated)}) {
    for (const BadName& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (flags & FlagTruncated ? " (TC)" : ""));
      AnswerBuilder b;
      b.Flags(flags).Question(Name("ab"));
      // Guards the offset 20 that the case pointers were computed from.
      ASSERT_EQ(b.Offset(), at);
      b.Record(c.owner, tk::DnsType::A, AData("1.2.3.4"));
      EXPECT_THROW(tk::ParseDnsMessage(b.Build()), tk::DnsParseError);
    }
  }
}

TEST(DnsMessage, RejectsPointerToANameThatRunsOffTheEnd) {
  for (std::uint16_t flags : {FlagResponse, std::uint16_t(FlagResponse | FlagTruncated)}) {
    AnswerBuilder b;
    b.Flags(flags);
    // The TXT data begins after the 3-byte owner "a" and 10 fixed bytes. Its first byte, 60, read
    // as a label length, runs past the 17 bytes left in the message.
    const std::uint16_t data = static_cast<std::uint16_t>(b.Offset() + 3 + 10);
    b.Record(Name("a"), tk::DnsType::TXT, {60, 'x'});  // a label longer than the rest
    b.Record(Pointer(data), tk::DnsType::A, AData("1.2.3.4"));
    EXPECT_THROW(tk::ParseDnsMessage(b.Build()), tk::DnsParseError);
  }
}

TEST(DnsMessage, RejectsMalformedQuestionName) {
  // With no earlier question, the question name starts at offset 12, so Pointer(12) points at
  // itself.
  const Bytes datagram = AnswerBuilder().Question(Pointer(12)).Build();
  EXPECT_THROW(tk::ParseDnsMessage(datagram), tk::DnsParseError);
}

TEST(DnsMessage, AcceptsLongestNamesAndLabels) {
  Bytes name;
  // Three 63-byte labels, one of 61 and the root byte give exactly the 255-byte limit.
  for (int i = 0; i < 3; ++i) name = name + Bytes{63} + Bytes(63, 'a');
  name = name + Bytes{61} + Bytes(61, 'b') + Bytes{0};  // 3*64 + 62 + 1 = 255
  ASSERT_EQ(name.size(), 255u);
  const tk::DnsMessage m =
      tk::ParseDnsMessage(AnswerBuilder().Record(name, tk::DnsType::A, AData("1.2.3.4")).Build());
  ASSERT_EQ(m.records.size(), 1u);
  EXPECT_EQ(m.records[0].ownerLabels.size(), 4u);
  // 3*63 + 61 letters plus 3 dots gives 253 characters.
  EXPECT_EQ(m.records[0].ownerName.size(), 3u * 63 + 61 + 3);
}

TEST(DnsMessage, MalformedNameInRecordDataLeavesTargetEmpty) {
  AnswerBuilder b;
  // Neither record-data name below can be read. The records are still listed with an empty target,
  // and their other fields are kept.
  const std::uint16_t ptrData = static_cast<std::uint16_t>(b.Offset() + 7 + 10);
  b.Record(Name("s.local"), tk::DnsType::PTR, Pointer(ptrData));  // points at itself
  // 0x3000 lies far beyond the end of this message.
  b.Record(Name("t.local"), tk::DnsType::SRV, SrvData(0, 0, 80, Pointer(0x3000)));
  b.Record(Name("u.local"), tk::DnsType::A, AData("10.1.2.3"));
  const tk::DnsMessage m = tk::ParseDnsMessage(b.Build());
  ASSERT_EQ(m.records.size(), 3u);
  EXPECT_EQ(m.records[0].target, "");
  EXPECT_EQ(m.records[1].target, "");
  EXPECT_EQ(m.records[1].port, 80);
  EXPECT_EQ(m.records[2].address, "10.1.2.3");
}

TEST(DnsMessage, RejectsDatagramsShorterThanAHeader) {
  // Anything under the 12-byte header throws. Exactly 12 zero bytes is a valid header with all
  // counts zero and no records.
  for (std::size_t size : {0u, 1u, 11u}) {
    SCOPED_TRACE(size);
    EXPECT_THROW(tk::ParseDnsMessage(Bytes(size, 0)), tk::DnsParseError);
  }
  EXPECT_TRUE(tk::ParseDnsMessage(Bytes(12, 0)).records.empty());
}

TEST(DnsMessage, RejectsEveryNonZeroResponseCodeNamingIt) {
  const struct {
    std::uint16_t code;
    const char* text;
  } cases[] = {{1, "format error"}, {2, "server failure"}, {3, "name error"},
               {4, "not implemented"}, {5, "refused"}, {6, "response code 6"},
               {15, "response code 15"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const Bytes datagram = AnswerBuilder()
                               .Flags(FlagResponse | c.code)
                               .Record(Name("a.local"), tk::DnsType::A, AData("1.2.3.4"))
                               .Build();
    try {
      tk::ParseDnsMessage(datagram);
      // Reached only if no exception was thrown.
      ADD_FAILURE() << "no error";
    } catch (const tk::DnsParseError& e) {
      EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
    }
  }
  // Other flag bits (opcode, QR, AA, RD, RA) don't matter.
  const Bytes datagram = AnswerBuilder()
                             .Flags(0xFDF0)
                             .Record(Name("a.local"), tk::DnsType::A, AData("1.2.3.4"))
                             .Build();
  // Flags 0xFDF0 set many bits but leave the response code at 0, so the record is read.
  EXPECT_EQ(tk::ParseDnsMessage(datagram).records.size(), 1u);
}

namespace {

// A message with one whole record, then a second one cut after `keep` bytes
// of its own (owner name "second.local" is 14 bytes, the fixed part 10).
Bytes CutSecondRecord(std::size_t keep, std::uint16_t flags) {
  AnswerBuilder whole;
  whole.Flags(flags).Record(Name("first.local"), tk::DnsType::A, AData("10.0.0.1"));
  // The second record starts here, and keep counts bytes from this point.
  const std::size_t firstEnd = whole.Offset();
  whole.Record(Name("second.local"), tk::DnsType::A, AData("10.0.0.2"));
  Bytes bytes = whole.Build();
  bytes.resize(firstEnd + keep);
  return bytes;
}

}  // namespace

TEST(DnsMessage, CutFixedPartRaisesUnlessTruncationFlagIsSet) {
  // Cut inside the owner name, after it, inside type, class, TTL and length.
  for (std::size_t keep : {1u, 7u, 13u, 14u, 15u, 17u, 20u, 23u}) {
    SCOPED_TRACE(keep);
    // Within the 14-byte owner name, type is at 14..15, class 16..17, TTL 18..21 and length
    // 22..23, so every keep value stops short of the data. Without TC the cut throws. With TC the
    // whole first record is kept and the cut one is dropped.
    EXPECT_THROW(tk::ParseDnsMessage(CutSecondRecord(keep, FlagResponse)), tk::DnsParseError);
    const tk::DnsMessage m =
        tk::ParseDnsMessage(CutSecondRecord(keep, FlagResponse | FlagTruncated));
    ASSERT_EQ(m.records.size(), 1u);
    EXPECT_EQ(m.records[0].ownerName, "first.local");
  }
}

TEST(DnsMessage, CutQuestionRaisesUnlessTruncationFlagIsSet) {
  const Bytes whole = AnswerBuilder()
                          .Question(Name("_http._tcp.local"))
                          .Record(Name("a.local"), tk::DnsType::A, AData("1.2.3.4"))
                          .Build();
  // The question name occupies 12..29 and the type and class 30..33. Size 13 ends inside the name,
  // 29 lacks its root byte, 30 lacks the type, 31 and 33 end inside type and class.
  for (std::size_t size : {13u, 29u, 30u, 31u, 33u}) {
    SCOPED_TRACE(size);
    Bytes cut(whole.begin(), whole.begin() + size);
    EXPECT_THROW(tk::ParseDnsMessage(cut), tk::DnsParseError);
    // The TC bit lives in the high flag byte, byte 2. With it set, the cut question gives an empty
    // list instead of an error.
    cut[2] |= FlagTruncated >> 8;
    EXPECT_TRUE(tk::ParseDnsMessage(cut).records.empty());
  }
}

TEST(DnsMessage, EndBetweenEntriesStopsQuietlyWhateverTheCounts) {
  for (std::uint16_t flags : {FlagResponse, std::uint16_t(FlagResponse | FlagTruncated)}) {
    // Header alone, announcing questions and records.
    EXPECT_TRUE(
        tk::ParseDnsMessage(AnswerBuilder().Flags(flags).Counts(3, 4, 5, 6).Build()).records.empty());
    // One whole record, more announced.
    const Bytes datagram = AnswerBuilder()
                               .Flags(flags)
                               .Question(Name("q.local"))
                               .Record(Name("a.local"), tk::DnsType::A, AData("1.2.3.4"))
                               .Counts(1, 9, 9, 9)
                               .Build();
    // Counts rewrites the header after building, so far more is announced than the single record
    // that is present. Reading stops at the end of the message without error.
    EXPECT_EQ(tk::ParseDnsMessage(datagram).records.size(), 1u);
  }
}

TEST(DnsMessage, BytesAfterTheAnnouncedRecordsAreIgnored) {
  // The stray 0xC0 after the last announced record would begin a pointer, but it is never read.
  const Bytes datagram = AnswerBuilder()
                             .Record(Name("a.local"), tk::DnsType::A, AData("1.2.3.4"))
                             .Raw({0xC0})
                             .Build();
  EXPECT_EQ(tk::ParseDnsMessage(datagram).records.size(), 1u);
}

TEST(DnsMessage, CutOrShortDataIsListedWithWhatItYields) {
  // Each case announces a data length and supplies the data that follows. The message ends there,
  // so short data is also cut data. A value is decoded only when its whole form fits; a long A
  // record still yields its first four bytes.
  const struct {
    const char* what;
    std::uint16_t type;
    std::uint16_t announced;
    Bytes data;  // what follows the fixed part; the message ends after it
    std::string address, target;
    std::vector<std::string> texts;
  } cases[] = {
      {"A cut", tk::DnsType::A, 4, {10, 0, 0}, "", "", {}},
      {"A short", tk::DnsType::A, 3, {10, 0, 0}, "", "", {}},
      {"A long", tk::DnsType::A, 6, {10, 0, 0, 9, 1, 1}, "10.0.0.9", "", {}},
      {"AAAA of 15 bytes", tk::DnsType::AAAA, 15, Bytes(15, 0xAB), "", "", {}},
      {"AAAA cut", tk::DnsType::AAAA, 16, Bytes(10, 0xAB), "", "", {}},
      {"PTR cut", tk::DnsType::PTR, 13, Labels("host") + Labels("lo"), "", "", {}},
      {"PTR whole", tk::DnsType::PTR, 12, Name("host.local"), "", "host.local", {}},
      {"SRV without target", tk::DnsType::SRV, 5, {0, 0, 0, 0, 0}, "", "", {}},
      {"SRV cut in target", tk::DnsType::SRV, 14, SrvData(0, 0, 80, Labels("ho")), "", "", {}},
      {"TXT cut", tk::DnsType::TXT, 20, TxtData({"SN=1", "MT=2"}) + Bytes{9, 'x'}, "", "",
       {"SN=1", "MT=2"}},
      {"TXT string longer than data", tk::DnsType::TXT, 6, Bytes{1, 'a', 9, 'b', 'c', 'd'}, "",
       "", {"a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes datagram = AnswerBuilder()
                               .RecordWithLength(Name("r.local"), c.type, c.announced, c.data)
                               .Build();
    const tk::DnsMessage m = tk::ParseDnsMessage(datagram);
    ASSERT_EQ(m.records.size(), 1u);
    EXPECT_EQ(m.records[0].ownerName, "r.local");
    // dataLength keeps the announced value even when fewer bytes are present.
    EXPECT_EQ(m.records[0].dataLength, c.announced);
    EXPECT_EQ(m.records[0].address, c.address);
    EXPECT_EQ(m.records[0].target, c.target);
    EXPECT_EQ(m.records[0].texts, c.texts);
  }
}

TEST(DnsMessage, ReadingGoesOnAfterTheAnnouncedDataLength) {
  // Each data length is wrong for its type: 2 bytes for A, 17 for AAAA, and a PTR name followed by
  // two extra bytes. The next record is still found at the announced end, and AAAA uses its first
  // 16 bytes.
  const Bytes datagram = AnswerBuilder()
                             .Record(Name("a.local"), tk::DnsType::A, {10, 0})
                             .Record(Name("b.local"), tk::DnsType::AAAA, Bytes(17, 0x11))
                             .Record(Name("c.local"), tk::DnsType::PTR, Name("d.local") + Bytes{7, 7})
                             .Record(Name("e.local"), tk::DnsType::A, AData("10.0.0.5"))
                             .Build();
  const tk::DnsMessage m = tk::ParseDnsMessage(datagram);
  ASSERT_EQ(m.records.size(), 4u);
  EXPECT_EQ(m.records[0].address, "");
  EXPECT_EQ(m.records[1].address, "1111:1111:1111:1111:1111:1111:1111:1111");
  EXPECT_EQ(m.records[2].target, "d.local");
  EXPECT_EQ(m.records[3].address, "10.0.0.5");
}

TEST(DnsMessage, TxtKeepsStringsInOrderAndLeavesOutEmptyOnes) {
  const Bytes datagram =
      AnswerBuilder().Record(Name("t.local"), tk::DnsType::TXT, TxtData({"", "a=1", "", "b", ""})).Build();
  const tk::DnsMessage m = tk::ParseDnsMessage(datagram);
  ASSERT_EQ(m.records.size(), 1u);
  EXPECT_EQ(m.records[0].texts, (std::vector<std::string>{"a=1", "b"}));
}

TEST(DnsMessage, OtherTypesKeepTheirRawFields) {
  // HINFO has the same encoding as TXT data, yet its texts stay empty: only TXT data is split into
  // texts.
  const Bytes hinfo = TxtData({"cpu", "os"});
  const Bytes datagram = AnswerBuilder()
                             .Record(Name("h.local"), tk::DnsType::HINFO, hinfo, 0x8001, 77)
                             .Record(Name("n.local"), tk::DnsType::NSEC, Name("n.local") + Bytes{0, 1, 0x40})
                             .Record(Name("x.local"), 0xFF00, {1, 2, 3})
                             .Build();
  const tk::DnsMessage m = tk::ParseDnsMessage(datagram);
  ASSERT_EQ(m.records.size(), 3u);
  EXPECT_EQ(m.records[0].type, tk::DnsType::HINFO);
  EXPECT_EQ(m.records[0].recordClass, 0x8001);
  EXPECT_EQ(m.records[0].ttl, 77u);
  EXPECT_EQ(m.records[0].data, hinfo);
  EXPECT_TRUE(m.records[0].texts.empty());
  EXPECT_EQ(m.records[1].type, tk::DnsType::NSEC);
  EXPECT_EQ(m.records[2].type, 0xFF00);
  EXPECT_EQ(m.records[2].data, (Bytes{1, 2, 3}));
}

TEST(DnsMessage, AddressTextForms) {
  // IPv4 is printed in decimal without padding. IPv6 is printed as eight groups of four upper-case
  // hex digits, without zero compression.
  const std::uint8_t v4a[4] = {0, 0, 0, 0}, v4b[4] = {255, 255, 255, 255}, v4c[4] = {10, 1, 20, 255};
  EXPECT_EQ(tk::FormatIPv4(v4a), "0.0.0.0");
  EXPECT_EQ(tk::FormatIPv4(v4b), "255.255.255.255");
  EXPECT_EQ(tk::FormatIPv4(v4c), "10.1.20.255");
  std::uint8_t v6[16] = {};
  EXPECT_EQ(tk::FormatIPv6Full(v6), "0000:0000:0000:0000:0000:0000:0000:0000");
  const std::uint8_t v6b[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0x0a, 0xab, 0xcd, 0xef, 0x01, 0, 0, 0, 1};
  EXPECT_EQ(tk::FormatIPv6Full(v6b), "2001:0DB8:0000:000A:ABCD:EF01:0000:0001");
}

// --------------------------------------------------------------- DNSResponse

TEST(DNSResponse, TypicalAnswerGivesTenLinesAndEveryResult) {
  for (std::uint16_t id : {0x0000, 0x1234, 0xFFFF}) {  // the identifier plays no part
    SCOPED_TRACE(id);
    const Parsed p = Parse(TypicalAnswer(id));
    EXPECT_TRUE(p.supported);
    // The same ten lines for any identifier.
    EXPECT_EQ(p.log, TypicalLines());
    EXPECT_EQ(p.ipv4, "192.168.1.50");
    EXPECT_EQ(p.ipv6, "FE80:0000:0000:0000:0211:22FF:FE33:4455");
    EXPECT_EQ(p.host, Host);
    EXPECT_EQ(p.serial, "123456");
    EXPECT_EQ(p.article, "1234567");
    EXPECT_EQ(p.domain, "Office");
  }
}

TEST(DNSResponse, AppendsToTheGivenLog) {
  // The parser appends to the log and leaves the earlier lines, including empty ones, in place.
  tk::StringList log{"earlier", ""};
  TDeviceAnnouncement found;
  ParseDNSResponse(ModelPrefixes, TypicalAnswer(), found, log);
  tk::StringList expected{"earlier", ""};
  for (const auto& line : TypicalLines()) expected.push_back(line);
  EXPECT_EQ(log, expected);
}

TEST(DNSResponse, QuestionsAreSkippedAndAuthorityRecordsNumbered) {
  // Numbering runs across the answer, authority and additional sections; the question is not
  // numbered.
  const Bytes datagram = AnswerBuilder()
                             .Question(Name("_http._tcp.local"))
                             .Record(Name("a.local"), tk::DnsType::A, AData("10.0.0.1"))
                             .Authority()
                             .Record(Name("z.local"), tk::DnsType::PTR, Name("y.local"))
                             .Additional()
                             .Record(Name("a.local"), tk::DnsType::AAAA,
                                     AaaaData({0x2001, 0xdb8, 0, 0, 0, 0, 0, 1}))
                             .Build();
  EXPECT_EQ(Parse(datagram).log,
            (tk::StringList{"1. [A] a.local", "    IPv4: 10.0.0.1", "2. [PTR] z.local",
                            "    Content: y.local", "3. [AAAA] a.local",
                            "    IPv6: 2001:0DB8:0000:0000:0000:0000:0000:0001"}));
}

TEST(DNSResponse, ModelTestLooksAtTxtOwnerNamesIgnoringCase) {
  // Only the TXT owner name is matched, against the prefixes in SupportedModelPrefixes, regardless
  // of case. A leading blank or a different word fails. An owner equal to a prefix counts; one
  // shorter than a prefix with its trailing blank does not.
  const struct {
    std::string owner;
    bool supported;
  } cases[] = {
      {"Tessarion LAN 4TE 123456._http._tcp.local", true},
      {"tessarion lan 4te 1._http._tcp.local", true},
      {"TAVIX 2 LAN DINRAIL ZARN._http._tcp.local", true},
      {"Tavix 2 LAN DINrail ZARN", true},  // exactly the prefix
      {"zarn network x", true},
      {"Zarn  LAN DINrail 1", true},
      {"Zarn LAN DINrail 1", false},  // the third prefix needs its two blanks
      {"ZARN 2 lan dinrail 9", true},
      {"Zarn Network", false},  // shorter than the prefix with its trailing blank
      {" Tessarion LAN 4TE 1", false},
      {"Tessarion LAN 2TE 1", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.owner);
    EXPECT_EQ(Parse(TxtAnswer(c.owner, {"SN=1"})).supported, c.supported);
  }
}

TEST(DNSResponse, ModelTestIgnoresOtherRecordTypesAndStaysTrue) {
  // PTR, SRV, A and HINFO records that carry a matching name do not count.
  const std::string model = "Zarn Network 42._http._tcp.local";
  const Bytes others = AnswerBuilder()
                           .Record(Name("_http._tcp.local"), tk::DnsType::PTR, Name(model))
                           .Record(Name(model), tk::DnsType::SRV, SrvData(0, 0, 80, Name("z.local")))
                           .Record(Name(model), tk::DnsType::A, AData("10.0.0.1"))
                           .Record(Name(model), tk::DnsType::HINFO, TxtData({"a", "b"}))
                           .Build();
  EXPECT_FALSE(Parse(others).supported);
  // A later TXT record with a non-matching owner does not turn a true result back to false.
  const Bytes later = AnswerBuilder()
                          .Record(Name(model), tk::DnsType::TXT, TxtData({"x=1"}))
                          .Record(Name("printer._http._tcp.local"), tk::DnsType::TXT, TxtData({"y=2"}))
                          .Build();
  EXPECT_TRUE(Parse(later).supported);
}

TEST(DNSResponse, TxtKeysAreExactAndTheLastMatchWins) {
  const struct {
    const char* what;
    // Each inner list is one TXT record's strings.
    std::vector<std::vector<std::string_view>> records;
    std::string serial, article, domain;
  } cases[] = {
      {"plain", {{"SN=1", "MT=2", "domain=D"}}, "1", "2", "D"},
      {"keys in other case set nothing", {{"sn=123", "Mt=2", "DOMAIN=x", "Domain=y"}}, "", "", ""},
      {"value may hold =", {{"domain=a=b", "SN==", "MT=x=y="}}, "=", "x=y=", "a=b"},
      {"key alone gives empty and overwrites", {{"SN=1", "MT=2", "SN=", "MT="}}, "", "", ""},
      {"key not at the start", {{"xSN=1", " MT=2", "subdomain=z"}}, "", "", ""},
      {"later record wins", {{"SN=1", "domain=A"}, {"SN=2"}}, "2", "", "A"},
      {"later empty value overwrites", {{"SN=1"}, {"SN="}}, "", "", ""},
      {"record without keys changes nothing", {{"SN=1"}, {"path=/"}}, "1", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AnswerBuilder b;
    for (const auto& texts : c.records) {
      Bytes data;
      // Each string is encoded on its own and appended, giving one record's data.
      for (std::string_view t : texts) data = data + TxtData({t});
      b.Record(Name("printer._http._tcp.local"), tk::DnsType::TXT, data);  // no model
    }
    const Parsed p = Parse(b.Build());
    // The owner never matches a model, yet the keys are still read. Reading keys does not depend
    // on the model test.
    EXPECT_FALSE(p.supported);
    EXPECT_EQ(p.serial, c.serial);
    EXPECT_EQ(p.article, c.article);
    EXPECT_EQ(p.domain, c.domain);
  }
}

TEST(DNSResponse, TxtDetailUsesCommaForm) {
  // The detail joins the strings with commas and skips empty ones. A string is quoted when it
  // holds a blank, comma, quote, tab, NUL or DEL, and its inner quotes are doubled. Non-ASCII
  // bytes, ';' and apostrophes stay bare.
  const struct {
    std::vector<std::string_view> texts;
    std::string detail;
  } cases[] = {
      {{}, "    Content: "},
      {{""}, "    Content: "},
      {{"a=1", "", "b"}, "    Content: a=1,b"},
      {{"name=My Device"}, "    Content: \"name=My Device\""},
      {{"list=a,b", "plain"}, "    Content: \"list=a,b\",plain"},
      {{"say=\"hi\""}, "    Content: \"say=\"\"hi\"\"\""},
      {{"tab=\t", "nul=\0x"sv}, "    Content: \"tab=\t\",\"nul=\0x\""s},
      {{"del=\x7f"}, "    Content: \"del=\x7f\""},
      {{"caf\xc3\xa9=1", "semi=a;b", "quote'=x"}, "    Content: caf\xc3\xa9=1,semi=a;b,quote'=x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.detail);
    Bytes data;
    // Each string is written by hand as a length byte plus its text, so the NUL inside "nul=\0x"
    // survives. The sv and s literals keep that NUL as well.
    for (std::string_view t : c.texts) {
      data.push_back(static_cast<std::uint8_t>(t.size()));
      data.insert(data.end(), t.begin(), t.end());
    }
    const Parsed p = Parse(AnswerBuilder().Record(Name("t.local"), tk::DnsType::TXT, data).Build());
    ASSERT_EQ(p.log.size(), 2u);
    EXPECT_EQ(p.log[0], "1. [TXT] t.local");
    EXPECT_EQ(p.log[1], c.detail);
  }
}

TEST(DNSResponse, SrvNameDropsLeadingServiceAndProtocolLabels) {
  // The header name drops the first two labels only when both start with '_', the first has more
  // than one character and another label follows. The detail line keeps the full owner.
  const struct {
    std::string owner, name;
  } cases[] = {
      {Instance, Instance},
      {"_http._tcp.local", "local"},
      {"_sip._udp.example.local", "example.local"},
      {"_http._tcp", "_http._tcp"},      // no further label
      {"_._tcp.local", "_._tcp.local"},  // first label too short
      {"_http.tcp.local", "_http.tcp.local"},
      {"x._http._tcp.local", "x._http._tcp.local"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.owner);
    const Parsed p = Parse(
        AnswerBuilder().Record(Name(c.owner), tk::DnsType::SRV, SrvData(0, 0, 80, Name("h.local"))).Build());
    EXPECT_EQ(p.log, (tk::StringList{"1. [SRV] " + c.name,
                                     "    OriginalName: " + c.owner + ", Target: h.local"}));
  }
}

TEST(DNSResponse, LaterAddressRecordsOverwriteEarlierOnes) {
  const Bytes datagram =
      AnswerBuilder()
          .Record(Name("one.local"), tk::DnsType::A, AData("10.0.0.1"))
          .Record(Name("one.local"), tk::DnsType::AAAA, AaaaData({0xfe80, 0, 0, 0, 0, 0, 0, 1}))
          .Record(Name("two.local"), tk::DnsType::A, AData("10.0.0.2"))
          .Record(Name("two.local"), tk::DnsType::AAAA, AaaaData({0xfe80, 0, 0, 0, 0, 0, 0, 2}))
          .Build();
  const Parsed p = Parse(datagram);
  EXPECT_EQ(p.ipv4, "10.0.0.2");
  EXPECT_EQ(p.host, "two.local");
  EXPECT_EQ(p.ipv6, "FE80:0000:0000:0000:0000:0000:0000:0002");
  // Eight lines: a header and a detail for each of the four records.
  EXPECT_EQ(p.log.size(), 8u);
}

// The second AAAA has only 8 bytes of data. It clears the IPv6 result instead of keeping the
// first, and its detail line, log[3], shows nothing after the colon.
TEST(DNSResponse, ShortAaaaRecordEmptiesTheIPv6Result) {
  const Bytes datagram =
      AnswerBuilder()
          .Record(Name("h.local"), tk::DnsType::AAAA, AaaaData({0xfe80, 0, 0, 0, 0, 0, 0, 1}))
          .Record(Name("h.local"), tk::DnsType::AAAA, Bytes(8, 0))
          .Build();
  const Parsed p = Parse(datagram);
  EXPECT_EQ(p.ipv6, "");
  EXPECT_EQ(p.log[3], "    IPv6: ");
}

TEST(DNSResponse, OtherRecordTypesGiveBareLinesAndChangeNothing) {
  const Bytes datagram = AnswerBuilder()
                             .Record(Name("h.local"), tk::DnsType::A, AData("10.0.0.1"))
                             .Record(Name("ns.local"), tk::DnsType::NS, Name("x.local"))
                             .Record(Name("hinfo.local"), tk::DnsType::HINFO, TxtData({"SN=9"}))
                             .Record(Name("h.local"), tk::DnsType::NSEC, Name("h.local") + Bytes{0, 1, 0x40})
                             .Record(Name(""), tk::DnsType::OPT, {}, 1440, 0)
                             .Build();
  const Parsed p = Parse(datagram);
  // The NS, HINFO, NSEC and OPT records get a header without a type tag and a detail of four
  // blanks. The SN=9 text in HINFO is not read as a serial.
  EXPECT_EQ(p.log, (tk::StringList{"1. [A] h.local", "    IPv4: 10.0.0.1", "2. ns.local", "    ",
                                   "3. hinfo.local", "    ", "4. h.local", "    ", "5. ", "    "}));
  EXPECT_EQ(p.host, "h.local");
  EXPECT_EQ(p.ipv4, "10.0.0.1");
  EXPECT_EQ(p.serial, "");
  EXPECT_FALSE(p.supported);
}

// One forged answer of 680 records used to add 1,362 log lines per sender.
// The first records are logged, one line counts the rest, and every record
// still counts for the results.
TEST(DNSResponse, AnAnswerOfManyRecordsLogsTheFirstOnesAndCountsTheRest) {
  AnswerBuilder b;
  // records - 1 A records numbered from 1, then one TXT. While i stays below 250 the third octet
  // is 0 and the last octet is i.
  const int records = MaxLoggedRecords + 40;
  for (int i = 1; i < records; ++i)
    b.Record(Name("n" + std::to_string(i) + ".local"), tk::DnsType::A,
             AData("10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250)));
  b.Record(Name(Instance), tk::DnsType::TXT, TxtData({"SN=77"}));
  const Parsed p = Parse(b.Build());
  // Two lines per logged record plus one summary line counting the remaining 40.
  ASSERT_EQ(p.log.size(), 2u * MaxLoggedRecords + 1);
  EXPECT_EQ(p.log[0], "1. [A] n1.local");
  // Index 2*MaxLoggedRecords - 2 is the header of record number MaxLoggedRecords, the last one
  // logged.
  EXPECT_EQ(p.log[2u * MaxLoggedRecords - 2], std::to_string(MaxLoggedRecords) + ". [A] n" +
                                                 std::to_string(MaxLoggedRecords) + ".local");
  EXPECT_EQ(p.log.back(), "[I] [mDNS] 40 further records of this answer are not logged");
  EXPECT_EQ(p.ipv4, "10.0.0.71");  // record 71, the last A record
  EXPECT_EQ(p.host, "n71.local");
  EXPECT_EQ(p.serial, "77");
  EXPECT_TRUE(p.supported);

  // Up to the bound every record is logged.
  AnswerBuilder atBound;
  for (int i = 0; i < MaxLoggedRecords; ++i)
    atBound.Record(Name("h.local"), tk::DnsType::A, AData("10.0.0.1"));
  // Exactly MaxLoggedRecords records: every record is logged and no summary line is added.
  EXPECT_EQ(Parse(atBound.Build()).log.size(), 2u * MaxLoggedRecords);
}

TEST(DNSResponse, ParseFailureRaisesWritesNoLineAndEmptiesResults) {
  // Response code 3 goes into the low bits of byte 3.
  const Bytes rcode3 = [] {
    Bytes b = TypicalAnswer();
    b[3] |= 3;
    return b;
  }();
  // Cut inside the second owner name without TC. Without a question, the record at offset 12 has
  // an owner pointer to itself.
  const Bytes cutNoTc = CutSecondRecord(5, FlagResponse);
  const Bytes loop = AnswerBuilder().Record(Pointer(12), tk::DnsType::A, AData("1.2.3.4")).Build();
  for (const Bytes& datagram : {Bytes(11, 0), rcode3, cutNoTc, loop}) {
    SCOPED_TRACE(datagram.size());
    tk::StringList log{"before"};
    // Pre-filled with "x" so that clearing is visible.
    TDeviceAnnouncement found{"x", "x", "x", "x", "x", "x"};
    EXPECT_THROW(ParseDNSResponse(ModelPrefixes, datagram, found, log), tk::DnsParseError);
    // No line is added, even for records that were read before the failure, such as the whole
    // first record of cutNoTc.
    EXPECT_EQ(log, tk::StringList{"before"});
    EXPECT_EQ(Joined(found), "");
  }
}

TEST(DNSResponse, TruncatedAnswerYieldsItsWholeRecordsOnly) {
  // Ends inside the owner name of the second record.
  const Parsed p = Parse(CutSecondRecord(5, FlagResponse | FlagTruncated));
  EXPECT_EQ(p.log, (tk::StringList{"1. [A] first.local", "    IPv4: 10.0.0.1"}));
  EXPECT_EQ(p.ipv4, "10.0.0.1");
  EXPECT_EQ(p.host, "first.local");
  EXPECT_THROW(Parse(CutSecondRecord(5, FlagResponse)), tk::DnsParseError);
}

TEST(DNSResponse, CutLastARecordKeepsEarlierAddressButTakesItsName) {
  Bytes datagram = AnswerBuilder()
                       .Record(Name("first.local"), tk::DnsType::A, AData("10.0.0.1"))
                       .Record(Name("cut.local"), tk::DnsType::A, AData("10.0.0.2"))
                       .Build();
  // The last 2 bytes of the final A data are removed, leaving half of its announced 4.
  datagram.resize(datagram.size() - 2);
  const Parsed p = Parse(datagram);
  // The cut record is still logged with a failure detail. The address from the earlier record is
  // kept, but the host name is taken from the cut one.
  EXPECT_EQ(p.log, (tk::StringList{"1. [A] first.local", "    IPv4: 10.0.0.1", "2. [A] cut.local",
                                   "    Failed to get IPv4: Invalid record data"}));
  EXPECT_EQ(p.ipv4, "10.0.0.1");
  EXPECT_EQ(p.host, "cut.local");
}

TEST(DNSResponse, HeaderWithoutRecordsYieldsNothingAlsoAfterAFullAnswer) {
  TDeviceAnnouncement found;
  tk::StringList log;
  // A full answer fills every field first, so the clearing below is visible.
  ASSERT_TRUE(ParseDNSResponse(ModelPrefixes, TypicalAnswer(), found, log));
  log.clear();
  // Header only, five answers announced with none present, and a question alone. Each returns
  // false, logs nothing and leaves the six fields empty.
  for (const Bytes& empty : {AnswerBuilder().Build(), AnswerBuilder().Counts(0, 5, 0, 0).Build(),
                             AnswerBuilder().Question(Name("_http._tcp.local")).Build()}) {
    EXPECT_FALSE(ParseDNSResponse(ModelPrefixes, empty, found, log));
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(Joined(found), "");
  }
}
