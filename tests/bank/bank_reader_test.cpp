/*
 * Tests opening a bank, looking up its entries and reading them back. Banks come either from
 * WriteBank, written into a scratch folder, or from the Put helpers, which build the bytes by hand
 * for tables the writer refuses or does not produce. Both kinds then go through QFBank: open, look
 * up by name, read the stream to its end. A null stream or a failed open stands for data that must
 * not be handed out, while a file cut short still opens and reads short.
 */
#include "bank_test_support.h"
#include "bank_writer.h"
#include "lz_encoder.h"
#include "qf_bank.h"

#include <gtest/gtest.h>

namespace {

std::string ReadAll(QIStream& in)
{
  // A read may give fewer bytes than asked for, so only a read of 0 ends the loop. An entry larger
  // than the 4096-byte buffer is gathered over several rounds.
  std::string out;
  char buf[4096];
  for (size_t got; (got = in.read(buf, sizeof buf)) > 0;)
    out.append(buf, got);
  return out;
}

BankInput MemoryInput(const std::string& name, const std::string& content)
{
  BankInput in;
  in.entryName = name;
  // Tells the writer to take the content from bytes instead of from a file on disk.
  in.fromMemory = true;
  in.bytes.assign(content.begin(), content.end());
  return in;
}

// Hand-made bank bytes for layouts the writer never produces.
void PutU32(std::string& out, uint32_t v)
{
  // Lowest byte first, whatever the byte order of the host: 0x12345678 is written as 78 56 34 12.
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<char>(v >> (8 * i)));
}

void PutRecord(std::string& out, const std::string& name, uint32_t method, uint32_t unpacked, uint32_t dataSize)
{
  // A record is the name, its closing zero and five 32-bit numbers, so "enc.bin" takes 7 + 1 + 20
  // = 28 bytes. The third and fourth numbers are left at 0. An empty name with method 0 closes the
  // table, and the entries' data follows in table order.
  out += name;
  out.push_back('\0');
  for (uint32_t v : {method, unpacked, 0u, 0u, dataSize})
    PutU32(out, v);
}

void PutProperties(std::string& out, const std::vector<std::pair<std::string, std::string>>& properties)
{
  // The empty name is shared with the record that closes the table; the method tells the two
  // apart. Key and value strings follow in pairs, and the lone zero at the end reads as an empty
  // key, which stops the list.
  PutRecord(out, "", kBankMethodProperties, 0, 0);
  for (const auto& kv : properties)
  {
    out += kv.first;
    out.push_back('\0');
    out += kv.second;
    out.push_back('\0');
  }
  out.push_back('\0');
}

// Opens bank bytes held in memory, as the installer does for embedded banks.
bool OpenMemoryBank(QFBank& bank, const std::string& bytes)
{
  return bank.Open(Ref<IFileBuffer>(new FileBufferMemory(bytes.data(), bytes.size())), "memory");
}

const std::string kText =
    "Compressible text, compressible text, compressible text: the installer decodes this whole.\n";

}  // namespace

TEST(BankReader, StoredAndCompressedEntriesWithPropertiesRoundTrip)
{
  ScratchFolder dir;
  std::string longText;
  // 200 copies of a 91-byte line give 18200 bytes of repetition, so the limit of a quarter further
  // down is 4550 bytes.
  for (int i = 0; i < 200; ++i)
    longText += kText;
  const std::string noise = PseudoRandomBytes(5000, 7);
  BankWriteOptions options;
  options.compress = true;
  options.prefix = "game";
  options.properties = {{"version", "1.2"}};
  std::vector<BankWrittenEntry> written;
  std::string error;
  ASSERT_TRUE(WriteBank({MemoryInput("Data\\Game.PAK", longText), MemoryInput("data\\noise.bin", noise),
                         MemoryInput("empty.txt", "")},
                        options, dir / "b.bin", error, &written))
      << error;
  ASSERT_EQ(written.size(), 3u);
  EXPECT_EQ(written[0].method, kBankMethodCompressed);
  EXPECT_LT(written[0].dataSize, longText.size() / 4);
  EXPECT_EQ(written[1].method, kBankMethodStored);  // random data does not shrink
  EXPECT_EQ(written[2].method, kBankMethodStored);

  // Set up before the bank is opened, because the line it has to catch is logged during OpenFile.
  CollectedDiagnostics log;
  QFBank bank;
  ASSERT_TRUE(bank.OpenFile(dir / "b.bin"));
  EXPECT_TRUE(AnyLineContains(log, "Load bank " + (dir / "b.bin")));
  // The backslash is added on reading; the prefix was given without one. It also stays out of
  // Properties(), which holds just the version.
  EXPECT_EQ(bank.Prefix(), "game\\");
  EXPECT_EQ(bank.Properties().size(), 1u);
  EXPECT_EQ(bank.Properties().at("version"), "1.2");
  ASSERT_EQ(bank.Entries().size(), 3u);
  // Entry names come back in lower case, although the writer was given "Data\\Game.PAK".
  EXPECT_EQ(bank.Entries()[0].name, "data\\game.pak");

  const struct
  {
    const char* lookup;
    // A reference, so the long strings are not copied into the table. It is bound to locals that
    // outlive the loop.
    const std::string& content;
  } cases[] = {{"data\\game.pak", longText}, {"DATA\\GAME.pak", longText}, {"Data\\Noise.BIN", noise}};
  for (const auto& c : cases)
  {
    std::unique_ptr<QIStream> in = bank.OpenEntry(c.lookup);
    ASSERT_TRUE(in) << c.lookup;
    EXPECT_EQ(ReadAll(*in), c.content) << c.lookup;
  }
  // An entry of zero bytes still gives a stream, one that ends at once. Null is kept for names
  // that are not in the bank.
  std::unique_ptr<QIStream> empty = bank.OpenEntry("EMPTY.TXT");
  ASSERT_TRUE(empty);
  EXPECT_EQ(ReadAll(*empty), "");
  // Lookup needs the whole name, not just its beginning, and it folds case but not separators: '/'
  // does not stand for '\\'.
  EXPECT_FALSE(bank.OpenEntry("data\\game.pa"));
  EXPECT_FALSE(bank.OpenEntry("data/game.pak"));
}

