/*
 * Exercises the two places a data volume can come from: a slice appended to a module and listed in
 * a trailer, or a separate file in the volume folder. Modules are built as strings in a fixed
 * order: headers or filler, slices, the trailer, and last an optional certificate table, whose
 * position is taken from the length reached so far. The trailer is read back from memory or from a
 * file on disk, and the resulting table then lets OpenVolumeEntry reach entries by volume number.
 */
#include "bank_test_support.h"
#include "bank_writer.h"
#include "pe_certificate_table.h"
#include "volume_source.h"
#include "volume_table.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

std::string ToString(const std::vector<uint8_t>& v)
{
  return std::string(v.begin(), v.end());
}

// A bank with one entry, as bytes.
std::string BankWithEntry(const ScratchFolder& dir, const std::string& name, const std::string& content)
{
  BankInput in;
  in.entryName = name;
  in.fromMemory = true;
  in.bytes.assign(content.begin(), content.end());
  std::string error;
  // Every call uses the same scratch path, so the bank is returned as bytes and the file must not
  // be relied on afterwards.
  const std::string path = dir / "one.bin";
  EXPECT_TRUE(WriteBank({in}, BankWriteOptions(), path, error)) << error;
  return ReadFileBytes(path);
}

std::string ReadAll(QIStream& in)
{
  std::string out;
  char buf[1000];
  // A short read is appended as it is; a read of zero bytes ends the loop.
  for (size_t got; (got = in.read(buf, sizeof buf)) > 0;)
    out.append(buf, got);
  return out;
}

// Writes little-endian, whatever the host's byte order: 0x200 becomes 00 02 00 00. The four bytes
// must already exist, because the string is not grown.
void Put32(std::string& bytes, size_t at, uint32_t value)
{
  for (int i = 0; i < 4; ++i)
    bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// The headers of a PE image as far as the security directory (PE32+ or PE32), padded to
// 0x200 bytes; the directory is filled in by Sign().
const size_t kPeAt = 0x40;
std::string PeHeaders(bool pe32Plus)
{
  std::string bytes(0x200, '\0');
  bytes[0] = 'M';
  bytes[1] = 'Z';
  Put32(bytes, 0x3C, kPeAt);
  bytes.replace(kPeAt, 4, std::string("PE\0\0", 4));
  // The optional header follows the 4-byte signature and the 20-byte file header, hence 24.
  const size_t optional = kPeAt + 24;
  // The magic is little-endian: 0x20B for PE32+ and 0x10B for PE32.
  bytes[optional] = 0x0B;
  bytes[optional + 1] = pe32Plus ? 0x02 : 0x01;
  // The number of data directories, 16, sits directly before the directory array, which starts at
  // 112 in PE32+ and at 96 in PE32.
  Put32(bytes, optional + (pe32Plus ? 108 : 92), 16);
  return bytes;
}

// Appends a certificate table of `size` bytes after `pad` bytes of `padByte` and points
// the security directory at it (`offsetShift` moves the recorded offset).
std::string Sign(std::string module, bool pe32Plus, size_t pad, char padByte = 0, uint32_t size = 0x30,
                 int offsetShift = 0)
{
  module.append(pad, padByte);
  // Taken after the padding and before the table is appended, so it is the table's true file
  // offset.
  const size_t table = module.size();
  module.append(size, 'S');
  // The security directory is the fifth entry of 8 bytes: 112 + 4 * 8 = 144 for PE32+, 96 + 4 * 8
  // = 128 for PE32. Unlike the other directories it holds a file offset, not a virtual address.
  const size_t directory = kPeAt + 24 + (pe32Plus ? 144 : 128);
  Put32(module, directory, static_cast<uint32_t>(table + offsetShift));
  Put32(module, directory + 4, size);
  return module;
}

}  // namespace

