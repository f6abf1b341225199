/*
 * Moves reports through stages guarded by one mutex: Submit appends to queue_, the writer thread
 * takes a batch out and counts it in inFlight_, and a successful write adds it to stored_. The
 * mutex is not held during a store call or while logging, so Submit waits only for brief
 * bookkeeping. Stop sets stopping_ and a deadline, wakes the writer and waits for finished_.
 */
#include "report_queue.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace tovrel::mastersrv {

namespace {
constexpr std::chrono::milliseconds kFirstRetry{250};
constexpr std::chrono::milliseconds kLongestRetry{5000};
}  // namespace

// A bound of 0 would drop every report, so it is raised to 1.
ReportQueue::ReportQueue(std::unique_ptr<ReportStore> store, size_t bound, MasterLog& log)
    : store_(std::move(store)), bound_(std::max<size_t>(bound, 1)), log_(log) {}

ReportQueue::~ReportQueue() {
  if (!Stop(std::chrono::milliseconds(5000))) std::_Exit(1);  // the writer still uses this object
}

void ReportQueue::Start() { writer_ = std::thread(&ReportQueue::Run, this); }

void ReportQueue::Submit(ReportRecord record) {
  record.receivedAt = static_cast<int64_t>(std::time(nullptr));
  bool queued = false;
  bool firstDrop = false;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // The batch being written counts too: with a bound of 1000, 500 rows in flight and 500 queued,
    // the next report is dropped.
    queued = queue_.size() + inFlight_ < bound_;
    if (queued) {
      queue_.push_back(std::move(record));
    } else {
      ++dropped_;
      // True only for the first drop since a write last succeeded, which resets the counter, so a
      // long outage logs this once.
      firstDrop = droppedUnreported_++ == 0;
    }
  }
  if (queued) wake_.notify_one();
  if (firstDrop) {
    log_.Line("report store queue full (" + std::to_string(bound_) +
              " reports waiting); further reports are logged but not stored until it drains");
  }
}

bool ReportQueue::Stop(std::chrono::milliseconds grace) {
  {
    std::unique_lock<std::mutex> hold(mutex_);
    // A repeated call, or one without a started writer, has nothing to join.
    if (stopping_ || !writer_.joinable()) {
      stopping_ = true;
      return true;
    }
    stopping_ = true;
    giveUpAt_ = std::chrono::steady_clock::now() + grace;
    wake_.notify_all();
    if (!finishedCv_.wait_until(hold, giveUpAt_ + std::chrono::seconds(1), [this] { return finished_; })) {
      const size_t waiting = queue_.size() + inFlight_;
      hold.unlock();
      log_.Line(std::to_string(waiting) + " reports not stored at shutdown: " + store_->Describe() +
                " does not answer");
      // Joining could block for good, and destroying a thread that is still joinable ends the
      // process through std::terminate.
      writer_.detach();
      return false;
    }
  }
  writer_.join();
  const Counts left = Snapshot();
  if (left.waiting > 0) {
    log_.Line(std::to_string(left.waiting) + " reports not stored at shutdown: " + store_->Describe() +
              " unavailable");
  }
  return true;
}

ReportQueue::Counts ReportQueue::Snapshot() {
  std::lock_guard<std::mutex> hold(mutex_);
  return Counts{stored_, queue_.size() + inFlight_, dropped_, failedWrites_};
}

bool ReportQueue::PauseBeforeRetry(std::chrono::milliseconds pause) {
  std::unique_lock<std::mutex> hold(mutex_);
  if (stopping_) {
    if (std::chrono::steady_clock::now() >= giveUpAt_) return false;
    // The pause is cut to what remains of the grace: with 1500 ms left, a 4000 ms pause lasts at
    // most 1500. An early wake only brings the next try forward.
    wake_.wait_until(hold, std::min(giveUpAt_, std::chrono::steady_clock::now() + pause));
    return std::chrono::steady_clock::now() < giveUpAt_;
  }
  // Stop ends this wait early, and returning true gives the batch another try within the grace.
  wake_.wait_for(hold, pause, [this] { return stopping_; });
  return true;
}

void ReportQueue::Run() {
  WriteUntilStopped();
  std::lock_guard<std::mutex> hold(mutex_);
  finished_ = true;
  finishedCv_.notify_all();
}

void ReportQueue::WriteUntilStopped() {
  std::vector<ReportRecord> batch;
  bool failing = false;
  std::chrono::milliseconds retry = kFirstRetry;
  for (;;) {
    // A batch that is not empty failed last time and is tried again before newer rows are taken.
    if (batch.empty()) {
      std::unique_lock<std::mutex> hold(mutex_);
      wake_.wait(hold, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping with nothing left
      const size_t take = std::min(queue_.size(), kMaxReportBatch);
      batch.assign(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.begin() + take));
      queue_.erase(queue_.begin(), queue_.begin() + take);
      // Set under the same lock as the erase, so Submit and Snapshot never miss rows that have
      // left the queue.
      inFlight_ = take;
    }
    std::string error;
    if (store_->Write(batch, &error)) {
      size_t droppedNow = 0;
      size_t waiting = 0;
      {
        std::lock_guard<std::mutex> hold(mutex_);
        stored_ += batch.size();
        inFlight_ = 0;
        droppedNow = droppedUnreported_;
        droppedUnreported_ = 0;
        waiting = queue_.size();
      }
      if (failing) {
        log_.Line("report store back: " + store_->Describe() + "; storing the " +
                  std::to_string(waiting + batch.size()) + " reports that waited");
      }
      if (droppedNow > 0) {
        log_.Line(std::to_string(droppedNow) + " reports were not stored (queue full; they are in this log)");
      }
      batch.clear();
      failing = false;
      retry = kFirstRetry;
      continue;
    }
    {
      std::lock_guard<std::mutex> hold(mutex_);
      ++failedWrites_;
    }
    if (!failing) {
      log_.Line("report store unavailable: " + error + "; reports wait in memory (at most " +
                std::to_string(bound_) + ")");
    }
    failing = true;
    // inFlight_ keeps the size of the unwritten batch, so these rows stay in the waiting count.
    if (!PauseBeforeRetry(retry)) return;  // shutdown: Stop counts what is left
    // Pauses run 250, 500, 1000, 2000, 4000, then 5000 ms until a write succeeds.
    retry = std::min(retry * 2, kLongestRetry);
  }
}

}  // namespace tovrel::mastersrv
