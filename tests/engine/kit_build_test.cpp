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

// Writes the lowest byte first, as PE fields are stored. Nothing checks the range, so four bytes
// must exist from the given offset on.
void PutLe32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
  for (int i = 0; i < 4; ++i)
    b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

std::vector<uint8_t> TinyExe() { return std::vector<uint8_t>(std::begin(kTinyExe), std::end(kTinyExe)); }

// Names are compared exactly, so callers pass the upper-case form that the writer stores. The
// result points into the given list and is good only while that list is unchanged; it is null when
// nothing matches.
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

  // Far more than the 0x200 bytes of the existing resource section, so the writer has to make
  // room. The odd length shows that padding does not leak into the size read back.
  const std::vector<uint8_t> big(300001, 0x5A);
  // The lower-case "x" must replace the existing "X" instead of joining it, because names are
  // stored in upper case.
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
  // A hundred zero bytes have no executable signature at all.
  std::vector<uint8_t> notPe(100, 0);
  EXPECT_FALSE(AddRcDataResources(notPe, {{"a", {1}}}, error));
  EXPECT_EQ(error, "not a Windows executable");
  std::vector<uint8_t> cut = TinyExe();
  // The start of the headers survives, but the resource section at 0xE00 is cut away.
  cut.resize(0x200);
  std::vector<PeResource> all;
  EXPECT_FALSE(ReadPeResources(cut, all, error));
  EXPECT_FALSE(error.empty());
}

// The tiny executable with its resource tree replaced: `words` are little-endian 32-bit
// values at offsets into the resource section (file 0xE00, address 0x6000, 0x200 bytes),
// the whole section being the resource directory.
const size_t kTinyRsrcFile = 0xE00, kTinyResourceDirSize = 0x11C, kTinySectionTable = 0x188;
std::vector<uint8_t> TinyExeWithTree(const std::vector<std::pair<size_t, uint32_t>>& words)
{
  std::vector<uint8_t> image = TinyExe();
  // The old tree is wiped first so that only the given words count. They are written in order, so
  // a later word replaces an earlier one at the same offset.
  std::fill(image.begin() + kTinyRsrcFile, image.begin() + kTinyRsrcFile + 0x200, 0);
  // The optional header starts at 0x98 and its directories 112 bytes later, at 0x108. The resource
  // directory is the third eight-byte entry, at 0x118, with its size in the second half, at 0x11C.
  PutLe32(image, kTinyResourceDirSize, 0x200);
  for (const auto& w : words)
    PutLe32(image, kTinyRsrcFile + w.first, w.second);
  return image;
}

// The high bit of an entry's second word says that the rest is the offset of another directory and
// not of a data entry.
const uint32_t kSubdir = 0x80000000u;
// One type (10) holding one name (1) with one language at `leafTarget`.
std::vector<std::pair<size_t, uint32_t>> OneLeafTree(uint32_t dataRva, uint32_t dataSize)
{
  // A directory has a 16-byte header whose last half-word counts the id entries, which is why the
  // count is shifted by 16. Eight-byte entries follow. The root at 0 has its entry at 16, the type
  // directory at 0x18 has its entry at 0x28, and the name directory at 0x30 has its entry at 0x40,
  // which leads to the data entry at 0x48.
  return {{12, 1u << 16}, {16, 10}, {20, kSubdir | 0x18},     // root: one id entry
          {0x18 + 12, 1u << 16}, {0x28, 1}, {0x2C, kSubdir | 0x30},  // type: one id entry
          {0x30 + 12, 1u << 16}, {0x40, 0x409}, {0x44, 0x48},        // name: one language
          {0x48, dataRva}, {0x4C, dataSize}};
}

