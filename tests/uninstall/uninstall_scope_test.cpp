/*
 * Checks the rules that decide what an uninstall may touch, on plain strings and without disk or
 * registry. FoldFilePath brings a path into one comparable form or refuses it, and IsBelow
 * compares two such forms. IsInstallerKey and MayPruneKey draw the limits for registry keys, and
 * KeyTrustOf says how far the uninstall entry vouches for the log. ExpectedFinalPath works out
 * where a target must really lie, given the real place of its root.
 */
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
    // Folding turns slashes round, merges doubled ones, drops the last one and raises the case:
    // c:/games//veskar/ becomes C:\GAMES\VESKAR. What cannot be compared as text is refused, such
    // as relative paths, parts made of dots and blanks, wildcards and streams. A share needs both
    // server and share name.
    EXPECT_EQ(FoldFilePath(c.path, folded), c.ok) << c.path;
    if (c.ok) {
      EXPECT_EQ(folded, c.folded) << c.path;
    }
  }
}

TEST(UninstallScope, BelowIsStrictAndAtASeparator) {
  EXPECT_TRUE(IsBelow(L"C:\\GAMES\\VESKAR\\A", L"C:\\GAMES\\VESKAR"));
  // A folded drive root has no backslash, so the separator is looked for right after the colon.
  EXPECT_TRUE(IsBelow(L"C:\\GAMES", L"C:"));
  EXPECT_FALSE(IsBelow(L"C:\\GAMES\\VESKAR", L"C:\\GAMES\\VESKAR"));
  // VESKAR2 begins with the same characters, but the next one is a 2 and not a separator.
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
  // Below Software the first part must be a vendor's, with Wow6432Node passed over before that
  // check. The one exception under Microsoft is a direct child of the machine's Uninstall key:
  // neither the key itself, nor a key two levels down, nor the same path for the user. Under
  // Classes a name the system owns rules out the keys below it, as with exefile.
  for (const Case& c : cases) EXPECT_EQ(IsInstallerKey(c.area, c.key), c.installer) << c.key;
}

