// Names in the kit's code page: the conversion table, and what `setupkit build`, `crc` and
// `pack` write and refuse.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "code_page.h"
#include "commands.h"
#include "engine_fixtures.h"
#include "engine_test_support.h"
#include "FileBuffer.h"
#include "distribution_check.h"
#include "file_list.h"
#include "pe_resources.h"
#include "qf_bank.h"

namespace {

namespace fs = std::filesystem;

TEST(KitCodePage, NamesAreWrittenInTheCodePageOrRefused)
{
  struct Case
  {
    unsigned codePage;
    const char* utf8;
    const char* expected;  // nullptr: refused
  } cases[] = {
      {1252, "L\xC3\xB6sung.txt", "L\xF6sung.txt"},
      {1252, "maps\\Caf\xC3\xA9.pak", "maps\\Caf\xE9.pak"},
      {1252, "\xC5\x92uvre \xE2\x82\xAC.txt", "\x8Cuvre \x80.txt"},  // "Œuvre €": 1252's own range 0x80-0x9F
      {1251, "\xD0\xA1\xD0\xBE\xD1\x85\xD1\x80\xD0\xB0\xD0\xBD\xD0\xB5\xD0\xBD\xD0\xB8\xD1\x8F\\\xD1\x81\xD0\xBB\xD0\xBE"
             "\xD1\x82" "1.sav",
       "\xD1\xEE\xF5\xF0\xE0\xED\xE5\xED\xE8\xFF\\\xF1\xEB\xEE\xF2" "1.sav"},  // "Сохранения\слот1.sav"
      {1251, "plain\\ascii.txt", "plain\\ascii.txt"},
      {932, "\xE3\x81\x82.txt", "\x82\xA0.txt"},  // "あ"
      {1252, "\xD0\xA1\xD0\xBE\\x", nullptr},    // Cyrillic in Western European
      {1251, "L\xC3\xB6sung.txt", nullptr},       // "ö" has no form in 1251, and no "o" stands in for it
      {1252, "\xC4\x88.txt", nullptr},            // "Ĉ": no best-fit "C"
      {1252, "\xFF\xFE.txt", nullptr},            // not UTF-8
      {932, "\xE3\x82\xBD.txt", nullptr},         // "ソ" is 0x83 0x5C: its second byte is a backslash
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::to_string(c.codePage) + " " + c.utf8);
    ASSERT_TRUE(IsKnownCodePage(c.codePage));
    std::string converted = "untouched", error;
    const bool ok = EntryNameInCodePage(c.utf8, c.codePage, converted, error);
    if (c.expected)
    {
      EXPECT_TRUE(ok) << error;
      EXPECT_EQ(converted, c.expected);
    }
    else
    {
      EXPECT_FALSE(ok);
      EXPECT_EQ(converted, "untouched");
      EXPECT_NE(error.find("cannot be written in code page " + std::to_string(c.codePage)), std::string::npos) << error;
    }
  }
  unsigned codePage = 0;
  EXPECT_TRUE(ParseCodePage("1251", codePage));
  EXPECT_EQ(codePage, 1251u);
  for (const char* bad : {"", "0", "cp1251", "65536", "-1", "1252x", "123456"})
    EXPECT_FALSE(ParseCodePage(bad, codePage)) << bad;
  EXPECT_FALSE(IsKnownCodePage(9999));
}

// Code page 932 has no form of these; some converters map them onto a neighbour that reads back
// as another character, so the kit would install a name the studio never wrote.
TEST(KitCodePage, LookAlikesInCodePage932AreRefusedWithTheName)
{
  const char* lookAlikes[] = {
      "\xE3\x80\x9C",  // U+301C wave dash (reads back as U+FF5E fullwidth tilde)
      "\xE2\x80\x94",  // U+2014 em dash
      "\xE2\x80\x96",  // U+2016 double vertical line
      "\xE2\x80\xBE",  // U+203E overline (becomes '~')
      "\xE2\x88\x92",  // U+2212 minus sign
      "\xC2\xA2",      // U+00A2 cent sign
      "\xC2\xA3",      // U+00A3 pound sign
      "\xC2\xAC",      // U+00AC not sign
  };
  for (const char* lookAlike : lookAlikes)
  {
    const std::string name = std::string("maps\\c") + lookAlike + "d.txt";
    SCOPED_TRACE(name);
    std::string converted = "untouched", error;
    EXPECT_FALSE(EntryNameInCodePage(name, 932, converted, error));
    EXPECT_EQ(converted, "untouched");
    EXPECT_NE(error.find("'" + name + "': the name cannot be written in code page 932"), std::string::npos) << error;
  }
  // The characters those bytes do stand for are written as they are.
  std::string converted, error;
  EXPECT_TRUE(EntryNameInCodePage("c\xEF\xBD\x9E" "d.txt", 932, converted, error)) << error;  // U+FF5E
  EXPECT_EQ(converted, "c\x81\x60" "d.txt");
  std::string back;
  EXPECT_TRUE(CodePageToUtf8(converted, 932, back));
  EXPECT_EQ(back, "c\xEF\xBD\x9E" "d.txt");
}

