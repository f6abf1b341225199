#include <gtest/gtest.h>

#include "uninstall_scope.h"

TEST(UninstallScope, FoldsFullPathsAndRejectsTricks) {
  struct Case {
    const wchar_t* path;
    bool ok;
    const wchar_t* folded;
  } cases[] = {
      {L"C:\\Games\\Veskar\\game.exe", true, L"C:\\GAMES\\VESKAR\\GAME.EXE"},
      {L"c:/games//veskar/", true, L"C:\\GAMES\\VESKAR"},
      {L"C:\\", true, L"C:"},
      {L"\\\\srv\\share\\g", true, L"\\\\SRV\\SHARE\\G"},
      {L"\\\\srv", false, L""},
      {L"Games\\Veskar", false, L""},                      // relative
      {L"\\Games", false, L""},                            // drive-relative
      {L"C:Games", false, L""},
      {L"C:\\Games\\Veskar\\..\\..\\Windows", false, L""},
      {L"C:\\Games\\.\\x", false, L""},
      {L"C:\\Games\\...\\x", false, L""},                  // dots only
      {L"C:\\Games\\. .\\x", false, L""},
      {L"C:\\Games\\*", false, L""},
      {L"\\\\?\\C:\\Windows", false, L""},                 // device prefix
      {L"C:\\Games\\x:stream", false, L""},
      {L"", false, L""},
  };
  for (const Case& c : cases) {
    std::wstring folded;
    EXPECT_EQ(FoldFilePath(c.path, folded), c.ok) << c.path;
    if (c.ok) {
      EXPECT_EQ(folded, c.folded) << c.path;
    }
  }
}

TEST(UninstallScope, BelowIsStrictAndAtASeparator) {
  EXPECT_TRUE(IsBelow(L"C:\\GAMES\\VESKAR\\A", L"C:\\GAMES\\VESKAR"));
  EXPECT_TRUE(IsBelow(L"C:\\GAMES", L"C:"));
  EXPECT_FALSE(IsBelow(L"C:\\GAMES\\VESKAR", L"C:\\GAMES\\VESKAR"));
  EXPECT_FALSE(IsBelow(L"C:\\GAMES\\VESKAR2\\A", L"C:\\GAMES\\VESKAR"));
}

TEST(UninstallScope, KeysTheInstallerWrites) {
  struct Case {
    RegistryArea area;
    const wchar_t* key;
    bool installer;
  } cases[] = {
      {RegistryArea::Machine, L"Software\\Quellon", true},
      {RegistryArea::Machine, L"Software\\Quellon\\Veskar", true},
      {RegistryArea::Machine, L"SOFTWARE\\Wow6432Node\\Quellon\\Veskar", true},
      {RegistryArea::Machine, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Veskar", true},
      {RegistryArea::Machine, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", false},
      {RegistryArea::Machine, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", false},
      {RegistryArea::Machine, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\V\\Sub", false},
      {RegistryArea::Machine, L"Software\\Wow6432Node\\Microsoft\\Windows", false},
      {RegistryArea::Machine, L"Software\\Classes\\.xyz", false},
      {RegistryArea::Machine, L"Software\\Policies\\Quellon", false},
      {RegistryArea::Machine, L"Software", false},
      {RegistryArea::Machine, L"System\\CurrentControlSet\\Services\\X", false},
      {RegistryArea::Machine, L"Software\\\\Quellon", false},
      {RegistryArea::Machine, L"", false},
      {RegistryArea::User, L"Software\\Quellon\\Veskar", true},
      {RegistryArea::User, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Veskar", false},
      {RegistryArea::User, L"Environment", false},
      {RegistryArea::Classes, L".vsk", true},
      {RegistryArea::Classes, L"Veskar.Save", true},
      {RegistryArea::Classes, L"Veskar.Save\\shell\\open\\command", true},
      {RegistryArea::Classes, L".vsk\\AppsTable", false},
      {RegistryArea::Classes, L".exe", false},
      {RegistryArea::Classes, L"exefile\\shell\\open\\command", false},
      {RegistryArea::Classes, L"CLSID\\{00000000-0000-0000-0000-000000000000}", false},
      {RegistryArea::Classes, L"*", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsInstallerKey(c.area, c.key), c.installer) << c.key;
}

TEST(UninstallScope, PruningStopsAtTheVendorKeyAndTheSystemTrees) {
  EXPECT_TRUE(MayPruneKey(RegistryArea::Machine, L"Software\\Quellon"));
  EXPECT_FALSE(MayPruneKey(RegistryArea::Machine, L"Software"));
  EXPECT_FALSE(MayPruneKey(RegistryArea::Machine, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"));
  EXPECT_TRUE(MayPruneKey(RegistryArea::User, L"Software\\Quellon\\Veskar"));
  EXPECT_TRUE(MayPruneKey(RegistryArea::Classes, L"Veskar.Save\\shell"));
  EXPECT_FALSE(MayPruneKey(RegistryArea::Classes, L"txtfile\\shell"));
}

TEST(UninstallScope, UninstallEntryKeyOfAGroup) {
  EXPECT_EQ(UninstallEntryKey(L"Veskar"), L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Veskar");
  EXPECT_EQ(UninstallEntryKey(L""), L"");
  EXPECT_EQ(UninstallEntryKey(L"..\\Run"), L"");
}