TEST(PeResources, HostileLayoutsAreRefusedNotFollowed)
{
  struct Case
  {
    const char* what;
    std::vector<uint8_t> image;
  };
  std::vector<Case> cases;
  {
    // Control: the hand-made tree itself reads.
    std::vector<uint8_t> image = TinyExeWithTree(OneLeafTree(0x6100, 4));
    std::vector<PeResource> all;
    std::string error;
    // Without this check the cases below could be refused for a slip in the hand-made tree. The
    // four bytes at 0x6100 lie well inside the section, which covers 0x6000 to 0x6200.
    ASSERT_TRUE(ReadPeResources(image, all, error)) << error;
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].language, 0x409);
  }
  {
    auto tree = OneLeafTree(0x6100, 4);
    // This replaces the root's link at offset 20 with offset 0, so a reader that follows links
    // without keeping track would never end.
    tree.push_back({20, kSubdir | 0});  // the root lists itself
    cases.push_back({"a directory that contains itself", TinyExeWithTree(tree)});
  }
  {
    // Two types sharing one name directory: each further sharing level multiplies the
    // tree, so a few kilobytes could otherwise expand into gigabytes.
    const std::vector<std::pair<size_t, uint32_t>> tree = {
        {12, 2u << 16}, {16, 10}, {20, kSubdir | 0x20}, {24, 11}, {28, kSubdir | 0x20},  // root: two types
        {0x20 + 12, 1u << 16}, {0x30, 1}, {0x34, kSubdir | 0x38},                         // the shared one
        {0x38 + 12, 1u << 16}, {0x48, 0x409}, {0x4C, 0x50},
        {0x50, 0x6100}, {0x54, 4}};
    // The tree is small and would expand to just two leaves; the sharing itself is what gets
    // refused.
    cases.push_back({"a directory reached twice", TinyExeWithTree(tree)});
  }
  {
    // Nine languages whose data all cover the same 0x200-byte section: more data than
    // the whole file.
    std::vector<std::pair<size_t, uint32_t>> tree = {{12, 1u << 16}, {16, 10}, {20, kSubdir | 0x18},
                                                     {0x18 + 12, 1u << 16}, {0x28, 1}, {0x2C, kSubdir | 0x30},
                                                     {0x30 + 12, 9u << 16}};
    // The entries run from 0x40 to 0x88 and the data entries start at 0x90, so the tables do not
    // overlap. Each leaf is valid alone and the language ids ascend; only the sum, 9 times 0x200
    // or 0x1200 bytes, gives the image away.
    for (uint32_t i = 0; i < 9; ++i)
    {
      tree.push_back({0x40 + 8 * i, 0x400 + i});
      tree.push_back({0x44 + 8 * i, 0x90 + 16 * i});
      tree.push_back({0x90 + 16 * i, 0x1000});
      tree.push_back({0x94 + 16 * i, 0x200});
    }
    cases.push_back({"overlapping data larger than the file", TinyExeWithTree(tree)});
  }
  // 0x6100 plus 0x101 is 0x6201, one byte past the end of the section at 0x6200.
  cases.push_back({"data past its section", TinyExeWithTree(OneLeafTree(0x6100, 0x101))});
  {
    std::vector<uint8_t> image = TinyExe();
    PutLe32(image, kTinySectionTable + 16, 0x10000);  // .text raw size
    cases.push_back({"section data past the end of the file", image});
  }
  {
    std::vector<uint8_t> image = TinyExe();
    // Adding the section's size to this address passes the 32-bit limit, so a check done in 32
    // bits would wrap round and accept it.
    PutLe32(image, kTinySectionTable + 12, 0xFFFFFF00u);  // .text address
    cases.push_back({"section addresses past 4 GiB", image});
  }
  {
    std::vector<uint8_t> image = TinyExe();
    PutLe32(image, 0x98 + 60, 0x7FFFFFFF);  // size of headers
    cases.push_back({"headers larger than the file", image});
  }
  {
    std::vector<uint8_t> image = TinyExe();
    // 0x300 has two bits set, so rounding with a bit mask would give wrong offsets.
    PutLe32(image, 0x98 + 36, 0x300);  // file alignment
    cases.push_back({"file alignment not a power of two", image});
  }
  // Reader and writer are each tried on the same image, so the writer must refuse by itself and
  // not count on an earlier read.
  for (Case& c : cases)
  {
    std::vector<PeResource> all;
    std::string error;
    EXPECT_FALSE(ReadPeResources(c.image, all, error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    // The copy is taken before the call because the writer works on the image in place.
    const std::vector<uint8_t> before = c.image;
    EXPECT_FALSE(AddRcDataResources(c.image, {{"setup.dat", {'A'}}}, error)) << c.what;
    EXPECT_EQ(c.image, before) << c.what << ": a refused image stays as it was";
  }
}

TEST(PeResources, AnImageWithoutSectionsGetsItsResourcesAfterTheHeaders)
{
  std::vector<uint8_t> image = TinyExe();
  // The section count is a 16-bit field at 0x86, six bytes into the PE header at 0x80.
  image[0x86] = image[0x87] = 0;                       // no sections
  // The old section headers are cleared as well, so the writer finds free space where its first
  // header goes.
  std::fill(image.begin() + kTinySectionTable, image.begin() + 0x400, 0);
  // The directory's address lies four bytes before its size. With both zero the old "X" is out of
  // reach, so exactly one resource is read back.
  PutLe32(image, kTinyResourceDirSize - 4, 0);         // and no resources
  PutLe32(image, kTinyResourceDirSize, 0);
  std::string error;
  ASSERT_TRUE(AddRcDataResources(image, {{"setup.dat", {'A'}}}, error)) << error;
  std::vector<PeResource> all;
  ASSERT_TRUE(ReadPeResources(image, all, error)) << error;
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].data, std::vector<uint8_t>{'A'});
}