TEST(VolumeTrailer, SignedModulesKeepTheirTrailerBeforeTheCertificateTable)
{
  const std::string slices = std::string(10, 'a') + std::string(20, 'b');
  for (bool pe32Plus : {true, false})
  {
    const std::string unsigned_ = PeHeaders(pe32Plus) + slices + ToString(MakeVolumeTrailer({10, 20}));
    // The unsigned module must give two slices first; otherwise the zero results below would prove
    // nothing about the certificate table.
    ASSERT_EQ(ReadVolumeTrailerFromMemory(unsigned_.data(), unsigned_.size()).size(), 2u);
    struct Case
    {
      const char* what;
      std::string module;
      size_t expected;  // slices found
    } cases[] = {
        {"table right after the trailer", Sign(unsigned_, pe32Plus, 0), 2},
        {"seven zero bytes of alignment", Sign(unsigned_, pe32Plus, 7), 2},
        {"eight zero bytes: not alignment", Sign(unsigned_, pe32Plus, 8), 0},
        {"a non-zero byte between", Sign(unsigned_, pe32Plus, 3, 'x'), 0},
        {"table that does not end the file", Sign(unsigned_, pe32Plus, 0) + "tail", 0},
        {"directory offset one byte off", Sign(unsigned_, pe32Plus, 0, 0, 0x30, 1), 0},
        {"a table that names no bytes", Sign(unsigned_, pe32Plus, 0, 0, 0) + std::string(0x30, 'S'), 0},
        {"no PE signature", Sign(unsigned_, pe32Plus, 0).replace(kPeAt, 2, "NE"), 0},
    };
    // Each case that expects no slices spoils one condition: the gap, its content, the table's
    // end, its recorded offset, its size or the PE signature.
    for (const Case& c : cases)
    {
      const std::vector<VolumeSlice> found = ReadVolumeTrailerFromMemory(c.module.data(), c.module.size());
      ASSERT_EQ(found.size(), c.expected) << c.what << (pe32Plus ? " (PE32+)" : " (PE32)");
      if (c.expected == 2)
      {
        // The headers fill 0x200 bytes, so the ten-byte slice starts there and the twenty-byte one
        // at 0x20A.
        EXPECT_EQ(found[0].start, 0x200u) << c.what;
        EXPECT_EQ(found[1].start, 0x200u + 10) << c.what;
        EXPECT_EQ(found[1].size, 20u) << c.what;
      }
    }
  }
}

TEST(VolumeTrailer, TheCertificateLocatorNeverReadsPastTheFile)
{
  // A reader that fails the test on any read outside the file.
  auto readerOf = [](const std::string& file) {
    // The file is captured by reference, so the string given to readerOf has to outlive the
    // reader; that is why the calls below use named strings.
    return [&file](uint64_t position, void* out, size_t count) {
      EXPECT_TRUE(position <= file.size() && count <= file.size() - position) << position << "+" << count;
      // EXPECT_TRUE records a failure but carries on, so the bounds are tested again to keep
      // memcpy inside the string. Subtracting after the position check avoids a sum that could
      // wrap.
      if (position > file.size() || count > file.size() - position)
        return false;
      std::memcpy(out, file.data() + position, count);
      return true;
    };
  };
  const std::string module = Sign(PeHeaders(true) + ToString(MakeVolumeTrailer({})), true, 0);
  uint64_t start = 0;
  ASSERT_TRUE(FindTrailingCertificateTable(readerOf(module), module.size(), start));
  EXPECT_EQ(start, module.size() - 0x30);
  // e_lfanew pointing at the last bytes or past the file: refused.
  for (uint32_t lfanew : {static_cast<uint32_t>(module.size() - 2), 0xFFFFFFF0u})
  {
    std::string bad = module;
    // With size - 2 just two bytes remain at the header position. With 0xFFFFFFF0, adding 24 in 32
    // bits would wrap round to 8, a position inside the file.
    Put32(bad, 0x3C, lfanew);
    EXPECT_FALSE(FindTrailingCertificateTable(readerOf(bad), bad.size(), start)) << lfanew;
  }
}

