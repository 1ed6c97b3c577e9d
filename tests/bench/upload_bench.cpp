// Upload benchmark: posts the program's migration image, framed as the
// upload frames it, to a loopback server that takes it as fast as it can and
// answers, RUNS times (default 15), and prints the median wall time of the
// POST with the fastest and slowest run. The transfer events are handled as
// the window would have them (counted, nothing shown).
#include <asio.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "HttpClient.h"
#include "uFirmwareVersion.h"
#include "uZarnDevice.h"

namespace {

using Clock = std::chrono::steady_clock;

// Serves the given number of requests one after the other: reads the head
// and the body its Content-Length announces, answers 200.
void Serve(asio::ip::tcp::acceptor& acceptor, int requests) {
  std::vector<char> buffer(256 * 1024);
  for (int i = 0; i < requests; ++i) {
    asio::ip::tcp::socket socket(acceptor.get_executor());
    acceptor.accept(socket);
    asio::streambuf head;
    const std::size_t headLength = asio::read_until(socket, head, "\r\n\r\n");
    std::string text(asio::buffers_begin(head.data()), asio::buffers_begin(head.data()) + headLength);
    const std::size_t at = text.find("Content-Length: ");
    std::size_t left = at == std::string::npos ? 0 : std::stoul(text.substr(at + 16));
    left -= std::min(left, head.size() - headLength);
    while (left > 0) left -= socket.read_some(asio::buffer(buffer.data(), std::min(left, buffer.size())));
    asio::write(socket, asio::buffer(std::string("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")));
    std::error_code ignored;
    socket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  if (!LoadFirmwareResources(std::string(MigrationFirmwareResource), std::string(FinalFirmwareResource))) {
    std::fprintf(stderr, "the firmware images are missing\n");
    return 1;
  }
  const std::string head = "--bench\r\nContent-Disposition: form-data; name=\"file\"; filename=\"firmware1.bin\"\r\n"
                           "Content-Type: application/octet-stream\r\n\r\n";
  const std::string tail = "\r\n--bench--\r\n";
  auto bytes = [](const std::string& text) {
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  };

  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
  const std::string url = "http://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port()) + "/";
  std::thread server([&] { Serve(acceptor, runs); });

  std::vector<double> ms;
  long long events = 0;
  for (int i = 0; i < runs; ++i) {
    tk::HttpClient client;
    client.SetWorkHandlers({[&](tk::WorkMode, int64_t) { ++events; }, [&](tk::WorkMode, int64_t) { ++events; },
                            [&](tk::WorkMode) { ++events; }});
    const auto start = Clock::now();
    client.PostStream(url, "multipart/form-data; boundary=bench", {bytes(head), MigrationFirmwareStream, bytes(tail)});
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  server.join();

  std::vector<double> sorted = ms;
  std::sort(sorted.begin(), sorted.end());
  std::printf("POST of the %zu-byte image to loopback, %d runs: median %.2f ms (fastest %.2f, slowest %.2f), "
              "%lld transfer events\n",
              MigrationFirmwareStream.size(), runs, sorted[sorted.size() / 2], sorted.front(), sorted.back(),
              events / runs);
  return 0;
}
