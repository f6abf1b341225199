#pragma once
// Prepares bank entries (read and LZ-compress them) on worker threads ahead of the bank
// writer, and hands them out in the bank's order. Entries are independent, so the bank
// comes out byte for byte the same with any number of threads. Memory stays bounded:
// workers start an entry only while the entries done or under way and not yet taken
// hold at most `bytesInFlight` of input (the next entry the writer needs always starts).
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One entry's data as it goes into the bank.
struct PreparedEntry
{
  bool ok = false;
  std::string error;           // the file and the reason, when not ok
  std::vector<uint8_t> bytes;  // packed when `compressed`, else the file's bytes
  bool compressed = false;
};

class ParallelEntryPreparer
{
public:
  using Prepare = std::function<PreparedEntry(size_t index)>;

  // `inputBytes[i]` is entry i's size, or absent from the work when `wanted[i]` is false.
  // `threads` 0 or 1 prepares each entry when it is taken, on the caller's thread.
  ParallelEntryPreparer(std::vector<uint64_t> inputBytes, std::vector<bool> wanted, Prepare prepare, unsigned threads,
                        uint64_t bytesInFlight);
  ~ParallelEntryPreparer();
  ParallelEntryPreparer(const ParallelEntryPreparer&) = delete;
  ParallelEntryPreparer& operator=(const ParallelEntryPreparer&) = delete;

  // Entry `index` (a wanted one, taken in increasing order), waiting for it if needed.
  PreparedEntry Take(size_t index);

private:
  void Work();
  size_t NextWanted(size_t from) const;

  const std::vector<uint64_t> m_inputBytes;
  const std::vector<bool> m_wanted;
  const Prepare m_prepare;
  const uint64_t m_bytesInFlight;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<std::unique_ptr<PreparedEntry>> m_done;  // by index, until taken
  size_t m_next = 0;                                   // next entry a worker starts
  uint64_t m_held = 0;                                 // input bytes started and not yet taken
  bool m_stop = false;
  std::vector<std::thread> m_workers;
};

// Worker threads for `requested` (0: one per core).
unsigned EntryThreads(unsigned requested);

// A thread count given on the command line: 1 to kMaxThreads.
const unsigned kMaxThreads = 256;
bool ParseThreadCount(const std::string& text, unsigned& threads);
