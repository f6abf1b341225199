/*
 * Runs the setupkit commands inside the test process, with string streams in place of the standard
 * ones, and checks exit codes, messages and the files left on disk. Each test works in its own
 * scratch folder. The round trip packs a small made-up game folder, lists the bank, extracts it
 * and compares both folders as maps from name to bytes. The error tests expect code 2 for wrong
 * usage and 1 for work that failed, with no output or partial file left behind. One test calls the
 * bank writer directly, to make a source fail after an earlier entry has gone through.
 */
#include "bank_test_support.h"
#include "bank_writer.h"
#include "checksum.h"
#include "commands.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <sstream>

namespace {

struct CommandResult
{
  // Starts at a value that no test expects; the command's exit code replaces it.
  int code = -1;
  std::string out;
  std::string err;
};

// Output and errors are captured apart, so a test can tell a message on the error stream from one
// in the normal output.
CommandResult Setupkit(const std::vector<std::string>& args)
{
  std::ostringstream out, err;
  CommandResult r;
  r.code = RunSetupkit(args, out, err);
  r.out = out.str();
  r.err = err.str();
  return r;
}

// The game folder the tests pack: text that compresses, noise that does not, a nested
// folder and an empty file.
void MakeGameFolder(const std::string& root)
{
  // The lines repeat after every 17, which gives the compressor long matches. This is the only one
  // of the four files expected to be stored compressed.
  std::string text;
  for (int i = 0; i < 300; ++i)
    text += "level " + std::to_string(i % 17) + " uses the same words again and again\n";
  WriteFileBytes(root + "/Data/Levels.txt", text);
  WriteFileBytes(root + "/Data/Sub/noise.bin", PseudoRandomBytes(9000, 4));
  WriteFileBytes(root + "/Game.exe", "MZ" + PseudoRandomBytes(100, 1));
  WriteFileBytes(root + "/empty.dat", "");
}

// Files below a folder, by relative path with '/', lower-cased (the bank's names are).
std::map<std::string, std::string> FolderContents(const std::string& root)
{
  // The map is sorted by name, so two folders compare equal whatever order the directory walk
  // returns their files in.
  std::map<std::string, std::string> files;
  for (auto& e : std::filesystem::recursive_directory_iterator(root))
  {
    // Folders themselves are not recorded, so an empty one would not show up in a comparison.
    if (!e.is_regular_file())
      continue;
    std::string name = std::filesystem::relative(e.path(), root).generic_string();
    // Only A to Z are changed, independent of the locale: Data/Levels.txt becomes data/levels.txt.
    // Two names differing only in case would end up as one entry.
    for (char& c : name)
      c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    files[name] = ReadFileBytes(e.path().string());
  }
  return files;
}

// Looks through all subfolders too, for names with a partial-file marker anywhere in them. The
// folder must exist, as the iterator throws otherwise.
bool NoLeftovers(const std::string& folder)
{
  for (auto& e : std::filesystem::recursive_directory_iterator(folder))
  {
    const std::string name = e.path().filename().string();
    if (name.find(".partial") != std::string::npos || name.find(".part") != std::string::npos)
      return false;
  }
  return true;
}

}  // namespace

