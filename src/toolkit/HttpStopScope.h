// The stop token that HTTP clients made on the calling thread obey. A worker
// thread sets it for the time of its work, so that its owner can cut every
// request of the clients made deep inside that work (the device layer makes
// a client per operation) with one stop request.
#pragma once

#include <stop_token>

namespace tk {

class HttpStopScope {
 public:
  // The token applies to the calling thread until the scope ends.
  explicit HttpStopScope(std::stop_token token);
  ~HttpStopScope();
  HttpStopScope(const HttpStopScope&) = delete;
  HttpStopScope& operator=(const HttpStopScope&) = delete;

  // The calling thread's token; one that never stops outside any scope.
  static std::stop_token Current();

 private:
  std::stop_token token_;
  const HttpStopScope* previous_;
};

}  // namespace tk
