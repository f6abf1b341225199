// The kit builder: the PE resource writer on a small real executable, and `setupkit
// build` end to end on the host (resources, file list, volumes, trailer, errors).
#include <gtest/gtest.h>

#include <sstream>

#include "commands.h"
#include "engine_fixtures.h"
#include "engine_test_support.h"
#include "FileBuffer.h"
#include "file_list.h"
#include "kit_description.h"
#include "pe_resources.h"
#include "qf_bank.h"
#include "volume_table.h"

namespace {

std::vector<uint8_t> TinyExe() { return std::vector<uint8_t>(std::begin(kTinyExe), std::end(kTinyExe)); }

const PeResource* FindRcData(const std::vector<PeResource>& all, const std::u16string& name)
{
  for (const PeResource& r : all)
    if (r.typeId == kResourceTypeRcData && r.name == name)
      return &r;
  return nullptr;
}

TEST(PeResources, AddedResourcesReadBackBesideTheOldOnes)
{
  std::vector<uint8_t> image = TinyExe();
  std::vector<PeResource> before;
  std::string error;
  ASSERT_TRUE(ReadPeResources(image, before, error)) << error;
  ASSERT_EQ(before.size(), 1u);
  EXPECT_EQ(before[0].name, u"X");

  const std::vector<uint8_t> big(300001, 0x5A);
  ASSERT_TRUE(AddRcDataResources(image, {{"setup.dat", {'A'}}, {"Data\\B.bin", big}, {"x", {'n', 'e', 'w'}}}, error))
      << error;
  std::vector<PeResource> after;
  ASSERT_TRUE(ReadPeResources(image, after, error)) << error;
  ASSERT_EQ(after.size(), 3u);  // "X" replaced, two added
  EXPECT_EQ(FindRcData(after, u"SETUP.DAT")->data, std::vector<uint8_t>{'A'});
  EXPECT_EQ(FindRcData(after, u"DATA\\B.BIN")->data, big);
  EXPECT_EQ(FindRcData(after, u"X")->data, (std::vector<uint8_t>{'n', 'e', 'w'}));
  // Named entries sorted as the loader's binary search expects.
  EXPECT_EQ(after[0].name, u"DATA\\B.BIN");
  EXPECT_EQ(after[2].name, u"X");
  // A second round on the result works too.
  ASSERT_TRUE(AddRcDataResources(image, {{"more", {'m'}}}, error)) << error;
  ASSERT_TRUE(ReadPeResources(image, after, error)) << error;
  EXPECT_EQ(after.size(), 4u);
}

TEST(PeResources, DamagedImagesAreRefusedWithAReason)
{
  std::string error;
  std::vector<uint8_t> notPe(100, 0);
  EXPECT_FALSE(AddRcDataResources(notPe, {{"a", {1}}}, error));
  EXPECT_EQ(error, "not a Windows executable");
  std::vector<uint8_t> cut = TinyExe();
  cut.resize(0x200);
  std::vector<PeResource> all;
  EXPECT_FALSE(ReadPeResources(cut, all, error));
  EXPECT_FALSE(error.empty());
}

TEST(KitDescription, StatementsAndErrors)
{
  KitDescription kit;
  std::string error;
  ASSERT_TRUE(ParseKitDescription("# kit\nsetup S.exe\nloose a b\nvolume 3 v # c\nresource r\ndata d\n"
                                  "directx dx\ncompress\nappend\ncrc\n",
                                  kit, error));
  EXPECT_EQ(kit.setupExe, "S.exe");
  ASSERT_EQ(kit.placements.size(), 3u);
  EXPECT_EQ(kit.placements[0].volume, -1);
  EXPECT_EQ(kit.placements[0].paths, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(kit.placements[1].volume, 3);
  EXPECT_EQ(kit.placements[2].volume, 0);
  EXPECT_TRUE(kit.compress && kit.append && kit.crc);
  const char* bad[][2] = {{"volume 0 x", "line 1: 'volume' needs a number from 1 to 127"},
                          {"\nvolume 128 x", "line 2: 'volume' needs a number from 1 to 127"},
                          {"volume 1", "line 1: 'volume' names no files"},
                          {"loose", "line 1: 'loose' names no files"},
                          {"crc now", "line 1: 'crc' takes no arguments"},
                          {"data a b", "line 1: 'data' takes one path"},
                          {"packs x", "line 1: unknown statement 'packs'"}};
  for (const auto& c : bad)
  {
    EXPECT_FALSE(ParseKitDescription(c[0], kit, error)) << c[0];
    EXPECT_EQ(error, c[1]);
  }
}

std::string RunSetupkitCommand(const std::vector<std::string>& args, int& code)
{
  std::ostringstream out, err;
  code = RunSetupkit(args, out, err);
  return err.str();
}

TEST(KitBuild, WritesSetupExeVolumesLooseFilesAndTheTrailer)
{
  EngineScratch scratch;
  const std::string kit = EngineNarrowPath(scratch / L"kit"), dist = EngineNarrowPath(scratch / L"dist");
  WriteBytes(scratch / L"kit\\Setup.exe", std::string(std::begin(kTinyExe), std::end(kTinyExe)));
  WriteBytes(scratch / L"kit\\setup.dat", "A:X\r\nL:1\r\n");
  WriteBytes(scratch / L"kit\\game\\a.txt", "loose");
  WriteBytes(scratch / L"kit\\data\\one.bin", "volume one");
  WriteBytes(scratch / L"kit\\more\\two.bin", "volume two");
  WriteBytes(scratch / L"kit\\kit.txt", "setup Setup.exe\nloose game\nvolume 1 data\nvolume 2 more\ncrc\nappend\n");
  int code = 0;
  EXPECT_EQ(RunSetupkitCommand({"build", kit, "-o", dist}, code), "");
  ASSERT_EQ(code, 0);
  EXPECT_EQ(ReadBytes(scratch / L"dist\\game\\a.txt"), "loose");
  EXPECT_FALSE(Exists(scratch / L"dist\\setup01.bin"));
  const std::string exe = ReadBytes(scratch / L"dist\\Setup.exe");
  const std::vector<VolumeSlice> slices = ReadVolumeTrailerFromMemory(exe.data(), exe.size());
  ASSERT_EQ(slices.size(), 2u);

  std::vector<PeResource> resources;
  std::string error;
  ASSERT_TRUE(ReadPeResources(std::vector<uint8_t>(exe.begin(), exe.end()), resources, error)) << error;
  const PeResource* list = FindRcData(resources, u"SETUP_FILE_LIST");
  ASSERT_NE(list, nullptr);
  std::vector<CFileListRecord> records;
  ASSERT_TRUE(ParseFileList(list->data.data(), list->data.size(), records));
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].name, "game\\a.txt");
  EXPECT_EQ(records[0].volumeIndex, -1);
  EXPECT_EQ(records[2].name, "more\\two.bin");
  EXPECT_EQ(records[2].volumeIndex, 2);
  EXPECT_NE(FindRcData(resources, u"SETUP.DAT"), nullptr);
  const PeResource* data = FindRcData(resources, u"SETUP_3RD_PARTY_AND_DATA");
  ASSERT_NE(data, nullptr);  // holds setup.crc
  Ref<IFileBuffer> buffer(new FileBufferMemory(data->data.data(), data->data.size()));
  QFBank bank;
  ASSERT_TRUE(bank.Open(buffer, "data"));
  ASSERT_NE(bank.Find("setup.crc"), nullptr);

