// When the server and the client step their master exchange, and what they print.
#include "tovrel/master/master_schedule.h"

namespace tovrel::master {
namespace {

// A null `print` only silences the schedule; its course stays the same.
void Say(PrintFn print, void* context, const char* text) {
  if (print) print(context, text);
}

}  // namespace

// Only an idle schedule becomes due here, so a call during a waiting or running exchange changes
// nothing. Advance never leaves Idle by itself: without this call no exchange begins.
void ServerMasterSchedule::MarkDue(uint32_t now) {
  if (state_ == MasterSchedule::Idle && timer_.Due(now)) state_ = MasterSchedule::Due;
}

ScheduleAction ServerMasterSchedule::Advance(uint32_t now, bool playersPresent,
                                             MasterExchange& exchange, PrintFn print,
                                             void* printContext) {
  if (state_ == MasterSchedule::Idle || !timer_.Due(now)) return ScheduleAction::Continue;
  // Players matter only at the start: once Running, the exchange is stepped to its end even if
  // everybody leaves.
  if (state_ == MasterSchedule::Due) {
    // The master is contacted only while somebody plays.
    if (!playersPresent) return ScheduleAction::Continue;
    state_ = MasterSchedule::Running;
  }
  switch (exchange.Run(now)) {
    case MasterResult::Pending:
      // The state stays Running, so the next step follows without delay and without another look
      // at the players.
      timer_.Set(now, 0);
      return ScheduleAction::Continue;
    case MasterResult::Failed:
      Say(print, printContext, "Update attempt failed");
      // Due rather than Idle: after the interval the attempt repeats without another MarkDue, but
      // it needs players again.
      state_ = MasterSchedule::Due;
      timer_.Set(now, kServerExchangeIntervalMs);
      return ScheduleAction::Continue;
    case MasterResult::Done:
      state_ = MasterSchedule::Idle;
      timer_.Set(now, kServerExchangeIntervalMs);
      return ScheduleAction::Continue;
    case MasterResult::Updated:
      state_ = MasterSchedule::Idle;
      timer_.Set(now, kServerExchangeIntervalMs);
      Say(print, printContext, "Update successfully completed. Restarting...");
      return ScheduleAction::Restart;
  }
  return ScheduleAction::Continue;
}

ScheduleAction ClientMasterSchedule::Advance(uint32_t now, MasterExchange& exchange,
                                             PrintFn print, void* printContext) {
  // The flag stays set through Pending and Failed, so a failed exchange is tried again after the
  // retry interval; Done and Updated clear it and end the stepping.
  if (!updateFlag_ || !timer_.Due(now)) return ScheduleAction::Continue;
  const MasterResult result = exchange.Run(now);
  timer_.Set(now, result == MasterResult::Pending ? 0 : kClientRetryIntervalMs);
  switch (result) {
    case MasterResult::Pending:
      break;
    case MasterResult::Failed:
      Say(print, printContext, "Update attempt failed");
      break;
    case MasterResult::Done:
      updateFlag_ = false;
      break;
    case MasterResult::Updated:
      updateFlag_ = false;
      Say(print, printContext, "Update successfully completed. Restarting...");
      return ScheduleAction::Restart;
  }
  return ScheduleAction::Continue;
}

}  // namespace tovrel::master
