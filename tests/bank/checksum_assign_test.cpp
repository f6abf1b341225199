/*
 * Tests how the checksums of a list file are handed to a setup's file items. LoadChecksumList
 * fills the setup's list from one of several candidate paths, and AssignChecksums then matches its
 * names against a range of items, setting checkCrc and crc. The list stays in the setup, so the
 * second step can be repeated for items added later.
 */
#include "bank_test_support.h"
#include "checksum_list.h"

#include <gtest/gtest.h>

namespace {

CSetupFileItem* AddItem(CSetupObject& setup, const std::wstring& source, bool folder = false)
{
  // Items are held by unique_ptr, so the returned pointer stays good when later additions make the
  // vector move its elements.
  setup.fileList.push_back(std::make_unique<CSetupFileItem>());
  setup.fileList.back()->sourceName = source;
  setup.fileList.back()->folderItem = folder;
  return setup.fileList.back().get();
}

}  // namespace

TEST(AssignChecksums, MatchesIgnoringCaseAndGzFirstItemOnlyLaterLineWins)
{
  CSetupObject setup;
  CSetupFileItem* pak = AddItem(setup, L"DATA\\GAME.PAK.gz");
  CSetupFileItem* folder = AddItem(setup, L"data\\maps");
  folder->folderItem = true;
  CSetupFileItem* twinA = AddItem(setup, L"twin.txt");
  CSetupFileItem* twinB = AddItem(setup, L"TWIN.txt");
  CSetupFileItem* unlisted = AddItem(setup, L"other.txt");
  CSetupFileItem* twice = AddItem(setup, L"twice.txt");

  ScratchFolder dir;
  WriteFileBytes(dir / "temp/setup.crc",
                 "data\\Game.pak 1a2b3c4d\n"
                 "data\\maps 11111111\n"
                 "twin.txt 22\n"
                 "twice.txt 1\n"
                 "twice.txt 2\n");
  // Differs from the first list in naming other.txt, so an item that got its checksum from here
  // would show that the two lists were merged.
  WriteFileBytes(dir / "source/setup.crc", "other.txt 5\n");
  ASSERT_TRUE(LoadChecksumList(setup, {dir / "temp/setup.crc", dir / "source/setup.crc"}));
  AssignChecksums(setup, 0, setup.fileList.size());

  EXPECT_TRUE(pak->checkCrc);
  EXPECT_EQ(pak->crc, 0x1A2B3C4Du);
  EXPECT_FALSE(folder->checkCrc);
  EXPECT_TRUE(twinA->checkCrc);
  EXPECT_EQ(twinA->crc, 0x22u);
  EXPECT_FALSE(twinB->checkCrc);
  EXPECT_FALSE(unlisted->checkCrc);  // the temp folder's list won
  EXPECT_EQ(twice->crc, 2u);

  // Items expanded later from the folder get their checksums through the same call.
  CSetupFileItem* expanded = AddItem(setup, L"Data\\Maps");
  // The range is half-open and covers just the new item. It is no folder, so the "data\\maps" line
  // that passed over the folder item now applies to it.
  AssignChecksums(setup, setup.fileList.size() - 1, setup.fileList.size());
  EXPECT_TRUE(expanded->checkCrc);
  EXPECT_EQ(expanded->crc, 0x11111111u);

  CSetupObject none;
  // With no readable candidate the load reports false and leaves the list empty.
  EXPECT_FALSE(LoadChecksumList(none, {dir / "absent.crc"}));
  EXPECT_TRUE(none.checksumList.empty());
}
