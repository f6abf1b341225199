#include "bank_test_support.h"
#include "bank_writer.h"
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
  const std::string path = dir / "one.bin";
  EXPECT_TRUE(WriteBank({in}, BankWriteOptions(), path, error)) << error;
  return ReadFileBytes(path);
}

std::string ReadAll(QIStream& in)
{
  std::string out;
  char buf[1000];
  for (size_t got; (got = in.read(buf, sizeof buf)) > 0;)
    out.append(buf, got);
  return out;
}

}  // namespace

TEST(VolumeTrailer, ThreeSlicesLieBackToBackBeforeTheTrailer)
{
  const std::string head = "MZ-module-bytes";
  const std::string module = head + std::string(10, 'a') + std::string(20, 'b') + std::string(30, 'c') +
                             ToString(MakeVolumeTrailer({10, 20, 30}));
  const std::vector<VolumeSlice> slices = ReadVolumeTrailerFromMemory(module.data(), module.size());
  ASSERT_EQ(slices.size(), 3u);
  EXPECT_EQ(slices[0].start, head.size());
  EXPECT_EQ(slices[0].size, 10u);
  EXPECT_EQ(slices[1].start, head.size() + 10);
  EXPECT_EQ(slices[2].start, head.size() + 30);
  EXPECT_EQ(slices[2].size, 30u);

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
  std::memcpy(&lowerCase[body.size()], "bank", 4);
  std::string wrongLength = body + ToString(MakeVolumeTrailer({10, 20}));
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
    sizes.push_back(static_cast<uint32_t>(bank.size()));
    module += bank;
  }
  module += ToString(MakeVolumeTrailer(sizes));
  WriteFileBytes(dir / "Setup.exe", module);
  for (int n = 4; n <= 5; ++n)
    WriteFileBytes(dir / VolumeFileName(n), BankWithEntry(dir, "data\\v" + std::to_string(n) + ".txt",
                                                          "volume " + std::to_string(n)));

  CSetupObject setup;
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
  ASSERT_TRUE(FindVolumeFolder(source, moduleFolder, folder));
  EXPECT_EQ(folder, moduleFolder);
  VolumeLocation where{{}, dir / "Setup.exe", folder};
  std::unique_ptr<QIStream> in = OpenVolumeEntry(where, 2, "b");
  ASSERT_TRUE(in);
  EXPECT_EQ(ReadAll(*in), "volume two");

  WriteFileBytes(source + "setup01.bin", BankWithEntry(dir, "a", "from the source folder"));
  ASSERT_TRUE(FindVolumeFolder(source, moduleFolder, folder));
  EXPECT_EQ(folder, source);

  EXPECT_FALSE(FindVolumeFolder(dir / "none/", dir / "neither/", folder));
}