TEST(VolumeTrailer, ThreeSlicesLieBackToBackBeforeTheTrailer)
{
  const std::string head = "MZ-module-bytes";
  const std::string module = head + std::string(10, 'a') + std::string(20, 'b') + std::string(30, 'c') +
                             ToString(MakeVolumeTrailer({10, 20, 30}));
  // The trailer is given sizes alone, so the starts must be worked out backwards from it: it
  // begins at 15 + 60 = 75, and 60 bytes of slices before it put the starts at 15, 25 and 45.
  const std::vector<VolumeSlice> slices = ReadVolumeTrailerFromMemory(module.data(), module.size());
  ASSERT_EQ(slices.size(), 3u);
  EXPECT_EQ(slices[0].start, head.size());
  EXPECT_EQ(slices[0].size, 10u);
  EXPECT_EQ(slices[1].start, head.size() + 10);
  EXPECT_EQ(slices[2].start, head.size() + 30);
  EXPECT_EQ(slices[2].size, 30u);

  // Volume numbers count from 1, so volume 2 is slices[1]. Numbers outside 1 to 3 answer a slice
  // of zeros instead of failing.
  EXPECT_EQ(VolumeSliceOf(slices, 2).start, slices[1].start);
  for (int outside : {0, 4, -1, 127})
  {
    EXPECT_EQ(VolumeSliceOf(slices, outside).start, 0u) << outside;
    EXPECT_EQ(VolumeSliceOf(slices, outside).size, 0u) << outside;
  }
}

TEST(VolumeTrailer, DamagedOrForeignTrailersGiveNoSlices)
{
  const std::string body(100, 'x');
  std::string lowerCase = body + ToString(MakeVolumeTrailer({10}));
  // The trailer starts where the body ends, so this overwrites its four magic letters and leaves
  // its counts intact.
  std::memcpy(&lowerCase[body.size()], "bank", 4);
  std::string wrongLength = body + ToString(MakeVolumeTrailer({10, 20}));
  // The length is the last four bytes, little-endian, so its low byte is at size - 4. Two slices
  // need 9 + 4 * 2 = 17, while 13 would fit one slice.
  wrongLength[wrongLength.size() - 4] = 13;  // L no longer 9 + 4N
  const struct
  {
    const char* what;
    std::string module;
  } cases[] = {
      {"no trailer", body},
      {"lower-case magic", lowerCase},
      {"length field does not match N", wrongLength},
      {"slices larger than the module", std::string(5, 'x') + ToString(MakeVolumeTrailer({10}))},
      {"length beyond the file", body + "\xff\xff\xff\x7f"},
      {"module too small", std::string("\x09\0\0\0", 4)},
      {"empty module", ""},
  };
  for (const auto& c : cases)
    EXPECT_TRUE(ReadVolumeTrailerFromMemory(c.module.data(), c.module.size()).empty()) << c.what;
}

