// Host-name lookups through the system resolver that a caller can give up
// on. The resolver call cannot be cut, so it runs on a helper thread; a wait
// that times out or is stopped leaves the helper behind, which ends by itself
// when the resolver returns. So a name server that never answers costs the
// caller its time-out, never the resolver's own minutes.
#pragma once

#include <chrono>
#include <functional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

namespace tk {

class HostLookupError : public std::runtime_error {
 public:
  HostLookupError(const std::string& message, int code)
      : std::runtime_error(message), code_(code) {}
  // The resolver's error code; 0 when the resolver gave no answer in time.
  int Code() const { return code_; }

 private:
  int code_;
};

enum class LookupFamily { IPv4, Any };

struct HostLookupResult {
  enum class Outcome { Found, Failed, TimedOut, Stopped };
  Outcome outcome = Outcome::Failed;
  int code = 0;                        // the resolver's, when Failed
  std::string message;                 // the failure's text, when Failed
  std::vector<std::string> addresses;  // in the resolver's order, when Found
};

// Waits at most timeout (zero or less: no limit) and until a stop is
// requested on the token.
HostLookupResult LookupHost(const std::string& host, LookupFamily family,
                            std::chrono::milliseconds timeout, std::stop_token stop = {});

// The first IPv4 address of the host in dotted form, or empty when the
// resolver has none. Throws HostLookupError with "Error resolving host %s:
// %s (%d)" (host, the resolver's text, its code) when the resolver fails,
// and with "Error resolving host %s: no answer within %s" when the time-out
// passes first.
std::string ResolveHostIPv4(const std::string& host, std::chrono::milliseconds timeout);

// The message of a failed lookup of host with the resolver's code.
std::string HostLookupErrorText(const std::string& host, int code);

// "10 min", "4 s", or "1500 ms" for a time that is not whole seconds.
std::string DurationText(std::chrono::milliseconds time);

// Replaces the system resolver in every lookup (nullptr puts it back). The
// replacement runs on the lookup's helper thread; it returns one address
// (empty for none) or throws HostLookupError. Tests use it for names whose
// lookup would leave the machine.
void SetHostLookupForTesting(std::function<std::string(const std::string& host)> lookup);

}  // namespace tk