  QFBank second;
  WriteBytes(scratch / L"exe", exe);
  ASSERT_TRUE(second.OpenFile(EngineNarrowPath(scratch / L"exe"), slices[1].start, slices[1].size));
  std::unique_ptr<QIStream> entry = second.OpenEntry("MORE\\TWO.BIN");
  ASSERT_NE(entry, nullptr);
  char text[32] = {};
  EXPECT_EQ(entry->read(text, sizeof text), 10u);
  EXPECT_STREQ(text, "volume two");
}

TEST(KitBuild, ErrorsNameTheFileAndLeaveNothingBehind)
{
  struct Case
  {
    const char* what;
    const char* kitText;
    bool writeSetupDat;
    const char* expected;  // part of the message
  } cases[] = {
      {"bad statement", "setup Setup.exe\nfrobnicate\n", true, "kit.txt: line 2: unknown statement"},
      {"missing file", "setup Setup.exe\nvolume 1 nowhere\n", true, "nowhere: no such file or folder"},
      {"no script", "setup Setup.exe\n", false, "setup.dat: missing"},
      {"not an executable", "setup kit.txt\n", true, "kit.txt: not a Windows executable"},
      {"appended volumes with a gap", "setup Setup.exe\nvolume 2 data\nappend\n", true, "without gaps"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    EngineScratch scratch;
    WriteBytes(scratch / L"kit\\Setup.exe", std::string(std::begin(kTinyExe), std::end(kTinyExe)));
    if (c.writeSetupDat)
      WriteBytes(scratch / L"kit\\setup.dat", "A:X\r\n");
    WriteBytes(scratch / L"kit\\data\\x", "x");
    WriteBytes(scratch / L"kit\\kit.txt", c.kitText);
    int code = 0;
    const std::string err =
        RunSetupkitCommand({"build", EngineNarrowPath(scratch / L"kit"), "-o", EngineNarrowPath(scratch / L"dist")}, code);
    EXPECT_EQ(code, 1);
    EXPECT_NE(err.find(c.expected), std::string::npos) << err;
    EXPECT_FALSE(Exists(scratch / L"dist"));
    EXPECT_FALSE(Exists(scratch / L"dist.partial"));
  }
}

}  // namespace