// The engine reads stored names in the kit's code page; 0 goes back to the machine's.
TEST(KitCodePage, TheEngineReadsStoredNamesInTheKitsCodePage)
{
  struct Case
  {
    unsigned codePage;
    const char* stored;
    const wchar_t* wide;
  } cases[] = {
      {1252, "L\xF6sung.txt", L"L\u00F6sung.txt"},
      {1251, "\xCB\xEE\xE3.txt", L"\u041B\u043E\u0433.txt"},                   // "Лог.txt"
      {932, "\x82\xA0\x81\x60.txt", L"\u3042\uFF5E.txt"},                      // "あ～.txt"
      {65001, "\xCE\xB1\xE3\x81\x82.txt", L"\u03B1\u3042.txt"},               // "αあ.txt"
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.codePage);
    ASSERT_TRUE(EngineSetNameCodePage(c.codePage));
    EXPECT_EQ(EngineWideName(c.stored), c.wide);
    EXPECT_EQ(EngineNarrowName(c.wide), c.stored);
  }
  // A character the code page lacks matches no stored name (no look-alike stands in).
  ASSERT_TRUE(EngineSetNameCodePage(1252));
  EXPECT_EQ(EngineNarrowName(L"\u0106.txt"), "?.txt");  // "Ć"
  EXPECT_FALSE(EngineSetNameCodePage(9999));
  EXPECT_EQ(EngineWideName("\xF6"), L"\u00F6");  // unchanged
  ASSERT_TRUE(EngineSetNameCodePage(0));
  EXPECT_EQ(EngineWideName("plain.txt"), L"plain.txt");
}

struct CommandRun
{
  int code = -1;
  std::string out, err;
};

CommandRun Setupkit(const std::vector<std::string>& args)
{
  std::ostringstream out, err;
  CommandRun r;
  r.code = RunSetupkit(args, out, err);
  r.out = out.str();
  r.err = err.str();
  return r;
}