// The tiny executable without sections or resources, with `count` empty section headers
// and headers large enough to hold one more.
std::vector<uint8_t> TinyExeWithEmptySections(uint16_t count)
{
  std::vector<uint8_t> image = TinyExe();
  image[0x86] = static_cast<uint8_t>(count);
  image[0x87] = static_cast<uint8_t>(count >> 8);
  PutLe32(image, kTinyResourceDirSize - 4, 0);
  PutLe32(image, kTinyResourceDirSize, 0);
  // Makes room for one header more than counted and rounds up to 0x200. For a count of 0xFFFE that
  // is 0x188 plus 65535 times 40, or 2621792 bytes, rounded up to 2621952.
  const size_t headers = (kTinySectionTable + (size_t(count) + 1) * 40 + 0x1FF) / 0x200 * 0x200;
  image.assign(image.begin(), image.begin() + kTinySectionTable);
  // The zeros added here form the empty section headers. The image never gets smaller than 0x400
  // bytes.
  image.resize(std::max<size_t>(headers, 0x400), 0);
  // The stated size of the headers must cover the whole table, and here the headers are the entire
  // file.
  PutLe32(image, 0x98 + 60, static_cast<uint32_t>(image.size()));  // size of headers
  return image;
}

// The writer refuses what it could not write so that it reads back: an image it accepts
// always reads back with the new resource.
TEST(PeResources, TheWriterRefusesWhatWouldNotReadBack)
{
  struct Case
  {
    const char* what;
    std::vector<uint8_t> image;
    const char* refusal;  // nullptr: written, and reads back
  };
  // The two section-table cases sit on either side of the limit. The count has 16 bits, so 0xFFFF
  // cannot grow, while 0xFFFE can take exactly one more section.
  const Case cases[] = {
      // A section ending just below 4 GiB and a file alignment of 16 KiB: the new section's
      // raw size, rounded up to that alignment, reached past 4 GiB (found by fuzzing).
      {"raw size past 4 GiB", std::vector<uint8_t>(std::begin(kRawSizePast4GiBExe), std::end(kRawSizePast4GiBExe)),
       "the resources do not fit into a 4 GiB image"},
      {"a full section table", TinyExeWithEmptySections(0xFFFF),
       "the executable already has the most sections a section table can count"},
      {"one section header left", TinyExeWithEmptySections(0xFFFE), nullptr},
      {"the tiny executable", TinyExe(), nullptr},
  };
  for (const Case& c : cases)
  {
    std::vector<PeResource> all;
    std::string error;
    // Each image must be readable to begin with, so a refusal further down comes from the writer's
    // own limits and not from damage.
    ASSERT_TRUE(ReadPeResources(c.image, all, error)) << c.what << ": " << error;
    // The writer gets a copy, which leaves the original to compare with after a refusal.
    std::vector<uint8_t> image = c.image;
    const bool written = AddRcDataResources(image, {{"setup.dat", {'A'}}}, error);
    if (c.refusal)
    {
      EXPECT_FALSE(written) << c.what;
      EXPECT_EQ(error, c.refusal) << c.what;
      EXPECT_EQ(image, c.image) << c.what << ": a refused image stays as it was";
      continue;
    }
    ASSERT_TRUE(written) << c.what << ": " << error;
    ASSERT_TRUE(ReadPeResources(image, all, error)) << c.what << ": " << error;
    ASSERT_NE(FindRcData(all, u"SETUP.DAT"), nullptr) << c.what;
    EXPECT_EQ(FindRcData(all, u"SETUP.DAT")->data, std::vector<uint8_t>{'A'}) << c.what;
  }
}

