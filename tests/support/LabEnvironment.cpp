#include "LabEnvironment.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

namespace tfmtest {
namespace {

std::string EnvText(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

std::string WhyNotInsideTheLab() {
#ifdef _WIN32
  return "the namespace lab exists on Linux only";
#else
  const std::string json = EnvText("TFM_LAB_JSON");
  if (json.empty()) return "TFM_LAB_JSON is not set";
  if (!std::filesystem::exists(json)) return "TFM_LAB_JSON names no file: " + json;
  const std::string name = EnvText("TFM_LAB_HOST_NETNS");
  if (!name.starts_with("tfmlab-") || name.find('/') != std::string::npos)
    return "TFM_LAB_HOST_NETNS does not name a lab namespace";
  struct stat own {};
  struct stat lab {};
  if (::stat("/proc/self/ns/net", &own) != 0)
    return "the network namespace of this process cannot be identified";
  const std::string path = "/run/netns/" + name;
  if (::stat(path.c_str(), &lab) != 0) return path + " does not exist";
  if (own.st_dev != lab.st_dev || own.st_ino != lab.st_ino)
    return "this process does not run in the network namespace " + name;
  return {};
#endif
}

}  // namespace tfmtest
