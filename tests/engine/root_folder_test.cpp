// Roots of drives and shares are never install folders.
#include <gtest/gtest.h>

#include "root_folder.h"

TEST(RootFolder, DriveAndShareRootsInEveryForm)
{
  struct Case
  {
    const wchar_t* folder;
    bool root;
  } cases[] = {
      {L"C:", true},
      {L"C:\\", true},
      {L"c:/", true},
      {L"C:\\\\", true},
      {L"C:\\Games\\..", true},
      {L"C:\\Games\\.\\..\\", true},
      {L"\\\\?\\C:\\", true},
      {L"\\\\server\\share", true},
      {L"\\\\server\\share\\", true},
      {L"//server/share/", true},
      {L"\\\\server", true},
      {L"\\\\?\\UNC\\server\\share\\", true},
      {L"\\\\server\\share\\Games\\..", true},
      {L"C:\\Games", false},
      {L"C:\\Games\\Veskar\\", false},
      {L"C:\\Games\\Veskar\\..", false},
      {L"\\\\server\\share\\Games", false},
      {L"\\\\?\\UNC\\server\\share\\Games", false},
      {L"\\\\?\\C:\\Games", false},
      {L"", false},
      {L"Games", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsDriveOrShareRoot(c.folder), c.root) << c.folder;
}
