// Connects the server core to the master server: the exchange schedule, the exchange itself,
// the detection reports (reading the player table) and the data the master supplied.
#pragma once
#include <memory>

#include "server/core/server_core.h"
#include "tovrel/master/detection_report.h"
#include "tovrel/master/master_config_file.h"
#include "tovrel/master/master_exchange.h"
#include "tovrel/master/master_schedule.h"

namespace tovrel::server {

class MasterLink final : public MasterPort, private master::DetectionReportSource {
 public:
  // `print` receives the exchange's texts; `seam` gives the local port of a player's socket.
  MasterLink(master::MasterIo& io, const master::MasterEndpoint& endpoint, master::PrintFn print,
             void* printContext, ServerSeam& seam);

  // The core whose players the exchange and the reports concern (set once, before Run).
  void Attach(ServerCore* core) { core_ = core; }
  // ModuleExit: closes open sockets and the update file.
  void Shutdown();

  void MarkDue(uint32_t now) override { schedule_.MarkDue(now); }
  bool Idle() const override { return schedule_.Idle(); }
  bool Advance(uint32_t now, bool playersPresent) override;
  master::MasterResult StepReport(uint32_t now) override;
  const master::MasterData& Data() const override { return exchange_.Data(); }

 private:
  size_t SlotCount() override { return kMaxPlayers; }
  bool PendingReport(size_t slot, master::DetectionReport* out) override;
  void MarkReported(size_t slot) override;
  static void OnClientVersionChanged(void* context, uint32_t version);

  master::PrintFn print_;
  void* printContext_;
  ServerSeam& seam_;
  ServerCore* core_ = nullptr;
  master::MasterExchange exchange_;
  master::DetectionReporter reporter_;
  master::ServerMasterSchedule schedule_;
};

}  // namespace tovrel::server
