/*
 * Decides whether the process runs inside a namespace lab, first from environment variables and
 * then from the network itself. It returns a readable reason for the first check that fails. On
 * Linux, the process's network namespace is compared with the named one under /run/netns by device
 * and inode. Under Windows, the adapter list may hold only the lab's IPv4 address and link-local
 * IPv6 addresses. InsideTheLabOrExplain prints that reason to standard error.
 */
#include "LabEnvironment.h"

#include <cstdio>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstdlib>
#include <filesystem>

#include "uLocalAddressList.h"

namespace tfmtest {
namespace {

std::string EnvText(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

std::string WhyNotInsideTheLab() {
  const std::string json = EnvText("TFM_LAB_JSON");
  if (json.empty()) return "TFM_LAB_JSON is not set";
  if (!std::filesystem::exists(json)) return "TFM_LAB_JSON names no file: " + json;
  const std::string name = EnvText("TFM_LAB_HOST_NETNS");
  // Requiring the tfmlab- prefix and no slash keeps the name from reaching outside /run/netns once
  // joined to the path below.
  if (!name.starts_with("tfmlab-") || name.find('/') != std::string::npos)
    return "TFM_LAB_HOST_NETNS does not name a lab namespace";
#ifdef _WIN32
  // A Windows program (under Wine) cannot see its namespace; it can see that
  // the system lists no address but the lab's: Wine's adapter list follows
  // the namespace of its wineserver.
  const std::string labIPv4 = EnvText("TFM_LAB_HOST_IPV4");
  const TLocalAddressList list = GetLocalAddressList();
  if (list.empty()) return "the adapter list is empty";
  for (const TLocalAddress& entry : list) {
    // IPv6 entries pass only when they start with FE80: in upper case; any other entry ends the
    // check with that address named.
    const bool lab = entry.IPVersion == tk::IPVersion::IPv4 ? entry.Address == labIPv4
                                                            : entry.Address.starts_with("FE80:");
    if (!lab) return "the adapter list holds " + entry.Address + ", which is no lab address";
  }
  return {};
#else
  struct stat own {};
  struct stat lab {};
  if (::stat("/proc/self/ns/net", &own) != 0)
    return "the network namespace of this process cannot be identified";
  const std::string path = "/run/netns/" + name;
  if (::stat(path.c_str(), &lab) != 0) return path + " does not exist";
  // Equal device and inode mean both paths refer to the same namespace object.
  if (own.st_dev != lab.st_dev || own.st_ino != lab.st_ino)
    return "this process does not run in the network namespace " + name;
  return {};
#endif
}

// Prints nothing when the process is inside a lab.
bool InsideTheLabOrExplain(const char* program) {
  const std::string refusal = WhyNotInsideTheLab();
  if (refusal.empty()) return true;
  std::fprintf(stderr,
               "%s: refusing to run outside the namespace lab: %s.\n"
               "It sends multicast DNS queries; run it through\n"
               "  tests/lab/lab.sh run --devices 3 -- %s\n",
               program, refusal.c_str(), program);
  return false;
}

}  // namespace tfmtest
