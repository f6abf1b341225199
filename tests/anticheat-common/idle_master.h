// A master connection of the server core that is always idle and serves fixed data (benchmarks and
// fuzz targets, where the exchange itself is not the subject).
#pragma once
#include "server/core/server_core.h"

namespace tovrel::server::testing {

class IdleMaster : public MasterPort {
 public:
  master::MasterData data;
  void MarkDue(uint32_t) override {}
  bool Idle() const override { return true; }
  bool Advance(uint32_t, bool) override { return true; }
  master::MasterResult StepReport(uint32_t) override { return master::MasterResult::Done; }
  const master::MasterData& Data() const override { return data; }
};

}  // namespace tovrel::server::testing