TEST(BankReader, NamesUpTo1023BytesAndNoLonger)
{
  ScratchFolder dir;
  const std::string longest(1023, 'N');
  std::string error;
  ASSERT_TRUE(WriteBank({MemoryInput(longest, "edge")}, BankWriteOptions(), dir / "b.bin", error)) << error;
  QFBank bank;
  ASSERT_TRUE(bank.OpenFile(dir / "b.bin"));
  std::unique_ptr<QIStream> in = bank.OpenEntry(longest);
  ASSERT_TRUE(in);
  EXPECT_EQ(ReadAll(*in), "edge");
  // Lookups cut the name to 1023 bytes, as the table keys are.
  EXPECT_TRUE(bank.Find(longest + "tail"));

  // At 1024 bytes the writer refuses instead of cutting the name. The error states the limit, and
  // no output file is left behind.
  EXPECT_FALSE(WriteBank({MemoryInput(longest + "n", "x")}, BankWriteOptions(), dir / "c.bin", error));
  EXPECT_NE(error.find("1023"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir / "c.bin"));

  std::string tooLong;
  // The same 1024-byte name in an otherwise complete bank, built by hand since the writer will not
  // make one. The reader must refuse the whole table and keep no entries.
  PutRecord(tooLong, longest + "n", kBankMethodStored, 1, 1);
  PutRecord(tooLong, "", 0, 0, 0);
  tooLong += "x";
  CollectedDiagnostics log;
  QFBank refused;
  EXPECT_FALSE(OpenMemoryBank(refused, tooLong));
  EXPECT_TRUE(refused.Entries().empty());
}

TEST(BankReader, ShortDataFileLoadsReportsAndReadsShort)
{
  ScratchFolder dir;
  std::string error;
  ASSERT_TRUE(WriteBank({MemoryInput("a.txt", "first entry"), MemoryInput("b.txt", "second entry")},
                        BankWriteOptions(), dir / "b.bin", error))
      << error;
  std::string bytes = ReadFileBytes(dir / "b.bin");
  // Five bytes off the end hit only the last entry's data: "second entry" has 12 bytes, so 7
  // remain and it reads as "second ". The table and the first entry are untouched, which is why
  // opening still succeeds and the loss is only logged.
  const size_t fullSize = bytes.size();
  bytes.resize(fullSize - 5);
  WriteFileBytes(dir / "short.bin", bytes);

  CollectedDiagnostics log;
  QFBank bank;
  ASSERT_TRUE(bank.OpenFile(dir / "short.bin"));
  EXPECT_TRUE(AnyLineContains(log, "Data file too short '" + (dir / "short.bin") + "'. Expected " +
                                       std::to_string(fullSize) + " B, got " + std::to_string(fullSize - 5) + " B"));
  std::unique_ptr<QIStream> a = bank.OpenEntry("a.txt");
  std::unique_ptr<QIStream> b = bank.OpenEntry("b.txt");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(ReadAll(*a), "first entry");
  EXPECT_EQ(ReadAll(*b), "second ");
}