TEST(VolumeSources, SlicesOfTheModuleAndVolumeFilesInTheVolumeFolder)
{
  ScratchFolder dir;
  // Volumes 1-3 appended to the data module, 4 and 5 as files beside it.
  std::string module = "MZ pretend executable";
  std::vector<uint32_t> sizes;
  for (int n = 1; n <= 3; ++n)
  {
    const std::string bank = BankWithEntry(dir, "data\\v" + std::to_string(n) + ".txt", "volume " + std::to_string(n));
    // Sizes must be collected in the order the banks are appended, since the trailer ties a size
    // to a slice by position alone.
    sizes.push_back(static_cast<uint32_t>(bank.size()));
    module += bank;
  }
  module += ToString(MakeVolumeTrailer(sizes));
  WriteFileBytes(dir / "Setup.exe", module);
  for (int n = 4; n <= 5; ++n)
    WriteFileBytes(dir / VolumeFileName(n), BankWithEntry(dir, "data\\v" + std::to_string(n) + ".txt",
                                                          "volume " + std::to_string(n)));

  CSetupObject setup;
  // Created before the table is read, so that the lines logged while reading are collected too.
  CollectedDiagnostics log;
  ReadVolumeTable(setup, dir / "Setup.exe");
  EXPECT_TRUE(setup.volumeTableLoaded);
  ASSERT_EQ(setup.volumeTable.size(), 3u);
  EXPECT_TRUE(AnyLineContains(log, "setup02.bin start=" + std::to_string(setup.volumeTable[1].start) +
                                       " size=" + std::to_string(sizes[1])));
  SelectVolume(setup, 3);
  EXPECT_EQ(setup.selectedVolume.size, sizes[2]);

  VolumeLocation where{setup.volumeTable, dir / "Setup.exe", dir / ""};
  for (int n = 1; n <= 5; ++n)
  {
    // The entries were stored in lower case, so the upper-case name also shows that the lookup
    // ignores case. Volumes 4 and 5 have no slice in the table and come from their files.
    std::unique_ptr<QIStream> in = OpenVolumeEntry(where, n, "DATA\\V" + std::to_string(n) + ".TXT");
    ASSERT_TRUE(in) << n;
    EXPECT_EQ(ReadAll(*in), "volume " + std::to_string(n));
  }
  // An entry of another volume is not in this one; a missing volume file gives nothing.
  EXPECT_FALSE(OpenVolumeEntry(where, 1, "data\\v2.txt"));
  EXPECT_FALSE(OpenVolumeEntry(where, 6, "data\\v6.txt"));
  EXPECT_TRUE(AnyLineContains(log, "Cannot open file '" + (dir / "setup06.bin") + "'"));
}

TEST(VolumeSources, ModuleWithoutTrailerHasAnEmptyLoadedTable)
{
  ScratchFolder dir;
  WriteFileBytes(dir / "Setup.exe", "MZ just a program");
  CSetupObject setup;
  ReadVolumeTable(setup, dir / "Setup.exe");
  // The flag says that the module was looked at, not that slices were found; even an absent module
  // sets it.
  EXPECT_TRUE(setup.volumeTableLoaded);
  EXPECT_TRUE(setup.volumeTable.empty());
  CSetupObject missing;
  ReadVolumeTable(missing, dir / "absent.exe");
  EXPECT_TRUE(missing.volumeTableLoaded);
}

TEST(VolumeSources, VolumeFolderIsTheSourceFolderElseTheModuleFolder)
{
  ScratchFolder dir;
  const std::string source = dir / "disc/";
  const std::string moduleFolder = dir / "module/";
  std::filesystem::create_directories(source);
  WriteFileBytes(moduleFolder + "setup01.bin", BankWithEntry(dir, "a", "from the module folder"));
  WriteFileBytes(moduleFolder + "setup02.bin", BankWithEntry(dir, "b", "volume two"));

  std::string folder;
  // The source folder exists but has no setup01.bin, so its existence alone does not make it the
  // volume folder.
  ASSERT_TRUE(FindVolumeFolder(source, moduleFolder, folder));
  EXPECT_EQ(folder, moduleFolder);
  // With an empty table volume 2 can come only from setup02.bin in the folder just found.
  VolumeLocation where{{}, dir / "Setup.exe", folder};
  std::unique_ptr<QIStream> in = OpenVolumeEntry(where, 2, "b");
  ASSERT_TRUE(in);
  EXPECT_EQ(ReadAll(*in), "volume two");

  // Now both folders hold a first volume, and the source folder wins.
  WriteFileBytes(source + "setup01.bin", BankWithEntry(dir, "a", "from the source folder"));
  ASSERT_TRUE(FindVolumeFolder(source, moduleFolder, folder));
  EXPECT_EQ(folder, source);

  EXPECT_FALSE(FindVolumeFolder(dir / "none/", dir / "neither/", folder));
}
