/*
 * Joins the core's player table to the code that talks to the master server. Advance lets the
 * schedule drive the exchange, while StepReport hands this object to the reporter as its source of
 * detections, read slot by slot from the core. A new client version travels the other way, through
 * a static callback into the core. Until Attach has supplied the core, no slot has a report and
 * version changes are dropped.
 */
#include "server/module/master_link.h"

#include "tovrel/master/master_settings.h"

namespace tovrel::server {

namespace {

master::ExchangeConfig MakeConfig(const master::MasterEndpoint& endpoint, master::PrintFn print, void* context,
                                  master::ClientVersionFn onVersion, void* versionContext) {
  master::ExchangeConfig config = master::ServerExchangeConfig(kModuleVersion, endpoint.host, endpoint.port);
  config.print = print;
  config.printContext = context;
  config.onClientVersionChanged = onVersion;
  config.clientVersionContext = versionContext;
  return config;
}

}  // namespace

MasterLink::MasterLink(master::MasterIo& io, const master::MasterEndpoint& endpoint, master::PrintFn print,
                       void* printContext, ServerSeam& seam)
    : print_(print),
      printContext_(printContext),
      seam_(seam),
      exchange_(io, MakeConfig(endpoint, print, printContext, &MasterLink::OnClientVersionChanged, this)),
      reporter_(io, endpoint.host, endpoint.port, master::kReportScrambleByte) {}

void MasterLink::Shutdown() {
  exchange_.Shutdown();
  reporter_.Shutdown();
}

// Only Restart turns into false, which ends as ModuleRun's return value.
bool MasterLink::Advance(uint32_t now, bool playersPresent) {
  return schedule_.Advance(now, playersPresent, exchange_, print_, printContext_) != master::ScheduleAction::Restart;
}

master::MasterResult MasterLink::StepReport(uint32_t now) { return reporter_.Run(now, *this); }

bool MasterLink::PendingReport(size_t slot, master::DetectionReport* out) {
  if (core_ == nullptr || slot >= kMaxPlayers) return false;
  const PlayerRecord& r = core_->Player(slot);
  // The field holds the detection number plus one, so 1 reports detection 0 and 8 reports
  // detection 7; zero and below mean nothing is waiting.
  if (r.pendingReport <= 0) return false;
  out->localPortNet = r.socket == kUnknownSocket ? 0 : seam_.LocalPortNet(r.socket);
  out->detection = static_cast<uint16_t>(r.pendingReport - 1);
  out->playerAddressNet = r.addressNet;
  out->playerPortNet = r.portNet;
  out->name = r.reportName;
  return true;
}

void MasterLink::MarkReported(size_t slot) {
  // Minus one fails PendingReport's test, so the same detection isn't offered again.
  if (core_ != nullptr && slot < kMaxPlayers) core_->MutablePlayer(slot).pendingReport = -1;
}

void MasterLink::OnClientVersionChanged(void* context, uint32_t version) {
  auto* self = static_cast<MasterLink*>(context);
  if (self->core_ != nullptr) self->core_->SetRequiredClientVersion(version);
}

}  // namespace tovrel::server
