// The simulator started by the host-side broker (tests/devicesim/broker.py):
// the test program under Wine cannot start a host process with pipes, but it
// can reach the host's loopback. The broker's port comes from the environment
// variable TFM_DEVICESIM_BROKER, which the test stage sets.
#ifdef _WIN32

#include "SimProcess.h"

#include "JsonQuote.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdlib>

namespace tfmtest {

namespace {

// Writes the simulator's arguments as one JSON array of quoted strings, ended by a newline. A
// comma goes before every item except the first, which is known by out still holding only the
// bracket. Two items a and b give "[" + JsonQuote(a) + "," + JsonQuote(b) + "]\n".
std::string JsonArray(const std::vector<std::string>& items) {
  std::string out = "[";
  for (const std::string& item : items) {
    if (out.size() > 1) out += ',';
    out += JsonQuote(item);
  }
  return out + "]\n";
}

}  // namespace

// Owns the broker connection and the Winsock start-up. Each member is set only after its step
// succeeds, so the destructor undoes exactly what Start got done.
struct SimProcess::Impl {
  SOCKET socket = INVALID_SOCKET;
  bool started = false;
  ~Impl() {
    // Closing the connection makes the broker end the simulator.
    if (socket != INVALID_SOCKET) closesocket(socket);
    if (started) WSACleanup();
  }
};

SimProcess::SimProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SimProcess::~SimProcess() = default;

std::unique_ptr<SimProcess> SimProcess::Start(const std::vector<std::string>& simulatorArgs,
                                              std::string& error) {
  const char* broker = std::getenv("TFM_DEVICESIM_BROKER");
  if (!broker || !*broker) {
    error = "TFM_DEVICESIM_BROKER is not set (the Windows tests start the simulated device "
            "through tests/devicesim/broker.py on the host)";
    return nullptr;
  }
  // Made before WSAStartup, so every early return below releases what was already set up through
  // the destructor.
  auto impl = std::make_unique<Impl>();
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
    error = "WSAStartup failed";
    return nullptr;
  }
  // Set only after success, so WSACleanup is called only for a successful WSAStartup.
  impl->started = true;

  const std::string address = broker;
  // The port is the text after the last colon, and the part before it must be a dotted IPv4
  // address for inet_pton.
  const auto colon = address.rfind(':');
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<u_short>(std::atoi(address.substr(colon + 1).c_str())));
  if (colon == std::string::npos ||
      inet_pton(AF_INET, address.substr(0, colon).c_str(), &to.sin_addr) != 1) {
    error = "TFM_DEVICESIM_BROKER is not an IPv4 address and port: " + address;
    return nullptr;
  }
  impl->socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (impl->socket == INVALID_SOCKET ||
      connect(impl->socket, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    error = "cannot reach the simulator broker at " + address + " (error " +
            std::to_string(WSAGetLastError()) + ")";
    return nullptr;
  }
  // Wrapped before the first write, so a failed write returns null and the destructor closes the
  // socket.
  std::unique_ptr<SimProcess> process(new SimProcess(std::move(impl)));
  if (!process->Write(JsonArray(simulatorArgs))) {
    error = "the simulator broker closed the connection";
    return nullptr;
  }
  return process;
}

bool SimProcess::Write(std::string_view text) {
  for (size_t sent = 0; sent < text.size();) {
    int n = send(impl_->socket, text.data() + sent, static_cast<int>(text.size() - sent), 0);
    // send may take fewer bytes than offered; the loop sends the rest, and a zero or negative
    // result ends it with false.
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

bool SimProcess::Read(std::string& buffer, int timeoutMs) {
  WSAPOLLFD p{impl_->socket, POLLRDNORM, 0};
  // WSAPoll gives 0 on time-out and a negative value on error; both return false.
  if (WSAPoll(&p, 1, timeoutMs) <= 0) return false;
  char chunk[65536];
  int n = recv(impl_->socket, chunk, sizeof chunk, 0);
  // recv gives 0 when the broker closes and a negative value on error; both end the read with
  // false.
  if (n <= 0) return false;
  buffer.append(chunk, static_cast<size_t>(n));
  return true;
}

}  // namespace tfmtest

#endif  // _WIN32
