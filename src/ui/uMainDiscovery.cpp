// Discovery control: the run's start and stop, the query cycle of each timer
// tick, the discovery server's three events and the start of query threads.
#include "uMain.h"

void TfrmMain::StartDiscovery() {}
void TfrmMain::StopDiscovery() {}
void TfrmMain::Timer1Timer() {}
void TfrmMain::btnDiscoveryClick() {}
void TfrmMain::MDNSServerAfterBind(tk::UdpServer&) {}
void TfrmMain::MDNSServerUDPRead(const std::vector<std::uint8_t>&, const tk::UdpBinding&,
                                 const tk::UdpPeer&) {}
void TfrmMain::MDNSServerUDPException(const tk::UdpBinding&, const std::string&,
                                      const std::string&) {}
void TfrmMain::StartQueryThread(const std::string&, const std::string&, const std::string&,
                                const std::string&, const std::string&, const std::string&,
                                const std::string&, bool, bool) {}
