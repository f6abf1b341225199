// The entry point on real files through the file server, and the stream over its output.
#include "CPreprocessorFunctions.h"
#include "DiagnosticRecorder.h"
#include "QIPreprocessedStream.h"
#include "QOStream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace
{
// Works in a fresh folder made the current directory, so that names are relative as the
// installer's are.
class PreprocDiskTest : public testing::Test
{
protected:
  void SetUp() override
  {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    _previous = std::filesystem::current_path();
    _dir = std::filesystem::temp_directory_path() / (std::string("preproc_disk_") + info->name());
    // Clears what an earlier run that was cut short may have left under the same name.
    std::filesystem::remove_all(_dir);
    std::filesystem::create_directories(_dir);
    std::filesystem::current_path(_dir);
  }
  void TearDown() override
  {
    // Leaves the folder before deleting it, since Windows does not remove a process's current
    // directory.
    std::filesystem::current_path(_previous);
    std::filesystem::remove_all(_dir);
  }

  static std::string Write(const std::string& name, const std::string& text)
  {
    // Binary mode keeps "\r\n" and "\n" exactly as the test spells them, and the temporary stream
    // is closed at the end of the statement, before anyone reads the file.
    std::ofstream(name, std::ios::binary) << text;
    return name;
  }

  std::filesystem::path _previous;
  std::filesystem::path _dir;
};

TEST_F(PreprocDiskTest, IncludesBesideTheTopLevelFile)
{
  Write("common.csv", "#define GAME Demo\r\n");
  const std::string top = Write("setup.csv", "#include \"common.csv\"\r\nTITLE,GAME\r\n");
  QOStrStream out;
  ASSERT_TRUE(GPreprocessorFunctions->Preprocess(out, top.c_str()));
  // The carriage returns of the input do not reach the output. The two empty lines come from the
  // #define in common.csv and from the #include line.
  EXPECT_EQ(std::string(out.str(), out.pcount()), "\n\nTITLE,Demo\n");
}

TEST_F(PreprocDiskTest, PreprocessedStreamReadsTheOutput)
{
  const std::string top = Write("setup.csv", "#define A 1\nK,A\n");
  QIPreprocessedStream in(top.c_str());
  ASSERT_FALSE(in.fail());
  char buffer[32] = {};
  EXPECT_EQ(in.read(buffer, sizeof buffer), 5u);
  EXPECT_EQ(std::string(buffer, 5), "\nK,1\n");
  EXPECT_TRUE(in.eof());
}

TEST_F(PreprocDiskTest, PreprocessedStreamFailures)
{
  // Takes over the log, so the failures expected here do not reach the regular output.
  DiagnosticRecorder quiet;
  QIPreprocessedStream missing("none.csv");
  EXPECT_TRUE(missing.fail());
  EXPECT_EQ(missing.GetError(), LSFileNotFound);
  EXPECT_EQ(missing.get(), -1);

  const std::string bad = Write("bad.csv", "#bogus\n");
  QIPreprocessedStream broken(bad.c_str());
  EXPECT_TRUE(broken.fail());
  EXPECT_EQ(broken.GetError(), LSStructure);

  // An empty file is no failure: get() returns -1 as it does for the missing one, and only fail()
  // tells them apart.
  const std::string empty = Write("empty.csv", "");
  QIPreprocessedStream nothing(empty.c_str());
  EXPECT_FALSE(nothing.fail());
  EXPECT_EQ(nothing.get(), -1);
}
} // namespace
