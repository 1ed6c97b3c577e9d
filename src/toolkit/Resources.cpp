/*
 * Keeps a process-wide table of named byte views and a set of hidden names, both guarded by one
 * mutex. A lookup tries the table first, then the hidden set, and on Windows finally the module's
 * own data resources. Registering a name takes it out of the hidden set; unregistering erases it
 * and hides it, which also hides a module resource of that name.
 */
#include "Resources.h"

#include <map>
#include <mutex>
#include <set>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace tk {
namespace {

// Function-local statics are built on first call, so start-up code in other files can register
// before this file's globals exist.
std::mutex& RegistryMutex() {
  static std::mutex m;
  return m;
}

std::map<std::string, RawResource, std::less<>>& Registry() {
  static std::map<std::string, RawResource, std::less<>> registry;
  return registry;
}

// Names taken away by UnregisterRawResource.
std::set<std::string, std::less<>>& Hidden() {
  static std::set<std::string, std::less<>> hidden;
  return hidden;
}

}  // namespace

void RegisterRawResource(std::string_view name, RawResource data) {
  std::lock_guard lock(RegistryMutex());
  Registry()[std::string(name)] = data;
  if (auto it = Hidden().find(name); it != Hidden().end()) Hidden().erase(it);
}

void UnregisterRawResource(std::string_view name) {
  std::lock_guard lock(RegistryMutex());
  auto it = Registry().find(name);
  if (it != Registry().end()) Registry().erase(it);
  Hidden().insert(std::string(name));  // hides a module resource of that name too
}

// The lock covers only the table and the hidden set; the module lookup below runs without it.
std::optional<RawResource> FindRawResource(std::string_view name) {
  {
    std::lock_guard lock(RegistryMutex());
    auto it = Registry().find(name);
    if (it != Registry().end()) return it->second;
    if (Hidden().find(name) != Hidden().end()) return std::nullopt;
  }
#ifdef _WIN32
  std::string key(name);
  HRSRC info = FindResourceA(nullptr, key.c_str(), MAKEINTRESOURCEA(10) /* RT_RCDATA */);
  if (!info) return std::nullopt;
  HGLOBAL handle = LoadResource(nullptr, info);
  if (!handle) return std::nullopt;
  auto* bytes = static_cast<const std::uint8_t*>(LockResource(handle));
  if (!bytes) return std::nullopt;
  // The view points into the loaded module image, which stays mapped for the life of the program.
  return RawResource(bytes, SizeofResource(nullptr, info));
#else
  return std::nullopt;
#endif
}

}  // namespace tk
