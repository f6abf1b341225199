/*
 * Tests which entry names may become paths below a target folder, first on the name check alone
 * and then through ExtractBank on a real bank. The writer accepts the bad names, so keeping files
 * inside the folder is up to extraction.
 */
#include "bank_extract.h"
#include "bank_test_support.h"
#include "bank_writer.h"
#include "entry_path.h"

#include <gtest/gtest.h>

TEST(EntryPath, NamesThatWouldLeaveTheFolderAreRefused)
{
  const struct
  {
    const char* name;
    bool safe;
  } cases[] = {
      {"data\\game.pak", true},   {"a/b/c.txt", true},       {"..foo", true},          {"x..", true},
      {".\\x", true},             {"", false},               {"..", false},            {"..\\evil.dll", false},
      {"data\\..\\..\\x", false}, {"data/../x", false},      {"\\windows\\x", false},  {"/etc/passwd", false},
      {"C:\\x", false},           {"c:x", false},            {"file.txt:stream", false}, {"\\\\server\\s", false},
      {"a\\...\\b", false},       {"a\\.. \\b", false},      {"data\\", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsSafeEntryName(c.name), c.safe) << c.name;
}

TEST(EntryPath, ExtractionWritesSafeEntriesAndRefusesTheOthers)
{
  ScratchFolder dir;
  std::vector<BankInput> inputs(3);
  const char* names[] = {"sub\\good.txt", "..\\escaped.txt", "c:\\abs.txt"};
  for (size_t i = 0; i < inputs.size(); ++i)
  {
    inputs[i].entryName = names[i];
    inputs[i].fromMemory = true;
    inputs[i].bytes = {'o', 'k'};
  }
  std::string error;
  ASSERT_TRUE(WriteBank(inputs, BankWriteOptions(), dir / "b.bin", error)) << error;

  CollectedDiagnostics log;
  QFBank bank;
  ASSERT_TRUE(bank.OpenFile(dir / "b.bin"));
  std::vector<std::string> errors;
  // The result counts the files written. A refused entry adds an error and does not end the run,
  // as two errors show.
  EXPECT_EQ(ExtractBank(bank, dir / "target", errors), 1u);
  EXPECT_EQ(errors.size(), 2u);
  EXPECT_EQ(ReadFileBytes(dir / "target/sub/good.txt"), "ok");
  // From dir/target, "..\\escaped.txt" would land here.
  EXPECT_FALSE(std::filesystem::exists(dir / "escaped.txt"));
  EXPECT_TRUE(AnyLineContains(log, "Unsafe entry name '..\\escaped.txt' refused"));
}
