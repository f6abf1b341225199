// `setupkit verify`: good distributions made by `setupkit build` read clean, and each kind
// of damage gives exactly its one line.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "commands.h"
#include "distribution_check.h"
#include "engine_fixtures.h"
#include "engine_test_support.h"

namespace {

// A kit with every kind of source: loose files, two volumes (one entry gzip-packed), a
// resource and a folder item expanded from the file list.
const char kFiles[][2][40] = {
    {"game\\a.txt", "loose file\n"},
    {"one\\x.bin", "first volume's only entry"},
    {"two\\maps\\one.map", "map one"},
    {"res\\r.txt", "resource"},
    {"folder\\f1.txt", "folder one"},
    {"folder\\deep\\f2.txt", "folder two"},
};
// One term for each row of kFiles, 71 bytes in all; the ten bytes of the unpacked gzip entry are
// added where the total is used, which makes 81.
const size_t kInstalledBytes = 11 + 25 + 7 + 8 + 10 + 10;
// two\y.txt.gz holds this text, gzip-packed (installed decoded).
const char kGzText[] = "gzip text\n";
const unsigned char kGzBytes[] = {0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x4b, 0xaf, 0xca,
                                  0x2c, 0x50, 0x28, 0x49, 0xad, 0x28, 0xe1, 0x02, 0x00, 0x83, 0x7d, 0x92, 0x60,
                                  0x0a, 0x00, 0x00, 0x00};

// The total goes into the "L:" line as given, so a test can state a wrong one. The extra text
// follows the last item and must bring its own complete lines with CR LF.
std::string Script(size_t total, const std::string& extra)
{
  return "A:Verify\r\nL:" + std::to_string(total) +
         "\r\nF:game\\a.txt:a.txt\r\nF:one\\x.bin:x.bin\r\nF:two\\maps\\one.map:one.map\r\n"
         "F:two\\y.txt.gz:y.txt\r\nF:res\\r.txt:r.txt\r\nD:folder:folder\r\n" +
         extra;
}

// Builds the kit into scratch/dist; false when the build fails.
bool BuildKit(const EngineScratch& scratch, const std::string& script, const std::string& kitExtra)
{
  // The kit needs an executable that can take resources, and the tiny one serves as Setup.exe.
  WriteBytes(scratch / L"kit\\Setup.exe", std::string(std::begin(kTinyExe), std::end(kTinyExe)));
  for (const auto& f : kFiles)
  {
    std::wstring name;
    // Widening one character at a time is enough because the names in kFiles are plain ASCII.
    for (const char* c = f[0]; *c; ++c)
      name += static_cast<wchar_t>(*c);
    WriteBytes(scratch / (L"kit\\" + name), f[1]);
  }
  WriteBytes(scratch / L"kit\\two\\y.txt.gz", std::string(std::begin(kGzBytes), std::end(kGzBytes)));
  WriteBytes(scratch / L"kit\\setup.dat", script);
  WriteBytes(scratch / L"kit\\setup.csv", "LANGUAGE,English\nSETUP_STR_APP_NAME,Verify\n");
  // The folder named "folder" gets no statement here; its files still reach the distribution as
  // loose files, which the damage to f2.txt below relies on. The extra statements come last, after
  // "crc", and each needs its own line end.
  WriteBytes(scratch / L"kit\\kit.txt", "setup Setup.exe\nloose game folder\nvolume 1 one\nvolume 2 two\n"
                                        "resource res\ncrc\n" + kitExtra);
  std::ostringstream out, err;
  return RunSetupkit({"build", EngineNarrowPath(scratch / L"kit"), "-o", EngineNarrowPath(scratch / L"dist")}, out,
                     err) == 0;
}

// Returns the standard output followed by the error output, so a test can look for a line without
// knowing which stream it went to. The exit code comes back through the reference.
std::string Verify(const EngineScratch& scratch, int& code)
{
  std::ostringstream out, err;
  code = RunSetupkit({"verify", EngineNarrowPath(scratch / L"dist")}, out, err);
  return out.str() + err.str();
}

size_t LineCount(const std::string& text)
{
  size_t n = 0;
  for (char c : text)
    n += c == '\n';
  return n;
}

TEST(DistributionCheck, GoodDistributionsReadClean)
{
  // Guards the literal 10 added to kInstalledBytes below: an item counts with its unpacked size,
  // not with the size of the gzip file.
  ASSERT_EQ(std::string(kGzText).size(), 10u);
  // The volumes are tried plain, compressed, appended to Setup.exe, and both; the report must come
  // out the same in each form.
  for (const char* extra : {"", "append\n", "compress\n", "compress\nappend\n"})
  {
    SCOPED_TRACE(extra);
    EngineScratch scratch;
    ASSERT_TRUE(BuildKit(scratch, Script(kInstalledBytes + 10, ""), extra));
    const DistributionReport report = CheckDistribution(EngineNarrowPath(scratch / L"dist"), {});
    for (const std::string& line : report.problems)
      ADD_FAILURE() << line;
    // Five "F:" lines give one item each and the "D:" line gives f1.txt and deep\f2.txt, hence
    // seven.
    EXPECT_EQ(report.items, 7u);  // the folder item expands to two
    EXPECT_EQ(report.installBytes, kInstalledBytes + 10);
    EXPECT_EQ(report.volumes, 2u);
    // Six files from kFiles and the gzip file make seven checksums.
    EXPECT_EQ(report.checksums, 7u);
    int code = 0;
    const std::string text = Verify(scratch, code);
    EXPECT_EQ(code, 0);
    EXPECT_NE(text.find("7 items (" + std::to_string(kInstalledBytes + 10) + " bytes), 2 volumes"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("no problems"), std::string::npos) << text;
  }
}

// Changes one bit and keeps the length, so only a checksum can notice it. The file must not be
// empty, because back() needs a last byte.
void FlipLastByte(const std::wstring& path)
{
  std::string bytes = ReadBytes(path);
  bytes.back() ^= 0x20;
  WriteBytes(path, bytes);
}

TEST(DistributionCheck, EachDamageGivesItsOneLine)
{
  const size_t total = kInstalledBytes + 10;
  struct Case
  {
    const char* what;
    std::string script;
    std::function<void(const EngineScratch&)> damage;
    // Compared as a prefix, so a case can stop before details such as sizes or checksum values.
    std::string line;  // the one problem line, or its start
  } cases[] = {
      {"truncated volume", Script(total, ""),
       [](const EngineScratch& s) {
         std::string v = ReadBytes(s / L"dist\\setup02.bin");
         // Three bytes off the end leave the start of the volume readable but its contents
         // incomplete.
         v.resize(v.size() - 3);
         WriteBytes(s / L"dist\\setup02.bin", v);
       },
       "setup02.bin: truncated: "},
      {"flipped byte in an entry", Script(total, ""),
       [](const EngineScratch& s) { FlipLastByte(s / L"dist\\setup01.bin"); },
       "setup01.bin: entry one\\x.bin: checksum "},
      {"missing loose file", Script(total, ""),
       [](const EngineScratch& s) { std::filesystem::remove(EnginePath(s / L"dist\\game\\a.txt")); },
       "game\\a.txt: missing (a loose file)"},
      {"missing volume file", Script(total, ""),
       [](const EngineScratch& s) { std::filesystem::remove(EnginePath(s / L"dist\\setup02.bin")); },
       "setup02.bin: missing (volume 2)"},
      {"flipped byte in a loose file", Script(total, ""),
       [](const EngineScratch& s) { FlipLastByte(s / L"dist\\folder\\deep\\f2.txt"); },
       "folder\\deep\\f2.txt: checksum "},
      {"item with no source", Script(total, "F:nowhere\\z.bin:z.bin\r\n"), [](const EngineScratch&) {},
       "setup.dat: item nowhere\\z.bin: no source"},
      {"wrong total", Script(total + 1, ""), [](const EngineScratch&) {},
       "setup.dat: total size " + std::to_string(total + 1) + ", the items install " + std::to_string(total) +
           " bytes"},
      {"no total", Script(0, ""), [](const EngineScratch&) {}, "setup.dat: no total size line"},
      // Sparse: no 4 GiB written, and none read (the whole file used to be read into memory).
      {"Setup.exe past 4 GiB", Script(total, ""),
       [](const EngineScratch& s) { std::filesystem::resize_file(EnginePath(s / L"dist\\Setup.exe"), 0x100000008ull); },
       "Setup.exe: 4294967304 bytes, more than the 4294967295 (4 GiB) the installer reads"},
  };
  // Each case builds its own kit in a fresh scratch folder, so one damage cannot show up in the
  // next case.
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    EngineScratch scratch;
    // The build must succeed even for the cases whose script is wrong, such as a missing source or
    // a total of 82 instead of 81; finding those is left to the verify step.
    ASSERT_TRUE(BuildKit(scratch, c.script, ""));
    c.damage(scratch);
    int code = 0;
    const std::string text = Verify(scratch, code);
    EXPECT_EQ(code, 1);
    // Searching backwards from position 0 can match only at the very start, so the problem line
    // must come first in the output.
    EXPECT_EQ(text.rfind(c.line, 0), 0u) << text;
    // Counting the lines catches follow-up reports: a missing setup02.bin must give one line, not
    // further ones for the two entries it held.
    EXPECT_EQ(LineCount(text), 2u) << "one problem line and the summary:\n" << text;
    EXPECT_NE(text.find(": 1 problem\n"), std::string::npos) << text;
  }
}

TEST(DistributionCheck, DiscsAreFoldersHoldingTheirCheckFile)
{
  EngineScratch scratch;
  WriteBytes(scratch / L"kit\\Setup.exe", std::string(std::begin(kTinyExe), std::end(kTinyExe)));
  WriteBytes(scratch / L"kit\\setup.dat", "A:Discs\r\nL:18\r\nC:VESKAR_1:disc1.id:files\\\r\nF:a.txt:a.txt\r\n"
                                           "C:veskar_2:disc2.id:files\\\r\nD:more:more\r\n");
  WriteBytes(scratch / L"kit\\setup.csv", "LANGUAGE,English\n");
  WriteBytes(scratch / L"kit\\kit.txt", "setup Setup.exe\n");
  std::ostringstream out, err;
  ASSERT_EQ(RunSetupkit({"build", EngineNarrowPath(scratch / L"kit"), "-o", EngineNarrowPath(scratch / L"dist")}, out,
                        err),
            0)
      << err.str();
  // This disc is found inside the distribution folder itself, by its label file and its check file
  // together.
  WriteBytes(scratch / L"dist\\one\\.windows-label", "VESKAR_1\n");
  WriteBytes(scratch / L"dist\\one\\disc1.id", "");
  WriteBytes(scratch / L"dist\\one\\files\\a.txt", "first disc");
  // The second disc lies outside DISTDIR, given with --disc.
  WriteBytes(scratch / L"disc2\\disc2.id", "");
  // The "D:more:more" item is expanded from what lies in the disc's folder. This disc has no label
  // file, and its check file alone is enough to accept it.
  WriteBytes(scratch / L"disc2\\files\\more\\c.txt", "disc two");
  DistributionCheckOptions options;
  options.discFolders.push_back(EngineNarrowPath(scratch / L"disc2"));
  DistributionReport report = CheckDistribution(EngineNarrowPath(scratch / L"dist"), options);
  for (const std::string& line : report.problems)
    ADD_FAILURE() << line;
  // One item comes from each disc: a.txt from the first and c.txt through the folder item of the
  // second.
  EXPECT_EQ(report.items, 2u);
  EXPECT_EQ(report.installBytes, 18u);

  // A folder whose label file names another disc does not count as that disc.
  WriteBytes(scratch / L"dist\\one\\.windows-label", "VESKAR_9\n");
  // Only the label file changed since the clean report, so the one problem comes from it. The lost
  // disc is reported once, with no extra line for a.txt.
  report = CheckDistribution(EngineNarrowPath(scratch / L"dist"), options);
  ASSERT_EQ(report.problems.size(), 1u);
  EXPECT_EQ(report.problems[0], "setup.dat: disc VESKAR_1 (check file disc1.id): no folder of the distribution holds it");
}

}  // namespace
