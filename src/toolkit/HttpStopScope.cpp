#include "HttpStopScope.h"

#include <utility>

namespace tk {

namespace {
thread_local std::stop_token currentToken;
}  // namespace

HttpStopScope::HttpStopScope(std::stop_token token)
    : previous_(std::exchange(currentToken, std::move(token))) {}

HttpStopScope::~HttpStopScope() { currentToken = std::move(previous_); }

std::stop_token HttpStopScope::Current() { return currentToken; }

}  // namespace tk
