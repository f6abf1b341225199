// Entries prepared on worker threads: handed out in order, memory held within the bound,
// and a bank byte for byte the same with any number of threads.
#include "bank_test_support.h"
#include "bank_writer.h"
#include "parallel_entries.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

TEST(ParallelEntries, HandsOutInOrderAndHoldsNoMoreThanTheBound)
{
  // Ten entries of 10 bytes (every third not wanted), at most 30 bytes held, with workers
  // that finish out of order.
  const size_t count = 10;
  std::vector<uint64_t> sizes(count, 10);
  std::vector<bool> wanted(count);
  for (size_t i = 0; i < count; ++i)
    wanted[i] = i % 3 != 2;
  std::atomic<int> held{0}, most{0};
  auto prepare = [&](size_t i) {
    const int now = held += 10;
    for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);)
    {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(i % 2 ? 1 : 5));  // finish out of order
    PreparedEntry e;
    e.ok = true;
    e.bytes.assign(1, static_cast<uint8_t>(i));
    return e;
  };
  for (unsigned threads : {1u, 4u})
  {
    held = 0;
    most = 0;
    ParallelEntryPreparer preparer(sizes, wanted, prepare, threads, 30);
    for (size_t i = 0; i < count; ++i)
    {
      if (!wanted[i])
        continue;
      const PreparedEntry e = preparer.Take(i);
      ASSERT_EQ(e.bytes, std::vector<uint8_t>(1, static_cast<uint8_t>(i))) << threads;
      held -= 10;
    }
    // The test counts an entry as given back only after Take returns, while a worker may
    // already start the next one: one entry of slack.
    EXPECT_LE(most, 30 + 10) << threads;
  }
}

TEST(ParallelEntries, AnEntryAboveTheBoundStillGoesThrough)
{
  auto prepare = [](size_t i) {
    PreparedEntry e;
    e.ok = i != 2;
    e.error = "entry 2: cannot open";
    return e;
  };
  ParallelEntryPreparer preparer({5, 100, 5}, {true, true, true}, prepare, 3, 10);
  EXPECT_TRUE(preparer.Take(0).ok);
  EXPECT_TRUE(preparer.Take(1).ok);
  EXPECT_EQ(preparer.Take(2).error, "entry 2: cannot open");
}

TEST(ParallelEntries, TheBankIsTheSameWithAnyNumberOfThreads)
{
  ScratchFolder scratch;
  std::vector<BankInput> inputs;
  for (int i = 0; i < 12; ++i)
  {
    std::string bytes;
    switch (i % 3)
    {
    case 0:
      for (int k = 0; k < 2000 + i * 300; ++k)
        bytes += "entry " + std::to_string(i) + " line " + std::to_string(k % 13) + "\n";
      break;
    case 1:
      bytes = PseudoRandomBytes(50000 + i, static_cast<uint32_t>(i + 1));
      break;
    default:
      bytes = std::string(static_cast<size_t>(i), 'x');
    }
    BankInput in;
    in.entryName = "data\\file" + std::to_string(i) + ".bin";
    in.path = scratch / ("in/file" + std::to_string(i));
    WriteFileBytes(in.path, bytes);
    inputs.push_back(in);
  }
  BankInput memory;
  memory.entryName = "setup.crc";
  memory.fromMemory = true;
  memory.bytes.assign(100, 'm');
  inputs.push_back(memory);

  std::string first;
  for (unsigned threads : {1u, 2u, 8u})
  {
    BankWriteOptions options;
    options.compress = true;
    options.maxCompressedEntry = 60000;  // the largest text entry stays stored
    options.threads = threads;
    uint64_t bytes = 0, entries = 0;
    options.progress = [&](uint64_t b, uint64_t e) { bytes += b, entries += e; };
    std::string error;
    const std::string bank = scratch / ("bank" + std::to_string(threads) + ".bin");
    std::vector<BankWrittenEntry> written;
    ASSERT_TRUE(WriteBank(inputs, options, bank, error, &written)) << error;
    EXPECT_EQ(entries, inputs.size());
    uint64_t unpacked = 0;
    for (const BankWrittenEntry& e : written)
      unpacked += e.unpackedSize;
    EXPECT_EQ(bytes, unpacked);
    if (first.empty())
      first = ReadFileBytes(bank);
    else
      EXPECT_TRUE(ReadFileBytes(bank) == first) << threads << " threads";
  }
}

TEST(ParallelEntries, AFileThatCannotBeReadFailsTheBankWithItsName)
{
  ScratchFolder scratch;
  std::vector<BankInput> inputs(3);
  for (int i = 0; i < 3; ++i)
  {
    inputs[i].entryName = "f" + std::to_string(i);
    inputs[i].path = scratch / inputs[i].entryName;
    WriteFileBytes(inputs[i].path, std::string(1000, 'a'));
  }
  std::filesystem::remove(inputs[1].path);
  BankWriteOptions options;
  options.compress = true;
  options.threads = 4;
  std::string error;
  EXPECT_FALSE(WriteBank(inputs, options, scratch / "bank.bin", error));
  EXPECT_NE(error.find(inputs[1].path), std::string::npos) << error;
  EXPECT_FALSE(std::filesystem::exists(scratch / "bank.bin"));
}
