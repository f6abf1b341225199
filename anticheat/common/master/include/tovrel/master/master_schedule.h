// When the modules talk to the master server. The server: Idle -> Due (its timer) -> Running
// (a player is connected) -> Idle (Done, Updated) or Due again (Failed). The client: while its
// update flag is 1, again 15000 ms after a Failed exchange and at once after a Pending one.
#pragma once

#include <cstdint>

#include "tovrel/master/master_exchange.h"

namespace tovrel::master {

constexpr uint32_t kServerExchangeIntervalMs = 115000;
constexpr uint32_t kClientRetryIntervalMs = 15000;

// (last run, interval) in unsigned 32-bit ticks; due when now - last >= interval. Starts due.
struct MasterTimer {
  uint32_t last = 0;
  uint32_t interval = 0;
  bool Due(uint32_t now) const { return static_cast<uint32_t>(now - last) >= interval; }
  void Set(uint32_t now, uint32_t newInterval) { last = now; interval = newInterval; }
};

enum class MasterSchedule : uint32_t { Idle = 0, Due = 1, Running = 2 };

// What ModuleRun does after the master step.
enum class ScheduleAction {
  Continue,  // keep going
  Restart,   // a verified update is stored: ModuleRun returns false
};

class ServerMasterSchedule {
 public:
  // ModuleRun step 2: Idle and the timer due -> Due.
  void MarkDue(uint32_t now);
  // Step 7: starts (only with players present) and steps the exchange; prints "Update attempt
  // failed" or "Update successfully completed. Restarting..." through the exchange's printer.
  ScheduleAction Advance(uint32_t now, bool playersPresent, MasterExchange& exchange,
                         PrintFn print, void* printContext);
  // While not Idle no requests go to the players and their time-outs stand still.
  bool Idle() const { return state_ == MasterSchedule::Idle; }
  MasterSchedule State() const { return state_; }
  const MasterTimer& Timer() const { return timer_; }

 private:
  MasterSchedule state_ = MasterSchedule::Idle;
  MasterTimer timer_;
};

class ClientMasterSchedule {
 public:
  // The server told us we are out of date (Part of the client protocol): update flag 1.
  void RequestUpdate() { updateFlag_ = true; }
  bool UpdateWanted() const { return updateFlag_; }
  // ModuleRun: while the flag is 1 and the timer is due, steps the exchange; prints like the
  // server's schedule.
  ScheduleAction Advance(uint32_t now, MasterExchange& exchange, PrintFn print, void* printContext);

 private:
  bool updateFlag_ = false;
  MasterTimer timer_;
};

}  // namespace tovrel::master
