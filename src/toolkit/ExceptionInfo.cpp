#include "ExceptionInfo.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

namespace tk {

std::string ExceptionClassName(const std::exception& error) {
  const char* raw = typeid(error).name();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(raw, nullptr, nullptr, &status), std::free);
  std::string name = (status == 0 && demangled) ? demangled.get() : raw;
  // Template arguments may hold "::" of their own; such names stay whole.
  if (name.find('<') != std::string::npos) return name;
  auto colon = name.rfind("::");
  return colon == std::string::npos ? name : name.substr(colon + 2);
}

std::string CurrentExceptionMessage() {
  try {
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