TEST(UninstallScope, PruningStopsAtTheVendorKeyAndTheSystemTrees) {
  // Pruning may take a vendor key that has become empty, but it must not climb further to
  // Software.
  EXPECT_TRUE(MayPruneKey(RegistryArea::Machine, L"Software\\Quellon"));
  EXPECT_FALSE(MayPruneKey(RegistryArea::Machine, L"Software"));
  // This is the parent of the program's own entry, so pruning reaches it after that entry is
  // deleted. It has to stay even when empty.
  EXPECT_FALSE(MayPruneKey(RegistryArea::Machine, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"));
  EXPECT_TRUE(MayPruneKey(RegistryArea::User, L"Software\\Quellon\\Veskar"));
  EXPECT_TRUE(MayPruneKey(RegistryArea::Classes, L"Veskar.Save\\shell"));
  EXPECT_FALSE(MayPruneKey(RegistryArea::Classes, L"txtfile\\shell"));
}

TEST(UninstallScope, UninstallEntryKeyOfAGroup) {
  EXPECT_EQ(UninstallEntryKey(L"Veskar"), L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Veskar");
  EXPECT_EQ(UninstallEntryKey(L""), L"");
  // An empty result means there is no such key; a name with a backslash would otherwise lead out
  // of the Uninstall key.
  EXPECT_EQ(UninstallEntryKey(L"..\\Run"), L"");
}

TEST(UninstallScope, OnlyAnEntryThatStartsThisUninstallerVouchesForTheLog) {
  const std::wstring program = L"C:\\Games\\Veskar\\Uninstall.exe";
  struct Case {
    bool exists;
    const wchar_t* command;
    bool listsKeys;
    KeyTrust trust;
  } cases[] = {
      {true, L"C:\\Games\\Veskar\\Uninstall.exe", true, KeyTrust::Listed},
      {true, L"\"c:\\games\\veskar\\UNINSTALL.EXE\" /S", true, KeyTrust::Listed},
      {true, L"C:\\Games\\Veskar\\Uninstall.exe /S", false, KeyTrust::Legacy},
      {false, L"C:\\Games\\Veskar\\Uninstall.exe", true, KeyTrust::None},                 // no entry
      {true, L"C:\\Program Files\\Other\\uninst.exe", true, KeyTrust::None},              // another program's
      {true, L"C:\\Games\\Veskar\\UninstallAddon.exe", false, KeyTrust::None},            // the add-on's
      {true, L"C:\\Games\\Veskar\\Uninstall.exe.bak", true, KeyTrust::None},
      {true, L"Uninstall.exe", true, KeyTrust::None},
      {true, L"", false, KeyTrust::None},
  };
  // The command's program must equal the running one as a full path; quotes, case and arguments do
  // not matter. Uninstall.exe.bak and UninstallAddon.exe show that a shared beginning is not
  // enough. Given a match, listsKeys chooses between Listed and Legacy.
  for (const Case& c : cases)
    EXPECT_EQ(KeyTrustOf(c.exists, c.command, c.listsKeys, program), c.trust) << c.command;
}

TEST(UninstallScope, WhereATargetMustLieWhenNoLinkIsOnTheWay) {
  struct Case {
    const wchar_t* root;
    const wchar_t* rootFinal;
    const wchar_t* target;
    bool ok;
    const wchar_t* expected;
  } cases[] = {
      {L"C:\\Games\\Veskar", L"C:\\Games\\Veskar", L"C:\\Games\\Veskar\\bin\\a.pak", true,
       L"C:\\GAMES\\VESKAR\\BIN\\A.PAK"},
      // The install folder's own place counts (a folder above it may be a link).
      {L"C:\\Games\\Veskar\\", L"D:\\Real\\Veskar", L"c:\\games\\veskar\\bin", true, L"D:\\REAL\\VESKAR\\BIN"},
      {L"C:\\Games\\Veskar", L"D:\\Real\\Veskar", L"C:\\Games\\Veskar", true, L"D:\\REAL\\VESKAR"},
      {L"C:\\Games\\Veskar", L"D:\\Real\\Veskar", L"C:\\Games", true, L"D:\\REAL"},
      {L"Z:\\Veskar", L"\\\\srv\\games\\Veskar", L"Z:\\Veskar\\a.pak", true, L"\\\\SRV\\GAMES\\VESKAR\\A.PAK"},
      {L"C:\\Games\\Veskar", L"C:\\Games\\Veskar", L"C:\\Other\\a.pak", false, L""},
      {L"C:\\Games\\Veskar", L"C:\\Games\\Veskar", L"C:\\Games\\Veskar\\..\\x", false, L""},
      // Above a root that lies at a share: never the bare server.
      {L"Z:\\Studio\\Veskar", L"\\\\srv\\games\\Veskar", L"Z:\\", false, L""},
  };
  for (const Case& c : cases) {
    std::wstring expected;
    EXPECT_EQ(ExpectedFinalPath(c.root, c.rootFinal, c.target, expected), c.ok) << c.target;
    // Compared after a failure too: the result must then be empty, so no half-built path can be
    // used by mistake.
    EXPECT_EQ(expected, c.expected) << c.target;
  }
  EXPECT_EQ(WithoutDevicePrefix(L"\\\\?\\C:\\Games"), L"C:\\Games");
  // The UNC form needs its two leading backslashes put back, while a drive path just loses the
  // prefix. This has to happen before folding, since FoldFilePath refuses a path with a device
  // prefix.
  EXPECT_EQ(WithoutDevicePrefix(L"\\\\?\\UNC\\srv\\games\\x"), L"\\\\srv\\games\\x");
  EXPECT_EQ(WithoutDevicePrefix(L"C:\\Games"), L"C:\\Games");
}
