/*
 * Builds a loopback listener that never accepts, with a backlog of 0. It then tries up to eight
 * connects, each given 100 ms to complete. The first connect whose handler does not run in that
 * time shows that the queue is full, and it sets works_. The filler sockets stay in Impl so their
 * connections keep the queue full.
 */
#include "UnansweredPort.h"

#include <asio.hpp>
#include <chrono>
#include <vector>

namespace tfmtest {

// io is declared first, so it is destroyed after the listener and the fillers that use it.
struct UnansweredPort::Impl {
  asio::io_context io;
  asio::ip::tcp::acceptor listener{io};
  std::vector<std::unique_ptr<asio::ip::tcp::socket>> fillers;
};

UnansweredPort::UnansweredPort() : impl_(std::make_unique<Impl>()) {
  asio::ip::tcp::endpoint loopback(asio::ip::address_v4::loopback(), 0);
  impl_->listener.open(loopback.protocol());
  impl_->listener.bind(loopback);
  impl_->listener.listen(0);
  port_ = impl_->listener.local_endpoint().port();
  // Connections complete until the queue is full and one no longer does.
  for (int i = 0; i < 8 && !works_; ++i) {
    impl_->fillers.push_back(std::make_unique<asio::ip::tcp::socket>(impl_->io));
    // Shared so the flag outlives this iteration if the handler runs during a later run_for.
    auto answered = std::make_shared<bool>(false);
    impl_->fillers.back()->async_connect(impl_->listener.local_endpoint(),
                                         [answered](const std::error_code&) { *answered = true; });
    // run_for leaves the context stopped once it runs out of work; restart is needed before it can
    // run again.
    impl_->io.restart();
    impl_->io.run_for(std::chrono::milliseconds(100));
    works_ = !*answered;
  }
}

UnansweredPort::~UnansweredPort() = default;

}  // namespace tfmtest
