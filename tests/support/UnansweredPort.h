// A loopback port where connection requests go unanswered: a listener that
// never accepts, its queue filled, so the kernel drops further requests and a
// connect waits as for an absent host.
#pragma once

#include <cstdint>
#include <memory>

namespace tfmtest {

class UnansweredPort {
 public:
  UnansweredPort();
  ~UnansweredPort();
  // False where the system refuses connections beyond the queue at once
  // (Windows answers with a reset): there is nothing that waits to test.
  bool Works() const { return works_; }
  std::uint16_t Port() const { return port_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  bool works_ = false;
  std::uint16_t port_ = 0;
};

}  // namespace tfmtest