TEST(SetupkitCommands, PackListExtractRoundTrip)
{
  ScratchFolder dir;
  MakeGameFolder(dir / "game");
  // Both passes write the same game.bin, so the second pack also has to replace an existing bank.
  for (bool compress : {false, true})
  {
    SCOPED_TRACE(compress ? "compressed" : "stored");
    std::vector<std::string> pack = {"pack", dir / "game", "-o", dir / "game.bin", "--prefix", "game"};
    if (compress)
      pack.push_back("--compress");
    CommandResult r = Setupkit(pack);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find(compress ? "4 entries (1 compressed)" : "4 entries (0 compressed)"), std::string::npos)
        << r.out;

    r = Setupkit({"list", dir / "game.bin"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("prefix game\\"), std::string::npos);
    // Entries are listed in lower case with backslashes and without the prefix, which is shown
    // separately.
    EXPECT_NE(r.out.find(compress ? " lz     data\\levels.txt" : " stored data\\levels.txt"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(" stored data\\sub\\noise.bin"), std::string::npos) << r.out;

    // Without this, files left from the stored pass could hide an extraction that fails in the
    // compressed pass.
    std::filesystem::remove_all(dir / "out");
    r = Setupkit({"extract", dir / "game.bin", "-o", dir / "out"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(FolderContents(dir / "out"), FolderContents(dir / "game"));
    EXPECT_TRUE(NoLeftovers(dir.Path()));
  }
}

TEST(SetupkitCommands, ExtractNamedEntriesInAnyCase)
{
  ScratchFolder dir;
  MakeGameFolder(dir / "game");
  ASSERT_EQ(Setupkit({"pack", dir / "game", "-o", dir / "g.bin", "--compress"}).code, 0);
  // The name is matched in any case, but the file is written under the bank's lower-case name.
  // That is why the two paths below differ in case.
  CommandResult r = Setupkit({"extract", dir / "g.bin", "DATA\\LEVELS.TXT", "-o", dir / "one"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFileBytes(dir / "one/data/levels.txt"), ReadFileBytes(dir / "game/Data/Levels.txt"));
  // Naming an entry must leave the other three in the bank.
  EXPECT_EQ(FolderContents(dir / "one").size(), 1u);

  // One unknown name makes the command return 1, yet the entry that does exist is still extracted.
  r = Setupkit({"extract", dir / "g.bin", "game.exe", "missing.txt", "-o", dir / "two"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("no entry 'missing.txt'"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFileBytes(dir / "two/game.exe"), ReadFileBytes(dir / "game/Game.exe"));
}

TEST(SetupkitCommands, ErrorsNameTheFileAndLeaveNoOutput)
{
  ScratchFolder dir;
  WriteFileBytes(dir / "notabank.bin", "just some text");
  // Makes `game` a valid source, so the pack cases that use it can fail only for the reason they
  // name.
  WriteFileBytes(dir / "game/a.txt", "a");
  // Each case gives the arguments, the exit code and a piece of text the error must contain. For
  // failed work that text is the full path, so the user can see which file was meant.
  const struct
  {
    const char* what;
    std::vector<std::string> args;
    int code;
    std::string mention;
  } cases[] = {
      {"no command", {}, 2, "usage"},
      {"unknown command", {"frobnicate"}, 2, "unknown command 'frobnicate'"},
      {"pack without -o", {"pack", dir / "game"}, 2, "expected DIR -o FILE.bin"},
      {"pack unknown option", {"pack", dir / "game", "-o", dir / "x.bin", "--fast"}, 2, "unknown option --fast"},
      {"pack missing folder", {"pack", dir / "absent", "-o", dir / "x.bin"}, 1, dir / "absent"},
      {"pack into a missing folder", {"pack", dir / "game", "-o", dir / "no/such/x.bin"}, 1, dir / "no/such/x.bin"},
      {"list a missing file", {"list", dir / "absent.bin"}, 1, dir / "absent.bin"},
      {"list a file that is no bank", {"list", dir / "notabank.bin"}, 1, dir / "notabank.bin"},
      {"extract a missing file", {"extract", dir / "absent.bin", "-o", dir / "x"}, 1, dir / "absent.bin"},
      {"crc of a missing file", {"crc", dir / "absent.txt"}, 1, dir / "absent.txt"},
  };
  for (const auto& c : cases)
  {
    const CommandResult r = Setupkit(c.args);
    EXPECT_EQ(r.code, c.code) << c.what;
    EXPECT_NE(r.err.find(c.mention), std::string::npos) << c.what << ": " << r.err;
  }
  // x.bin is the output of failing packs and x that of a failing extract, so neither may have been
  // created.
  EXPECT_FALSE(std::filesystem::exists(dir / "x.bin"));
  EXPECT_FALSE(std::filesystem::exists(dir / "x"));
  EXPECT_TRUE(NoLeftovers(dir.Path()));
}

TEST(SetupkitCommands, FailedPackKeepsThePreviousBank)
{
  ScratchFolder dir;
  WriteFileBytes(dir / "game/a.txt", "a");
  ASSERT_EQ(Setupkit({"pack", dir / "game", "-o", dir / "g.bin"}).code, 0);
  const std::string before = ReadFileBytes(dir / "g.bin");
  // The second source vanishes after the first entry's data is written.
  std::vector<BankInput> inputs(2);
  // The first entry comes from memory and cannot fail to open; the second names a file that was
  // never created, so the failure comes with the bank partly written.
  inputs[0].entryName = "first.txt";
  inputs[0].fromMemory = true;
  inputs[0].bytes = {'1'};
  inputs[1].entryName = "gone.txt";
  inputs[1].path = dir / "game/gone.txt";
  std::string error;
  EXPECT_FALSE(WriteBank(inputs, BankWriteOptions(), dir / "g.bin", error));
  EXPECT_NE(error.find(dir / "game/gone.txt"), std::string::npos) << error;
  // The old bank must be unchanged byte for byte, so a new one may take its place only once it is
  // complete.
  EXPECT_EQ(ReadFileBytes(dir / "g.bin"), before);
  EXPECT_TRUE(NoLeftovers(dir.Path()));
}

TEST(SetupkitCommands, CrcLinesAreRelativeAndChecksumInstalledBytes)
{
  ScratchFolder dir;
  // These nine digits are the usual check input for CRCs. The fc891918 expected below is the
  // result of the unreflected CRC-32 that bzip2 uses; zlib's own crc32 would give cbf43926, so the
  // two cannot be exchanged.
  const std::string content = "123456789";
  WriteFileBytes(dir / "kit/data/Game.pak", content);
  // A .gz source installs decoded, so its line carries the decoded bytes' checksum.
  std::string gz(128, '\0');
  {
    z_stream z{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
    // format.
    ASSERT_EQ(deflateInit2(&z, 9, Z_DEFLATED, MAX_WBITS + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    z.avail_in = static_cast<uInt>(content.size());
    z.next_out = reinterpret_cast<Bytef*>(&gz[0]);
    z.avail_out = static_cast<uInt>(gz.size());
    // Z_STREAM_END from a single call means the whole stream fitted into the 128 bytes. The string
    // is then cut to the bytes written, so no zero padding ends up in the file.
    ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    gz.resize(z.total_out);
    deflateEnd(&z);
  }
  WriteFileBytes(dir / "kit/data/Music.ogg.gz", gz);
  // The installer unpacks every loose gzip file, whatever its name.
  WriteFileBytes(dir / "kit/data/Packed.dat", gz);
  WriteFileBytes(dir / "kit/abc.txt", "abc");

  // Takes a single file and a whole folder in one call. Names are relative to --base, use
  // backslashes and keep their case; the two gzip files get the same checksum as Game.pak because
  // they decode to the same bytes.
  CommandResult r = Setupkit({"crc", dir / "kit/abc.txt", dir / "kit/data", "--base", dir / "kit"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "abc.txt 648cbb73\n"
            "data\\Game.pak fc891918\n"
            "data\\Music.ogg.gz fc891918\n"
            "data\\Packed.dat fc891918\n");

  // The list is written outside the data folder being read, so it cannot include itself.
  r = Setupkit({"crc", dir / "kit/data", "--base", dir / "kit", "-o", dir / "kit/setup.crc"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFileBytes(dir / "kit/setup.crc"), "data\\Game.pak fc891918\ndata\\Music.ogg.gz fc891918\ndata\\Packed.dat fc891918\n");

  // A blank separates name and checksum in each line, so a name containing one is refused and no
  // list is written.
  WriteFileBytes(dir / "kit/with blank.txt", "x");
  r = Setupkit({"crc", dir / "kit/with blank.txt", "--base", dir / "kit", "-o", dir / "kit/other.crc"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("blanks"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir / "kit/other.crc"));
  // abc.txt lies outside the given base, so it has no name relative to it and the command fails.
  r = Setupkit({"crc", dir / "kit/abc.txt", "--base", dir / "kit/data"});
  EXPECT_EQ(r.code, 1);
}