TEST(BankReader, EncipheredTablesUnknownMethodsAndBadHeadersGiveNoData)
{
  CollectedDiagnostics log;
  {
    std::string bytes;
    // A non-empty "encryption" value announces an enciphered table. For a cipher name the reader
    // does not know, opening fails and the name is logged.
    PutProperties(bytes, {{"encryption", "xyz"}});
    PutU32(bytes, 10);
    PutU32(bytes, 10);
    bytes += "0123456789";
    QFBank bank;
    EXPECT_FALSE(OpenMemoryBank(bank, bytes));
    EXPECT_TRUE(AnyLineContains(log, "Unknown encryption xyz"));
  }
  {
    // An empty "encryption" value and a "Prefix" in another case are plain properties.
    std::string bytes;
    PutProperties(bytes, {{"encryption", ""}, {"PREFIX", "p"}});
    // An entry the reader cannot decode does not spoil the table: the bank opens, and only
    // OpenEntry for that name gives null.
    PutRecord(bytes, "enc.bin", kBankMethodEncrypted, 3, 3);
    PutRecord(bytes, "odd.bin", 0x12345678, 3, 3);
    PutRecord(bytes, "", 0, 0, 0);
    bytes += "abcdef";
    QFBank bank;
    ASSERT_TRUE(OpenMemoryBank(bank, bytes));
    EXPECT_EQ(bank.Prefix(), "p\\");
    EXPECT_FALSE(bank.OpenEntry("enc.bin"));
    EXPECT_FALSE(bank.OpenEntry("odd.bin"));
    EXPECT_TRUE(AnyLineContains(log, "Unknown compression manager"));
  }
  const struct
  {
    const char* what;
    // The zeros inside these strings need explicit lengths, as a plain literal would stop at the
    // first one. "record cut short" holds the name and its zero but 2 of the 20 bytes of numbers;
    // "no terminator" has one full record and then a name that never ends.
    std::string bytes;
  } broken[] = {
      {"empty", ""},
      {"record cut short", std::string("name\0\0\0", 7)},
      {"no terminator", std::string("n\0", 2) + std::string(20, '\0') + "m"},
      {"property block without end", std::string(1, '\0') + "sreV" + std::string(16, '\0') + "key"},
  };
  for (const auto& c : broken)
  {
    QFBank bank;
    EXPECT_FALSE(OpenMemoryBank(bank, c.bytes)) << c.what;
    // A bank that failed to open must still answer lookups, with null.
    EXPECT_FALSE(bank.OpenEntry("name")) << c.what;
  }
  // The closing record alone makes a valid bank without entries, unlike the zero-length input
  // above, which is refused.
  std::string emptyBank;
  PutRecord(emptyBank, "", 0, 0, 0);
  QFBank bank;
  EXPECT_TRUE(OpenMemoryBank(bank, emptyBank));
  EXPECT_TRUE(bank.Entries().empty());
}

TEST(BankReader, DamagedCompressedEntriesGiveNoData)
{
  const std::string text = kText + kText + kText;
  const std::vector<uint8_t> packed = LzEncode(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  const std::string good(packed.begin(), packed.end());
  std::string badSum = good;
  // Flips one bit in the checksum at the end of the packed data, leaving the text itself
  // decodable.
  badSum.back() ^= 1;
  const struct
  {
    const char* what;
    std::string data;
    uint32_t unpacked;
    bool decodes;
  } cases[] = {
      {"intact", good, static_cast<uint32_t>(text.size()), true},
      {"wrong checksum", badSum, static_cast<uint32_t>(text.size()), false},
      {"cut before the checksum", good.substr(0, good.size() - 4), static_cast<uint32_t>(text.size()), false},
      {"claims more than it can hold", good, 0xFFFFFFF0u, false},
      {"claims more than the bytes allow", good, static_cast<uint32_t>(good.size() * 10), false},
  };
  CollectedDiagnostics log;
  for (const auto& c : cases)
  {
    std::string bytes;
    // The stored data size always matches the bytes that follow, so the table is sound in each
    // case and the bank opens. Damage has to show at OpenEntry, as a null stream, and not as wrong
    // or short data later. The unpacked size is only a claim: 0xFFFFFFF0 must be turned down, not
    // trusted.
    PutRecord(bytes, "x", kBankMethodCompressed, c.unpacked, static_cast<uint32_t>(c.data.size()));
    PutRecord(bytes, "", 0, 0, 0);
    bytes += c.data;
    QFBank bank;
    ASSERT_TRUE(OpenMemoryBank(bank, bytes)) << c.what;
    std::unique_ptr<QIStream> in = bank.OpenEntry("x");
    EXPECT_EQ(static_cast<bool>(in), c.decodes) << c.what;
    if (in)
    {
      EXPECT_EQ(ReadAll(*in), text);
    }
  }
}
