// Setup.exe with its volumes packed behind the image: the slices and trailer read back,
// and the size limit holds for the whole file, trailer included (a small limit stands in
// for the installer's 4 GiB).
#include "bank_test_support.h"
#include "setup_exe_writer.h"

#include <gtest/gtest.h>

namespace {

// Builds an input whose data is held in memory, so the tests need no source files on disk; `path`
// stays unset.
BankInput Entry(const std::string& name, const std::string& bytes)
{
  BankInput in;
  in.entryName = name;
  in.bytes.assign(bytes.begin(), bytes.end());
  in.fromMemory = true;
  return in;
}

// The size matters more than the content: the first volume is expected to start at offset 1000.
const std::vector<uint8_t> kImage(1000, 0x4D);
// The random entries differ in seed and length, and the volumes in number of entries, so swapped
// or misplaced slices would not compare equal.
const std::vector<std::vector<BankInput>> kVolumes = {{Entry("a.bin", PseudoRandomBytes(3000, 1))},
                                                      {Entry("b.bin", PseudoRandomBytes(500, 2)), Entry("c", "c")}};

// Writes the image and the volumes under `limit`; the error, empty on success.
std::string WriteSetupExe(const std::string& path, uint64_t limit)
{
  // The calls must come in this order: Begin with the image and the number of volumes,
  // AppendVolume once per volume, then Finish. The first failure ends the run and its message is
  // returned.
  SetupExeWriter writer(path, limit);
  std::string error;
  if (!writer.Begin(kImage, kVolumes.size(), error))
    return error;
  for (const auto& volume : kVolumes)
    if (!writer.AppendVolume(volume, BankWriteOptions(), error))
      return error;
  return writer.Finish(error) ? "" : error;
}

TEST(SetupExeWriter, VolumesFollowTheImageAndTheTrailerFindsThem)
{
  ScratchFolder dir;
  ASSERT_EQ(WriteSetupExe(dir / "Setup.exe", kMaxModuleSize), "");
  const std::string exe = ReadFileBytes(dir / "Setup.exe");
  EXPECT_EQ(exe.compare(0, kImage.size(), std::string(kImage.begin(), kImage.end())), 0);
  const std::vector<VolumeSlice> slices = ReadVolumeTrailerFromMemory(exe.data(), exe.size());
  ASSERT_EQ(slices.size(), 2u);
  // The slices lie back to back: the first starts where the image ends, the second where the first
  // ends.
  EXPECT_EQ(slices[0].start, kImage.size());
  EXPECT_EQ(slices[1].start, slices[0].start + slices[0].size);
  // Each slice is the bank the bank writer makes on its own.
  for (size_t i = 0; i < kVolumes.size(); ++i)
  {
    // alone.bin is written anew for each volume with the same default options, so any difference
    // comes from how the volume was placed in Setup.exe.
    std::string error;
    ASSERT_TRUE(WriteBank(kVolumes[i], BankWriteOptions(), dir / "alone.bin", error)) << error;
    EXPECT_EQ(exe.substr(slices[i].start, slices[i].size), ReadFileBytes(dir / "alone.bin")) << i;
  }
}

TEST(SetupExeWriter, TheWholeFileWithItsTrailerStaysWithinTheLimit)
{
  ScratchFolder dir;
  ASSERT_EQ(WriteSetupExe(dir / "full.exe", kMaxModuleSize), "");
  // A first run under the large limit gives the exact final size, and the limits below are derived
  // from it.
  const uint64_t size = ReadFileBytes(dir / "full.exe").size();
  // The slice's size is read within this one expression, while the temporary string that data()
  // points into still exists.
  const uint64_t firstVolumeEnd = ReadVolumeTrailerFromMemory(ReadFileBytes(dir / "full.exe").data(), size)[0].size +
                                  kImage.size();
  // The limits step down through the file: all of it, one byte less, 20 bytes less, the image plus
  // the first volume with no room for anything after them, and finally one byte less than the
  // image alone.
  struct Case
  {
    const char* what;
    uint64_t limit;
    bool fits;
  } cases[] = {
      {"exactly the final size", size, true},
      {"the trailer's last byte over", size - 1, false},
      {"the last volume over", size - 20, false},
      {"the first volume over", firstVolumeEnd, false},
      {"less than the image", kImage.size() - 1, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    const std::string error = WriteSetupExe(dir / "limited.exe", c.limit);
    if (c.fits)
    {
      EXPECT_EQ(error, "");
      continue;
    }
    EXPECT_NE(error.find("Setup.exe with its appended volumes would be larger than " + std::to_string(c.limit) +
                         " bytes"),
              std::string::npos)
        << error;
    EXPECT_NE(error.find("leave out 'append'"), std::string::npos) << error;
  }
  // The largest size is 2^32 - 1, one byte short of 4 GiB, which the rounded text still shows as
  // 4.0 GiB.
  EXPECT_NE(SetupExeTooLarge(kMaxModuleSize).find("larger than 4294967295 bytes (4.0 GiB)"), std::string::npos);
}

}  // namespace
