/*
 * Checks against the real registry that removing a value or a key also clears away the parent keys
 * left empty. RemoveUserValue works on the current user's tree and climbs by itself, while
 * PruneEmptyParents is called after the key below has been deleted. Both stop at the first key
 * that still holds a value or a subkey. The tests build their keys with SetValue, and the fixture
 * deletes the vendor tree in both roots afterwards.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "uninstall_registry.h"

namespace {

// A vendor tree of its own per run: the wine prefix is shared with other suites.
std::wstring Vendor() {
  return L"Software\\UninstTest-" + std::to_wstring(GetCurrentProcessId());
}

// A key that cannot be opened for reading counts as missing, whatever the error was.
bool Exists(HKEY root, const std::wstring& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

void SetValue(HKEY root, const std::wstring& path, const std::wstring& name) {
  HKEY key = nullptr;
  // Creates the missing keys on the way too, so one call builds the whole path. A failed assertion
  // leaves this helper but not the test that called it.
  ASSERT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
  const wchar_t data[] = L"x";
  // An empty name writes the key's default value. The size counts bytes and includes the
  // terminating null, as REG_SZ data should.
  RegSetValueExW(key, name.empty() ? nullptr : name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data), sizeof data);
  RegCloseKey(key);
}

class UninstallRegistry : public ::testing::Test {
protected:
  void TearDown() override {
    // Runs after a failed test as well, so leftovers do not reach the next one. A tree that is
    // already gone just returns an error, which is ignored.
    RegDeleteTreeW(HKEY_CURRENT_USER, Vendor().c_str());
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, Vendor().c_str());
  }
};

}  // namespace

TEST_F(UninstallRegistry, UserValueGoesAndTheKeysItLeavesEmptyWithIt) {
  const std::wstring game = Vendor() + L"\\Veskar";
  SetValue(HKEY_CURRENT_USER, game, L"Language");
  // The argument is the text of a U: line without its prefix: key path, colon, value name.
  RemoveUserValue(game + L":Language");
  EXPECT_FALSE(Exists(HKEY_CURRENT_USER, game));
  EXPECT_FALSE(Exists(HKEY_CURRENT_USER, Vendor()));
  EXPECT_TRUE(Exists(HKEY_CURRENT_USER, L"Software"));
}

TEST_F(UninstallRegistry, KeysStillHoldingSomethingStay) {
  const std::wstring game = Vendor() + L"\\Veskar";
  SetValue(HKEY_CURRENT_USER, game, L"Language");
  SetValue(HKEY_CURRENT_USER, game, L"Other");             // a value the log does not list
  SetValue(HKEY_CURRENT_USER, Vendor() + L"\\Sibling", L"");
  RemoveUserValue(game + L":Language");
  EXPECT_TRUE(Exists(HKEY_CURRENT_USER, game));
  // With its last value gone the game key goes too, but the climb ends at the vendor key because
  // of Sibling.
  RemoveUserValue(game + L":Other");
  EXPECT_FALSE(Exists(HKEY_CURRENT_USER, game));
  EXPECT_TRUE(Exists(HKEY_CURRENT_USER, Vendor()));         // the sibling keeps the vendor key
}

TEST_F(UninstallRegistry, PruningAfterAMachineKeyStopsAtWhatIsInUse) {
  const std::wstring product = Vendor() + L"\\Veskar\\Main";
  SetValue(HKEY_LOCAL_MACHINE, Vendor(), L"Shared");        // the vendor key holds a value
  SetValue(HKEY_LOCAL_MACHINE, product, L"MAIN");
  PruneEmptyParents(RegistryArea::Machine, product);        // not undone yet: nothing happens
  EXPECT_TRUE(Exists(HKEY_LOCAL_MACHINE, product));
  // Removes Main alone and leaves Veskar empty, the state in which pruning is meant to be called.
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, product.c_str());
  // The path names the key already deleted; the climb starts at its parent Veskar and ends at the
  // vendor key, which holds Shared.
  PruneEmptyParents(RegistryArea::Machine, product);
  EXPECT_FALSE(Exists(HKEY_LOCAL_MACHINE, Vendor() + L"\\Veskar"));
  EXPECT_TRUE(Exists(HKEY_LOCAL_MACHINE, Vendor()));
}
