/*
 * Tests the file list that says which volume holds an entry: writing and parsing its bytes,
 * looking names up and loading it on demand into a setup. The parser keeps whatever complete
 * records it read even when it reports failure. Through a setup, the list is fetched by a service
 * callback on first use and kept once found.
 */
#include "file_list.h"

#include <gtest/gtest.h>

namespace {

std::vector<CFileListRecord> SampleRecords()
{
  // The indexes cover the cases that matter to the lookups: 0, positive ones and -1.
  std::vector<CFileListRecord> records(4);
  records[0].name = "setup.bmp";
  records[0].volumeIndex = 0;
  records[1].name = "Data\\Game.pak";
  records[1].value = -7;
  records[1].volumeIndex = 2;
  records[2].name = "data\\GAME.PAK";  // a later duplicate never wins
  records[2].volumeIndex = 5;
  records[3].name = "readme.txt";
  records[3].volumeIndex = -1;
  return records;
}

}  // namespace

TEST(FileList, RoundTripAndLookupIgnoringCase)
{
  const std::vector<uint8_t> bytes = SerializeFileList(SampleRecords());
  std::vector<CFileListRecord> records;
  ASSERT_TRUE(ParseFileList(bytes.data(), bytes.size(), records));
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[1].name, "Data\\Game.pak");
  EXPECT_EQ(records[1].value, -7);

  // The first match decides, so this is 2 and not the duplicate's 5. A name that is not listed
  // gives -1, the same answer as a record that stores -1.
  EXPECT_EQ(VolumeOfEntry(records, "DATA\\game.pak"), 2);
  EXPECT_EQ(VolumeOfEntry(records, "SETUP.BMP"), 0);
  EXPECT_EQ(VolumeOfEntry(records, "absent"), -1);
  EXPECT_TRUE(AnyEntryInVolumes(records));
  // Only an index above 0 counts as being in a volume. With these two changed, just 0 and -1 are
  // left.
  records[1].volumeIndex = 0;
  records[2].volumeIndex = -1;
  EXPECT_FALSE(AnyEntryInVolumes(records));
}

TEST(FileList, DamagedResourceKeepsCompleteRecordsOnly)
{
  const std::vector<uint8_t> bytes = SerializeFileList(SampleRecords());
  std::vector<CFileListRecord> records;
  // Cut inside the third record's name.
  ASSERT_FALSE(ParseFileList(bytes.data(), bytes.size() - 20, records));
  // False does not mean empty: the two records before the cut stay usable.
  EXPECT_EQ(records.size(), 2u);
  // A count far beyond the bytes is no reason to allocate, nor to crash.
  const uint8_t huge[] = {0xFF, 0xFF, 0xFF, 0xFF, 'a', 0, 1, 0, 0, 0, 3};
  // After the four count bytes there is one whole record: name "a", the 32-bit value 1 and the
  // volume byte 3. The bytes then run out, so the parse fails but keeps that record. The two from
  // the previous call are gone, as the output is replaced.
  ASSERT_FALSE(ParseFileList(huge, sizeof huge, records));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].volumeIndex, 3);
  // Three bytes cannot even hold the count, and the earlier record is cleared as well.
  EXPECT_FALSE(ParseFileList(huge, 3, records));
  EXPECT_TRUE(records.empty());
}

TEST(FileList, ConfigurationLoadsTheResourceOnceAndOnlyWhenFound)
{
  CSetupObject setup;
  int asked = 0;
  bool present = false;
  setup.services.findDataResource = [&](CSetupObject&, const std::wstring& name, std::vector<uint8_t>& bytes) {
    if (name == L"SETUP_3RD_PARTY_AND_DATA")
      return false;  // the data bank, asked once for the code page the kit's names are in
    // Counts only requests for the list itself, so the total below is not changed by the other
    // resource.
    ++asked;
    EXPECT_EQ(name, L"SETUP_FILE_LIST");
    if (!present)
      return false;
    bytes = SerializeFileList(SampleRecords());
    return true;
  };
  EXPECT_EQ(VolumeOfEntry(setup, "data\\game.pak"), -1);
  // A failed fetch is not remembered, so the next lookup asks again.
  EXPECT_FALSE(setup.fileListLoaded);
  present = true;
  EXPECT_EQ(VolumeOfEntry(setup, "data\\game.pak"), 2);
  EXPECT_TRUE(AnyEntryInVolumes(setup));
  // One failed and one successful fetch; AnyEntryInVolumes was answered from the list already
  // loaded.
  EXPECT_EQ(asked, 2);
}
