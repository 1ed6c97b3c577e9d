/*
 * Turns exceptions into text. The class name comes from typeid, is demangled where the ABI header
 * exists, and is stripped of namespaces. The message and class of the exception in flight are
 * found by rethrowing it.
 */
#include "ExceptionInfo.h"

#include <cstdlib>
#include <memory>
#include <typeinfo>

#if __has_include(<cxxabi.h>)
#include <cxxabi.h>
#define TFM_HAVE_CXXABI 1
#endif

namespace tk {

std::string ExceptionClassName(const std::exception& error) {
  const char* raw = typeid(error).name();
#ifdef TFM_HAVE_CXXABI
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(raw, nullptr, nullptr, &status), std::free);
  // When demangling fails (non-zero status), the raw name is used as it stands.
  std::string name = (status == 0 && demangled) ? demangled.get() : raw;
#else
  // Compilers without the Itanium ABI give readable names ("class a::b").
  std::string name = raw;
  // Keeps the text after the last blank: "class std::runtime_error" becomes "std::runtime_error".
  if (auto blank = name.rfind(' '); blank != std::string::npos) name.erase(0, blank + 1);
#endif
  // Template arguments may hold "::" of their own; such names stay whole.
  if (name.find('<') != std::string::npos) return name;
  auto colon = name.rfind("::");
  // "std::runtime_error" becomes "runtime_error"; a name without "::" is returned whole.
  return colon == std::string::npos ? name : name.substr(colon + 2);
}

std::string CurrentExceptionMessage() {
  try {
    // The rethrow needs an active exception; called outside a handler, it ends in std::terminate.
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown error";
  }
}

std::string CurrentExceptionClassName() {
  try {
    throw;
  } catch (const std::exception& e) {
    return ExceptionClassName(e);
  } catch (...) {
    return "unknown";
  }
}

}  // namespace tk