// Files below the scratch folder by UTF-8 relative paths (the kit folder's names).
bool WriteFileBytes(const fs::path& path, const std::string& bytes)
{
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

std::string ReadFileBytes(const fs::path& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A kit whose file names are Cyrillic (UTF-8 in the kit folder). `usable` is false where the
// file system cannot hold such names (wine under a locale without UTF-8 file names), and on
// Windows, where setupkit takes its command line and opens kit files through narrow (ANSI)
// paths: kits with names outside the build machine's code page are built on Linux.
struct RussianKit
{
  EngineScratch scratch;
  fs::path root = EnginePath(scratch.Folder());
  std::string kit = EngineNarrowPath(scratch / L"kit");
  bool usable = false;
  explicit RussianKit(const std::string& kitText)
  {
    WriteFileBytes(root / "kit" / "Setup.exe", std::string(std::begin(kTinyExe), std::end(kTinyExe)));
    WriteFileBytes(root / "kit" / "setup.dat", "A:X\r\n");
    WriteFileBytes(root / "kit" / "kit.txt", kitText);
    usable = WriteFileBytes(root / "kit" / fs::u8path("\xD0\xA1\xD0\xBE\xD1\x85\xD1\x80\xD0\xB0\xD0\xBD\xD0\xB5\xD0\xBD"
                                                      "\xD0\xB8\xD1\x8F/\xD1\x81\xD0\xBB\xD0\xBE\xD1\x82" "1.sav"),
                            "slot") &&
             WriteFileBytes(root / "kit" / fs::u8path("\xD0\x9B\xD0\xBE\xD0\xB3.txt"), "log");  // "Лог.txt"
#ifdef _WIN32
    usable = false;
#endif
  }
  std::string operator/(const std::string& name) const { return EngineNarrowPath(scratch / std::wstring(name.begin(), name.end())); }
};

#define SKIP_WITHOUT_UNICODE_NAMES(k) \
  if (!(k).usable)                    \
  GTEST_SKIP() << "Cyrillic kit folders need the Linux build of setupkit and a file system that holds such names"

const char kSaves1251[] = "\xD1\xEE\xF5\xF0\xE0\xED\xE5\xED\xE8\xFF\\\xF1\xEB\xEE\xF2" "1.sav";
const char kLog1251[] = "\xCB\xEE\xE3.txt";

std::vector<CFileListRecord> FileListOf(const fs::path& setupExe)
{
  const std::string exe = ReadFileBytes(setupExe);
  std::vector<PeResource> resources;
  std::string error;
  std::vector<CFileListRecord> records;
  EXPECT_TRUE(ReadPeResources(std::vector<uint8_t>(exe.begin(), exe.end()), resources, error)) << error;
  for (const PeResource& r : resources)
  {
    const bool whole = r.name != u"SETUP_FILE_LIST" || ParseFileList(r.data.data(), r.data.size(), records);
    EXPECT_TRUE(whole);
  }
  return records;
}

TEST(KitCodePage, BuildWritesTheFileListAndVolumesInTheKitsCodePage)
{
  RussianKit k("setup Setup.exe\ncodepage 1251\nvolume 1 \xD0\xA1\xD0\xBE\xD1\x85\xD1\x80\xD0\xB0\xD0\xBD\xD0\xB5"
               "\xD0\xBD\xD0\xB8\xD1\x8F\nloose \xD0\x9B\xD0\xBE\xD0\xB3.txt\n");
  SKIP_WITHOUT_UNICODE_NAMES(k);
  const std::string dist = k / "dist";
  CommandRun r = Setupkit({"build", k.kit, "-o", dist});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::vector<CFileListRecord> records = FileListOf(k.root / "dist" / "Setup.exe");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].name, kSaves1251);
  EXPECT_EQ(records[1].name, kLog1251);
  // The loose file keeps its name in the distribution folder: the installer opens it by its wide name.
  EXPECT_EQ(ReadFileBytes(k.root / "dist" / fs::u8path("\xD0\x9B\xD0\xBE\xD0\xB3.txt")), "log");
  // The volume records its code page: list shows the names as UTF-8, extract writes them as such
  // and finds an entry named in UTF-8.
  const std::string savesUtf8 = "\xD0\xA1\xD0\xBE\xD1\x85\xD1\x80\xD0\xB0\xD0\xBD\xD0\xB5\xD0\xBD\xD0\xB8\xD1\x8F\\"
                                "\xD1\x81\xD0\xBB\xD0\xBE\xD1\x82" "1.sav";
  r = Setupkit({"list", k / "dist/setup01.bin"});
  EXPECT_NE(r.out.find("property codepage=1251\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" stored " + savesUtf8 + "\n"), std::string::npos) << r.out;
  for (const std::vector<std::string>& names : {std::vector<std::string>{}, std::vector<std::string>{savesUtf8}})
  {
    std::vector<std::string> args = {"extract", k / "dist/setup01.bin"};
    args.insert(args.end(), names.begin(), names.end());
    args.insert(args.end(), {"-o", k / "extracted"});
    r = Setupkit(args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ReadFileBytes(k.root / "extracted" / fs::u8path("\xD0\xA1\xD0\xBE\xD1\x85\xD1\x80\xD0\xB0\xD0\xBD"
                                                              "\xD0\xB5\xD0\xBD\xD0\xB8\xD1\x8F/\xD1\x81\xD0\xBB"
                                                              "\xD0\xBE\xD1\x82" "1.sav")),
              "slot");
    fs::remove_all(k.root / "extracted");
  }
  r = Setupkit({"list", k / "dist/setup01.bin", "--codepage", "9999"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("code page 9999 is not known"), std::string::npos) << r.err;

  // The command line's code page wins over kit.txt's: Western European cannot hold these names.
  r = Setupkit({"build", k.kit, "-o", k / "western", "--codepage", "1252"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("cannot be written in code page 1252"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(k.root / "western"));
  EXPECT_FALSE(fs::exists(k.root / "western.partial"));
  r = Setupkit({"build", k.kit, "-o", k / "unknown", "--codepage", "9999"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("code page 9999 is not known"), std::string::npos) << r.err;
  r = Setupkit({"build", k.kit, "-o", k / "bad", "--codepage", "cyrillic"});
  EXPECT_EQ(r.code, 2);
}

TEST(KitCodePage, WithoutAStatementTheKitIsWesternEuropean)
{
  RussianKit k("setup Setup.exe\nloose \xD0\x9B\xD0\xBE\xD0\xB3.txt\n");
  SKIP_WITHOUT_UNICODE_NAMES(k);
  CommandRun r = Setupkit({"build", k.kit, "-o", k / "dist"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("\xD0\x9B\xD0\xBE\xD0\xB3.txt': the name cannot be written in code page 1252"), std::string::npos)
      << r.err;

  // A resource is found by the system's upper-casing of its name: ASCII names only.
  WriteFileBytes(k.root / "kit" / "kit.txt", "setup Setup.exe\ncodepage 1251\nresource \xD0\x9B\xD0\xBE\xD0\xB3.txt\n");
  r = Setupkit({"build", k.kit, "-o", k / "dist"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("a resource name must be ASCII"), std::string::npos) << r.err;
}

TEST(KitCodePage, CrcAndPackWriteNamesInTheCodePage)
{
  RussianKit k("");
  SKIP_WITHOUT_UNICODE_NAMES(k);
  // The folder by its narrow name, as the command line gives it (UTF-8 here, ANSI on Windows).
  std::string saves;
  for (const fs::directory_entry& e : fs::directory_iterator(k.root / "kit"))
    if (e.is_directory())
      saves = e.path().string();
  CommandRun r = Setupkit({"crc", saves, "--base", k.kit, "--codepage", "1251"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find(' ')), kSaves1251);
  r = Setupkit({"crc", saves, "--base", k.kit});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("code page 1252"), std::string::npos) << r.err;

  r = Setupkit({"pack", saves, "-o", k / "saves.bin", "--codepage", "1251"});
  ASSERT_EQ(r.code, 0) << r.err;
  // A bare bank records no code page: list shows its names as stored, or as UTF-8 with --codepage.
  r = Setupkit({"list", k / "saves.bin"});
  EXPECT_NE(r.out.find("\xF1\xEB\xEE\xF2" "1.sav"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("property codepage"), std::string::npos) << r.out;
  r = Setupkit({"list", k / "saves.bin", "--codepage", "1251"});
  EXPECT_NE(r.out.find("\xD1\x81\xD0\xBB\xD0\xBE\xD1\x82" "1.sav"), std::string::npos) << r.out;
  r = Setupkit({"pack", saves, "-o", k / "western.bin"});
  EXPECT_EQ(r.code, 1);
  EXPECT_FALSE(fs::exists(k.root / "western.bin"));
}

}  // namespace

namespace {

// A German kit: names outside ASCII in a loose file and in a folder item, checksums for all (the
// script is UTF-8; the file list and the checksum list hold 1252 bytes).
TEST(KitCodePage, TheKitRecordsItsCodePageAndVerifyReadsNamesInIt)
{
  RussianKit k("setup Setup.exe\ncodepage 1252\nloose game\ncrc\n");
  SKIP_WITHOUT_UNICODE_NAMES(k);
  WriteFileBytes(k.root / "kit" / "setup.dat",
                 "A:Spiel\r\nL:12\r\nF:game\\L\xC3\xB6sung.txt:L\xC3\xB6sung.txt\r\nD:game\\Karten:Karten\r\n");
  WriteFileBytes(k.root / "kit" / "setup.csv", "LANGUAGE,Deutsch\nSETUP_STR_APP_NAME,Spiel\n");
  WriteFileBytes(k.root / "kit" / "game" / fs::u8path("L\xC3\xB6sung.txt"), "loesung");
  WriteFileBytes(k.root / "kit" / "game" / "Karten" / fs::u8path("\xC3\x9C" "bersicht.map"), "karte");
  CommandRun r = Setupkit({"build", k.kit, "-o", k / "dist"});
  ASSERT_EQ(r.code, 0) << r.err;

  // The data bank records the code page as a property older readers keep among the others.
  const std::string exe = ReadFileBytes(k.root / "dist" / "Setup.exe");
  std::vector<PeResource> resources;
  std::string error;
  ASSERT_TRUE(ReadPeResources(std::vector<uint8_t>(exe.begin(), exe.end()), resources, error)) << error;
  unsigned recorded = 0;
  for (PeResource& resource : resources)
  {
    if (resource.name != u"SETUP_3RD_PARTY_AND_DATA")
      continue;
    QFBank bank;
    ASSERT_TRUE(bank.Open(Ref<IFileBuffer>(new FileBufferMemory(resource.data.data(), resource.data.size())), "data"));
    recorded = BankCodePage(bank);
    EXPECT_EQ(bank.Properties().at("codepage"), "1252");
  }
  EXPECT_EQ(recorded, 1252u);

  // Verify reads the names as the installer does: both files found, both checksums compared.
  const DistributionReport report = CheckDistribution(k / "dist", DistributionCheckOptions());
  for (const std::string& problem : report.problems)
    ADD_FAILURE() << problem;
  EXPECT_EQ(report.checksums, 2u);
  EXPECT_EQ(EngineNarrowName(L"\u00F6"), "\xC3\xB6");  // and leaves names in UTF-8 again

  r = Setupkit({"verify", k / "dist", "--codepage", "latin"});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("--codepage needs a code page number"), std::string::npos) << r.err;
}

}  // namespace
