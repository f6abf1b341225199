// The client's self-update through the master server: the update flag with its retry schedule
// and the shared exchange in its client form (kind 1, own version, address resolved at every
// exchange, Done at once on an equal version).
#pragma once
#include "client/core/client_seam.h"
#include "tovrel/master/master_config_file.h"
#include "tovrel/master/master_exchange.h"
#include "tovrel/master/master_schedule.h"

namespace tovrel::client {

class ClientMasterLink final : public UpdatePort {
 public:
  // `print` receives the exchange's texts (inside ModuleRun only).
  ClientMasterLink(master::MasterIo& io, const master::MasterEndpoint& endpoint, master::PrintFn print,
                   void* printContext);

  void RequestUpdate(uint32_t requiredVersion) override;
  bool UpdateWanted() const override { return schedule_.UpdateWanted(); }
  bool Advance(uint32_t now) override;
  // ModuleExit: closes an open socket and the update file.
  void Shutdown() { exchange_.Shutdown(); }

 private:
  master::PrintFn print_;
  void* printContext_;
  master::MasterExchange exchange_;
  master::ClientMasterSchedule schedule_;
};

}  // namespace tovrel::client
