#include "HttpStopScope.h"

#include <utility>

namespace tk {

namespace {
// A plain pointer to the innermost scope, not a token: a thread-local object
// with a destructor is unsafe with MinGW-w64, where the thread's exit can run
// that destructor after the variable's storage has been freed.
thread_local const HttpStopScope* currentScope = nullptr;
}  // namespace

HttpStopScope::HttpStopScope(std::stop_token token)
    : token_(std::move(token)), previous_(currentScope) {
  currentScope = this;
}

HttpStopScope::~HttpStopScope() { currentScope = previous_; }

std::stop_token HttpStopScope::Current() {
  return currentScope ? currentScope->token_ : std::stop_token();
}

}  // namespace tk