TEST(KitDescription, StatementsAndErrors)
{
  KitDescription kit;
  std::string error;
  // A "#" starts a comment on a line of its own and also after a statement, so volume 3 gets only
  // the path "v".
  ASSERT_TRUE(ParseKitDescription("# kit\nsetup S.exe\nloose a b\nvolume 3 v # c\nresource r\ndata d\n"
                                  "directx dx\ncompress\nappend\ncrc\ncodepage 1251\n",
                                  kit, error));
  EXPECT_EQ(kit.setupExe, "S.exe");
  // Only "loose", "volume" and "resource" make placements; "data" and "directx" do not. The volume
  // number tells them apart: -1 for loose files, 0 for resources, otherwise the volume itself.
  ASSERT_EQ(kit.placements.size(), 3u);
  EXPECT_EQ(kit.placements[0].volume, -1);
  EXPECT_EQ(kit.placements[0].paths, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(kit.placements[1].volume, 3);
  EXPECT_EQ(kit.placements[2].volume, 0);
  EXPECT_TRUE(kit.compress && kit.append && kit.crc);
  EXPECT_EQ(kit.codePage, 1251u);
  const char* bad[][2] = {{"volume 0 x", "line 1: 'volume' needs a number from 1 to 127"},
                          {"\nvolume 128 x", "line 2: 'volume' needs a number from 1 to 127"},
                          {"volume 1", "line 1: 'volume' names no files"},
                          {"loose", "line 1: 'loose' names no files"},
                          {"crc now", "line 1: 'crc' takes no arguments"},
                          {"data a b", "line 1: 'data' takes one path"},
                          {"codepage", "line 1: 'codepage' needs a code page number (1252, 1251, ...)"},
                          {"codepage cp1251", "line 1: 'codepage' needs a code page number (1252, 1251, ...)"},
                          {"codepage 0", "line 1: 'codepage' needs a code page number (1252, 1251, ...)"},
                          {"packs x", "line 1: unknown statement 'packs'"}};
  for (const auto& c : bad)
  {
    EXPECT_FALSE(ParseKitDescription(c[0], kit, error)) << c[0];
    EXPECT_EQ(error, c[1]);
  }
}

TEST(KitDescription, SignStatement)
{
  KitDescription kit;
  std::string error;
  // After the certificate path, each option is a keyword followed by its value. The password is
  // given only by the name of an environment variable or of a file.
  ASSERT_TRUE(ParseKitDescription("sign keys/studio.pfx password-env STUDIO_PW timestamp http://ts.example\n", kit,
                                  error))
      << error;
  EXPECT_EQ(kit.signing.certificate, "keys/studio.pfx");
  EXPECT_EQ(kit.signing.passwordVariable, "STUDIO_PW");
  EXPECT_EQ(kit.signing.timestampUrl, "http://ts.example");
  EXPECT_TRUE(kit.signing.passwordFile.empty());
  ASSERT_TRUE(ParseKitDescription("sign a.pfx\n", kit, error));
  EXPECT_TRUE(kit.signing.Enabled());
  // The same description object is parsed into again, so this shows that a new parse clears the
  // signing settings of the one before.
  ASSERT_TRUE(ParseKitDescription("crc\n", kit, error));
  EXPECT_FALSE(kit.signing.Enabled());
  // In order: no certificate, an option without its value, a password written out, two sources for
  // the password, and an option given twice.
  const char* bad[] = {"sign", "sign a.pfx password-file", "sign a.pfx password s3cret",
                       "sign a.pfx password-file p password-env V", "sign a.pfx timestamp u timestamp v"};
  for (const char* text : bad)
  {
    EXPECT_FALSE(ParseKitDescription(text, kit, error)) << text;
    // The wording differs from case to case, so only the line prefix is compared.
    EXPECT_EQ(error.rfind("line 1: ", 0), 0u) << error;
  }
  // A password written into kit.txt is never echoed back.
  EXPECT_FALSE(ParseKitDescription("sign a.pfx password s3cret", kit, error));
  EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
}

// Returns only the error text and drops the normal output, so an empty result means that nothing
// was complained about.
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
  // With "append" the volumes go into Setup.exe itself, so no setup01.bin may appear beside it.
  // The "crc" statement is what puts setup.crc into the data resource checked further down.
  WriteBytes(scratch / L"kit\\kit.txt", "setup Setup.exe\nloose game\nvolume 1 data\nvolume 2 more\ncrc\nappend\n");
  int code = 0;
  EXPECT_EQ(RunSetupkitCommand({"build", kit, "-o", dist}, code), "");
  ASSERT_EQ(code, 0);
  EXPECT_EQ(ReadBytes(scratch / L"dist\\game\\a.txt"), "loose");
  EXPECT_FALSE(Exists(scratch / L"dist\\setup01.bin"));
  const std::string exe = ReadBytes(scratch / L"dist\\Setup.exe");
  // Each slice gives the start and size of one volume inside the executable, in volume order, so
  // the second slice belongs to volume 2.
  const std::vector<VolumeSlice> slices = ReadVolumeTrailerFromMemory(exe.data(), exe.size());
  ASSERT_EQ(slices.size(), 2u);

  std::vector<PeResource> resources;
  std::string error;
  // The resources must still be readable with the volumes and the trailer behind the image.
  ASSERT_TRUE(ReadPeResources(std::vector<uint8_t>(exe.begin(), exe.end()), resources, error)) << error;
  const PeResource* list = FindRcData(resources, u"SETUP_FILE_LIST");
  ASSERT_NE(list, nullptr);
  std::vector<CFileListRecord> records;
  ASSERT_TRUE(ParseFileList(list->data.data(), list->data.size(), records));
  // One record for each payload file, in the order of the statements in kit.txt: the loose file,
  // then volume 1, then volume 2.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].name, "game\\a.txt");
  EXPECT_EQ(records[0].volumeIndex, -1);
  EXPECT_EQ(records[2].name, "more\\two.bin");
  EXPECT_EQ(records[2].volumeIndex, 2);
  EXPECT_NE(FindRcData(resources, u"SETUP.DAT"), nullptr);
  const PeResource* data = FindRcData(resources, u"SETUP_3RD_PARTY_AND_DATA");
  ASSERT_NE(data, nullptr);  // holds setup.crc
  Ref<IFileBuffer> buffer(new FileBufferMemory(data->data.data(), data->data.size()));
  // The data resource is a bank of its own, opened here straight from memory.
  QFBank bank;
  ASSERT_TRUE(bank.Open(buffer, "data"));
  ASSERT_NE(bank.Find("setup.crc"), nullptr);

  QFBank second;
  WriteBytes(scratch / L"exe", exe);
  // The bank is opened by its offset and size inside the executable, without being cut out first.
  ASSERT_TRUE(second.OpenFile(EngineNarrowPath(scratch / L"exe"), slices[1].start, slices[1].size));
  // The file was packed as more\two.bin, so finding it in upper case shows that the lookup ignores
  // case.
  std::unique_ptr<QIStream> entry = second.OpenEntry("MORE\\TWO.BIN");
  ASSERT_NE(entry, nullptr);
  // The buffer starts as zeros and is longer than the ten bytes of the entry, so the text ends in
  // a null for the comparison below.
  char text[32] = {};
  EXPECT_EQ(entry->read(text, sizeof text), 10u);
  EXPECT_STREQ(text, "volume two");
}

