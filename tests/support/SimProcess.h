// The simulated device's process and the line channel to its standard input
// and output. On Linux the launcher starts it as a child; the Windows test
// program runs under Wine and asks the host-side broker
// (tests/devicesim/broker.py, address in TFM_DEVICESIM_BROKER) to start it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tfmtest {

class SimProcess {
 public:
  // Starts devicesim.py with the arguments; null with the reason in error.
  static std::unique_ptr<SimProcess> Start(const std::vector<std::string>& simulatorArgs,
                                           std::string& error);
  ~SimProcess();  // ends the simulator
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  // Writes all of the text; false when the channel is gone.
  bool Write(std::string_view text);
  // Appends what arrives within timeoutMs; false on time-out, end or error.
  bool Read(std::string& buffer, int timeoutMs);

 private:
  struct Impl;
  explicit SimProcess(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tfmtest
