// Hands detection reports from the event loop to a store on a writer thread of its own.
//
// Submit only locks a mutex and appends: the event loop never waits for a disk or a database.
// The writer takes up to kMaxReportBatch rows at a time and stores them in one transaction, so a
// burst costs few commits. While the store fails (a database down, a full disk) the rows wait and
// the writer retries with growing pauses (0.25 s up to 5 s); the rows waiting, including the batch
// being written, are bounded, and reports beyond the bound are dropped, counted and logged
// (they stay in the log). Log lines: one when the store fails, one when it works again, one when
// the bound is first hit, and the count of dropped reports once writing goes on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "master_log.h"
#include "report_record.h"
#include "report_store.h"

namespace tovrel::mastersrv {

constexpr size_t kDefaultReportQueueBound = 100000;

class ReportQueue : public ReportSink {
 public:
  ReportQueue(std::unique_ptr<ReportStore> store, size_t bound, MasterLog& log);
  // Stops with a grace of 5 s for rows still waiting.
  ~ReportQueue() override;
  ReportQueue(const ReportQueue&) = delete;
  ReportQueue& operator=(const ReportQueue&) = delete;

  void Start();
  // Stamps the time and queues the row (or counts it as dropped). Never blocks on the store.
  void Submit(ReportRecord record) override;
  // Stores what is waiting, trying for at most `grace` while the store fails, then ends the
  // writer; rows left are counted in the log. False when the writer is still stuck inside the
  // store a second after the grace: it is left behind, and the caller must end the process
  // without running destructors (std::_Exit).
  bool Stop(std::chrono::milliseconds grace);

  struct Counts {
    size_t stored = 0;
    size_t waiting = 0;  // queued and in the batch being written
    size_t dropped = 0;
    size_t failedWrites = 0;  // each one followed by a retry (or the end of the grace at a stop)
  };
  Counts Snapshot();

 private:
  void Run();
  void WriteUntilStopped();
  // Waits `pause` unless stopping; false when the grace after Stop has run out.
  bool PauseBeforeRetry(std::chrono::milliseconds pause);

  std::unique_ptr<ReportStore> store_;
  const size_t bound_;
  MasterLog& log_;
  std::thread writer_;
  std::mutex mutex_;
  std::condition_variable wake_;      // the writer: rows queued, or stopping
  std::condition_variable finishedCv_;
  std::deque<ReportRecord> queue_;
  size_t inFlight_ = 0;
  size_t stored_ = 0;
  size_t dropped_ = 0;
  size_t failedWrites_ = 0;
  size_t droppedUnreported_ = 0;  // dropped since the last line about it
  bool stopping_ = false;
  bool finished_ = false;  // the writer has left Run
  std::chrono::steady_clock::time_point giveUpAt_;
};

}  // namespace tovrel::mastersrv