// "-o dist/" used to build everything and then fail to move "dist/.partial" onto "dist".
TEST(KitBuild, TheDistributionFolderMayEndInASeparator)
{
  // The backslash is tried only on Windows, since elsewhere it is an ordinary character in a file
  // name.
  const char* endings[] = {"/", "/.",
#ifdef _WIN32
                           "\\",
#endif
  };
  for (const char* ending : endings)
  {
    SCOPED_TRACE(ending);
    EngineScratch scratch;
    WriteBytes(scratch / L"kit\\Setup.exe", std::string(std::begin(kTinyExe), std::end(kTinyExe)));
    WriteBytes(scratch / L"kit\\setup.dat", "A:X\r\nL:1\r\n");
    WriteBytes(scratch / L"kit\\data\\one.bin", "volume one");
    WriteBytes(scratch / L"kit\\kit.txt", "setup Setup.exe\nvolume 1 data\nappend\n");
    int code = 0;
    const std::string err = RunSetupkitCommand(
        {"build", EngineNarrowPath(scratch / L"kit"), "-o", EngineNarrowPath(scratch / L"dist") + ending}, code);
    EXPECT_EQ(code, 0) << err;
    const std::string exe = ReadBytes(scratch / L"dist\\Setup.exe");
    // Reading one slice back shows that the finished executable arrived, not just that the folder
    // exists.
    EXPECT_EQ(ReadVolumeTrailerFromMemory(exe.data(), exe.size()).size(), 1u);
    // The working folder belongs beside the distribution folder. Both places are checked, because
    // a separator left on the name would put it inside.
    EXPECT_FALSE(Exists(scratch / L"dist.partial"));
    EXPECT_FALSE(Exists(scratch / L"dist\\.partial"));
  }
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
  // The cases stop the build at different stages. The last one has a volume 2 but no volume 1,
  // which appended volumes do not allow.
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    EngineScratch scratch;
    WriteBytes(scratch / L"kit\\Setup.exe", std::string(std::begin(kTinyExe), std::end(kTinyExe)));
    // A missing setup.dat is the whole point of the "no script" case, so the file is written only
    // for the others.
    if (c.writeSetupDat)
      WriteBytes(scratch / L"kit\\setup.dat", "A:X\r\n");
    WriteBytes(scratch / L"kit\\data\\x", "x");
    WriteBytes(scratch / L"kit\\kit.txt", c.kitText);
    int code = 0;
    const std::string err =
        RunSetupkitCommand({"build", EngineNarrowPath(scratch / L"kit"), "-o", EngineNarrowPath(scratch / L"dist")}, code);
    EXPECT_EQ(code, 1);
    EXPECT_NE(err.find(c.expected), std::string::npos) << err;
    // The folder did not exist before the build, so a failure must leave neither a finished nor a
    // partial distribution.
    EXPECT_FALSE(Exists(scratch / L"dist"));
    EXPECT_FALSE(Exists(scratch / L"dist.partial"));
  }
}

}  // namespace
