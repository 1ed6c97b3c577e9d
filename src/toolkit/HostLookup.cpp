/*
 * Resolves host names with a time limit. LookupHost starts a detached thread that runs
 * getaddrinfo, or a test replacement, and then waits on a shared PendingLookup until the thread
 * sets done, the time-out passes or a stop is requested. The state is held by shared_ptr, so a
 * helper that finishes after its caller has returned still writes to live memory. ResolveHostIPv4
 * turns the outcome into an address or a HostLookupError, and failures are worded through
 * HostLookupErrorText.
 */
#include "HostLookup.h"

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>

#include "WideText.h"
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace tk {
namespace {

using Lookup = std::function<std::string(const std::string&)>;

// A function-local static; SetHostLookupForTesting assigns it, and LookupHost copies it before
// starting each helper.
Lookup& LookupOverride() {
  static Lookup lookup;
  return lookup;
}

#ifdef _WIN32
// The resolver needs the socket library started once per process.
void StartSockets() {
  // The static initializer runs WSAStartup once even when several helpers start together; its
  // result is not checked further.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}
#else
void StartSockets() {}
#endif

// A deleter for unique_ptr, so the resolver's list is freed on every return path; a null list is
// never passed to it.
struct AddrInfoFree {
  void operator()(addrinfo* info) const { freeaddrinfo(info); }
};

// An entry's address as text; a scoped IPv6 address keeps its zone index.
std::string AddressText(const addrinfo& info) {
  // INET6_ADDRSTRLEN is large enough for IPv4 text as well.
  char text[INET6_ADDRSTRLEN] = {};
  if (info.ai_family == AF_INET) {
    const auto* address = reinterpret_cast<const sockaddr_in*>(info.ai_addr);
    if (!inet_ntop(AF_INET, &address->sin_addr, text, sizeof text)) return {};
    return text;
  }
  const auto* address = reinterpret_cast<const sockaddr_in6*>(info.ai_addr);
  if (!inet_ntop(AF_INET6, &address->sin6_addr, text, sizeof text)) return {};
  std::string result = text;
  // A link-local address keeps its interface, for example "fe80::1%3".
  if (address->sin6_scope_id != 0) result += "%" + std::to_string(address->sin6_scope_id);
  return result;
}

// The blocking part, on the helper thread.
HostLookupResult SystemLookup(const std::string& host, LookupFamily family) {
  StartSockets();
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = family == LookupFamily::IPv4 ? AF_INET : AF_UNSPEC;
  // Asking for one socket type makes each address appear once rather than once per socket type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int code = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  std::unique_ptr<addrinfo, AddrInfoFree> owner(found);
  HostLookupResult result;
  if (code != 0) {
    result.code = code;
    result.message = HostLookupErrorText(host, code);
    return result;
  }
  result.outcome = HostLookupResult::Outcome::Found;
  for (const addrinfo* info = found; info; info = info->ai_next) {
    if (!info->ai_addr || (info->ai_family != AF_INET && info->ai_family != AF_INET6)) continue;
    if (family == LookupFamily::IPv4 && info->ai_family != AF_INET) continue;
    std::string text = AddressText(*info);
    // Addresses that fail to convert are dropped, so Found can come with an empty list.
    if (!text.empty()) result.addresses.push_back(std::move(text));
  }
  return result;
}

// The replacement's one address becomes a one-entry list, and an empty string becomes Found with
// none. A HostLookupError becomes Failed with its code; other exceptions reach the helper's own
// handler.
HostLookupResult ReplacedLookup(const Lookup& lookup, const std::string& host) {
  HostLookupResult result;
  try {
    std::string address = lookup(host);
    result.outcome = HostLookupResult::Outcome::Found;
    if (!address.empty()) result.addresses.push_back(std::move(address));
  } catch (const HostLookupError& e) {
    result.code = e.Code();
    result.message = e.what();
  }
  return result;
}

// What the waiting caller and the helper thread share; the helper may
// outlive the caller.
struct PendingLookup {
  std::mutex mutex;
  // condition_variable_any is needed because its waits accept a stop_token.
  std::condition_variable_any changed;
  bool done = false;
  HostLookupResult result;
};

// The system's text for a resolver error code.
std::string ResolverMessage(int code) {
#ifdef _WIN32
  // The resolver's codes are Windows socket error codes; the wide-character
  // build has no narrow gai_strerror.
  return SystemErrorMessage(static_cast<unsigned long>(code));
#else
  return gai_strerror(code);
#endif
}

}  // namespace

HostLookupResult LookupHost(const std::string& host, LookupFamily family,
                            std::chrono::milliseconds timeout, std::stop_token stop) {
  auto pending = std::make_shared<PendingLookup>();
  Lookup replaced = LookupOverride();
  try {
    // The helper owns copies of host and the replacement plus a share of pending. It stores the
    // result under the mutex and notifies after unlocking.
    std::thread([pending, host, family, replaced = std::move(replaced)] {
      HostLookupResult result;
      try {
        result = replaced ? ReplacedLookup(replaced, host) : SystemLookup(host, family);
      } catch (const std::exception& e) {
        // Resets to a default result, which is Failed with code 0.
        result = HostLookupResult{};
        result.message = "Error resolving host " + host + ": " + e.what();
      }
      {
        std::lock_guard lock(pending->mutex);
        pending->result = std::move(result);
        pending->done = true;
      }
      pending->changed.notify_all();
    }).detach();
  } catch (const std::system_error& e) {
    // std::thread throws std::system_error when no thread can be started, and that becomes a
    // Failed result.
    HostLookupResult result;
    result.message = "Error resolving host " + host + ": " + e.what();
    return result;
  }

  std::unique_lock lock(pending->mutex);
  const auto done = [&] { return pending->done; };
  // Both waits return the predicate's value, so finished is false only after a stop request or a
  // time-out.
  const bool finished = timeout.count() > 0 ? pending->changed.wait_for(lock, stop, timeout, done)
                                            : pending->changed.wait(lock, stop, done);
  if (finished) return std::move(pending->result);
  HostLookupResult result;
  // When the stop and the time-out coincide, Stopped is reported.
  result.outcome = stop.stop_requested() ? HostLookupResult::Outcome::Stopped
                                         : HostLookupResult::Outcome::TimedOut;
  return result;
}

std::string HostLookupErrorText(const std::string& host, int code) {
  return "Error resolving host " + host + ": " + ResolverMessage(code) + " (" +
         std::to_string(code) + ")";
}

std::string DurationText(std::chrono::milliseconds time) {
  // 120000 gives "2 min", 90000 gives "90 s", 1500 gives "1500 ms", and 0 gives "0 s".
  if (time.count() >= 60000 && time.count() % 60000 == 0)
    return std::to_string(time.count() / 60000) + " min";
  if (time.count() % 1000 == 0) return std::to_string(time.count() / 1000) + " s";
  return std::to_string(time.count()) + " ms";
}

std::string ResolveHostIPv4(const std::string& host, std::chrono::milliseconds timeout) {
  HostLookupResult result = LookupHost(host, LookupFamily::IPv4, timeout);
  switch (result.outcome) {
    case HostLookupResult::Outcome::Found:
      // Found with no IPv4 address gives an empty string rather than an error.
      return result.addresses.empty() ? std::string() : result.addresses.front();
    case HostLookupResult::Outcome::Failed:
      throw HostLookupError(result.message, result.code);
    // Only TimedOut arrives here, because the default stop_token has no stop state and can never
    // be stopped.
    default:
      throw HostLookupError(
          "Error resolving host " + host + ": no answer within " + DurationText(timeout), 0);
  }
}

void SetHostLookupForTesting(std::function<std::string(const std::string& host)> lookup) {
  // An empty function makes later lookups use the system resolver again.
  LookupOverride() = std::move(lookup);
}

}  // namespace tk
