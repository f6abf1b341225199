// The firewall step over the platform's firewall objects: whatever they answer, the
// installation goes on, and only accepted exceptions are recorded.
#include <gtest/gtest.h>

#include <netfw.h>

#include "firewall_step.h"
#include "install_log.h"
#include "integration_fixture_win32.h"
#include "windows_firewall.h"

namespace {

std::vector<std::wstring> g_calls;
bool g_accept = true;
bool FakeAdd(const wchar_t* path, const wchar_t* name) {
  g_calls.push_back(std::wstring(name) + L"=" + path);
  return g_accept;
}

TEST(Firewall, StepRecordsOnlyAcceptedExceptions) {
  CSetupObject setup;
  setup.installFolder = L"C:\\Games\\Veskar";
  AddLogGroup(setup, L"Uninstall.log", L"unused", {L"Uninstall.log"}, true);
  setup.firewallExceptions = {L"Veskar:bin\\game.exe", L"no separator", L"Server: dedicated:server.exe"};
  const FirewallAddFunction previous = SetFirewallAddFunction(FakeAdd);
  g_calls.clear();
  g_accept = true;
  AddFirewallExceptions(setup);
  EXPECT_EQ(g_calls, (std::vector<std::wstring>{L"Veskar=C:\\Games\\Veskar\\bin\\game.exe",
                                                L"Server=C:\\Games\\Veskar\\ dedicated:server.exe"}));
  EXPECT_EQ(FindGroup(setup, L"Uninstall.log")->entries,
            (StringList{L"W:C:\\Games\\Veskar\\bin\\game.exe", L"W:C:\\Games\\Veskar\\ dedicated:server.exe"}));
  g_accept = false;
  setup.firewallExceptions = {L"Other:other.exe"};
  AddFirewallExceptions(setup);
  EXPECT_EQ(FindGroup(setup, L"Uninstall.log")->entries.size(), 2u);
  SetFirewallAddFunction(previous);
}

// The real objects: under wine they exist only as stubs, so each call either works or fails
// quietly; neither may throw, hang or show anything.
TEST(Firewall, RealObjectsAnswerWithoutStoppingAnything) {
  const std::wstring program = L"C:\\Games\\" + UniqueName(L"IntegFw") + L"\\game.exe";
  const bool added = WindowsFirewallAddApp(program.c_str(), L"Integration test");
  // An empty name fails for a program the firewall does not list yet. (For `program`, added
  // above, the real firewall's "already enabled" answer is success before the name counts.)
  const std::wstring unlisted = L"C:\\Games\\" + UniqueName(L"IntegFwUnnamed") + L"\\game.exe";
  EXPECT_FALSE(WindowsFirewallAddApp(unlisted.c_str(), L""));
  WindowsFirewallRemoveApp(program.c_str());
  EXPECT_FALSE(WindowsFirewallAddApp(nullptr, L"x"));

  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  INetFwProfile* profile = nullptr;
  const HRESULT hr = WindowsFirewallInitialize(&profile);
  if (SUCCEEDED(hr)) {
    ASSERT_NE(profile, nullptr);
    bool enabled = true;
    const HRESULT asked = WindowsFirewallAppIsEnabled(profile, program.c_str(), &enabled);
    if (SUCCEEDED(asked)) {
      EXPECT_FALSE(enabled && !added);
    }
    profile->Release();
  } else {
    EXPECT_EQ(profile, nullptr);
  }
  EXPECT_EQ(WindowsFirewallAppIsEnabled(nullptr, program.c_str(), nullptr), E_POINTER);
  CoUninitialize();

  // The step with the real objects records what they accepted and never fails the run.
  CSetupObject setup;
  setup.installFolder = L"C:\\Games\\Veskar";
  AddLogGroup(setup, L"Uninstall.log", L"unused", {L"Uninstall.log"}, true);
  setup.firewallExceptions = {L"Integration:" + UniqueName(L"IntegFw") + L".exe"};
  AddFirewallExceptions(setup);
  EXPECT_EQ(setup.resultCode, kResultOk);
  EXPECT_LE(FindGroup(setup, L"Uninstall.log")->entries.size(), 1u);
}

}  // namespace
