/*
 * Connects the client's update interface to the shared master exchange. RequestUpdate stores the
 * required version and raises the flag in the schedule; each Advance then lets the schedule drive
 * the exchange.
 */
#include "client/core/client_master_link.h"

#include "client/core/client_core.h"

namespace tovrel::client {

namespace {

master::ExchangeConfig MakeConfig(const master::MasterEndpoint& endpoint, master::PrintFn print, void* context) {
  master::ExchangeConfig config = master::ClientExchangeConfig(kModuleVersion, endpoint.host, endpoint.port);
  config.print = print;
  config.printContext = context;
  return config;
}

}  // namespace

ClientMasterLink::ClientMasterLink(master::MasterIo& io, const master::MasterEndpoint& endpoint,
                                   master::PrintFn print, void* printContext)
    : print_(print), printContext_(printContext), exchange_(io, MakeConfig(endpoint, print, printContext)) {}

void ClientMasterLink::RequestUpdate(uint32_t requiredVersion) {
  exchange_.RequireUpdateVersion(requiredVersion);
  schedule_.RequestUpdate();
}

bool ClientMasterLink::Advance(uint32_t now) {
  // Only Restart gives false; every other action, failures included, tells the caller to carry on.
  return schedule_.Advance(now, exchange_, print_, printContext_) != master::ScheduleAction::Restart;
}

}  // namespace tovrel::client
