// Message and class name of an exception, for handlers that report errors by
// text (an error box, a log line, a UDP server's exception event).
#pragma once

#include <exception>
#include <string>

namespace tk {

// The exception's own class name without namespaces, e.g. "EDNSParseError"
// or "runtime_error".
std::string ExceptionClassName(const std::exception& error);

// Message and class name of the exception in flight; use inside a catch
// block. An exception that is not a std::exception gives "Unknown error" and
// "unknown".
std::string CurrentExceptionMessage();
std::string CurrentExceptionClassName();

}  // namespace tk
