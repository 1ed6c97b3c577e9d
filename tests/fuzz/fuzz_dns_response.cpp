// Feeds arbitrary datagrams to the multicast DNS answer parser. Besides the
// sanitizers' findings it checks what must hold for every input: an input is
// either rejected with DnsParseError, leaving no line and no result, or gives
// two lines per record, the second indented by four blanks, for the first
// MaxLoggedRecords records, and one line more when there are more.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "DnsMessage.h"
#include "uDNSResponse.h"
#include "uFirmwareVersion.h"

namespace {

const std::vector<std::string>& ModelPrefixes = SupportedModelPrefixes;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> datagram(data, size);
  TDeviceAnnouncement found{"-", "-", "-", "-", "-", "-"};
  tk::StringList log;
  try {
    ParseDNSResponse(ModelPrefixes, datagram, found, log);
  } catch (const tk::DnsParseError&) {
    if (!log.empty()) Fail("lines written for a rejected datagram");
    if (found != TDeviceAnnouncement{}) Fail("results left set for a rejected datagram");
    return 0;
  }
  const std::size_t records = tk::ParseDnsMessage(datagram).records.size();
  const std::size_t logged = std::min<std::size_t>(records, MaxLoggedRecords);
  if (log.size() != 2 * logged + (records > logged ? 1 : 0))
    Fail("not two lines per logged record and one for the rest");
  for (std::size_t i = 1; i < 2 * logged; i += 2)
    if (log[i].compare(0, 4, "    ") != 0) Fail("detail line not indented");
  return 0;
}
