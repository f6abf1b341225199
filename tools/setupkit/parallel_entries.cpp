/*
 * Worker threads claim wanted entries in index order, prepare them outside the lock and park the
 * results in m_done, where Take waits for its index. One mutex guards the claim position, the held
 * byte count and the results; one condition variable wakes both sides. Taking an entry frees its
 * share of the byte budget, so a waiting worker can start the next. With no workers, Take prepares
 * the entry itself.
 */
#include "parallel_entries.h"

ParallelEntryPreparer::ParallelEntryPreparer(std::vector<uint64_t> inputBytes, std::vector<bool> wanted,
                                             Prepare prepare, unsigned threads, uint64_t bytesInFlight)
    : m_inputBytes(std::move(inputBytes)), m_wanted(std::move(wanted)), m_prepare(std::move(prepare)),
      m_bytesInFlight(bytesInFlight), m_done(m_inputBytes.size())
{
  m_next = NextWanted(0);
  if (threads <= 1 || m_next >= m_wanted.size())
    return;
  for (unsigned i = 0; i < threads; ++i)
    m_workers.emplace_back([this] { Work(); });
}

ParallelEntryPreparer::~ParallelEntryPreparer()
{
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_changed.notify_all();
  for (std::thread& worker : m_workers)
    worker.join();
}

size_t ParallelEntryPreparer::NextWanted(size_t from) const
{
  while (from < m_wanted.size() && !m_wanted[from])
    ++from;
  return from;
}

void ParallelEntryPreparer::Work()
{
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;)
  {
    // Entries are started in order, so when nothing is held the next one is the one
    // the writer waits for: it always starts, whatever its size.
    m_changed.wait(lock, [this] {
      // With a budget of 100 and sizes 60, 30 and 50, the first two start (90 held); the third
      // waits, as 140 is over, until the 60 is taken and 80 fits.
      return m_stop || m_next >= m_wanted.size() || m_held == 0 ||
             m_held + m_inputBytes[m_next] <= m_bytesInFlight;
    });
    if (m_stop || m_next >= m_wanted.size())
      return;
    const size_t index = m_next;
    m_next = NextWanted(m_next + 1);
    m_held += m_inputBytes[index];
    lock.unlock();
    auto entry = std::make_unique<PreparedEntry>(m_prepare(index));
    lock.lock();
    m_done[index] = std::move(entry);
    m_changed.notify_all();
  }
}

PreparedEntry ParallelEntryPreparer::Take(size_t index)
{
  if (m_workers.empty())
    return m_prepare(index);
  std::unique_lock<std::mutex> lock(m_mutex);
  // The slot of an unwanted or already taken index stays null, so this wait would not end.
  m_changed.wait(lock, [&] { return m_done[index] != nullptr; });
  PreparedEntry entry = std::move(*m_done[index]);
  m_done[index].reset();
  m_held -= m_inputBytes[index];
  m_changed.notify_all();
  return entry;
}

unsigned EntryThreads(unsigned requested)
{
  if (requested > 0)
    return requested;
  // Zero means the core count is unknown.
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? cores : 1;
}

bool ParseThreadCount(const std::string& text, unsigned& threads)
{
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const unsigned n = static_cast<unsigned>(std::stoul(text));
  if (n < 1 || n > kMaxThreads)
    return false;
  threads = n;
  return true;
}
