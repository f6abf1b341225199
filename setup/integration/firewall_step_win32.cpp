/*
 * Asks the firewall to accept each listed program, by its full path below the install folder, and
 * logs the accepted ones for undo. The call goes through a replaceable function pointer.
 */
#include "firewall_step.h"

#include "folder_macros.h"
#include "install_log.h"
#include "integration_text.h"
#include "windows_firewall.h"

namespace {
FirewallAddFunction g_add = WindowsFirewallAddApp;
}

// Returns the previous function so that the caller can put it back.
FirewallAddFunction SetFirewallAddFunction(FirewallAddFunction add) {
  const FirewallAddFunction previous = g_add;
  g_add = add ? add : WindowsFirewallAddApp;
  return previous;
}

void AddFirewallExceptions(CSetupObject& setup) {
  const std::wstring folder = WithTrailingBackslash(setup.installFolder);
  for (const std::wstring& text : setup.firewallExceptions) {
    std::wstring name, program;
    if (!ParseFirewallEntry(text, name, program)) continue;
    const std::wstring path = folder + program;
    // A refused program is skipped before the log, so it leaves no undo entry.
    if (!g_add(path.c_str(), name.c_str())) continue;
    for (const std::wstring& group : setup.productLogGroups) AddUndoEntry(setup, group, UndoLetter::kFirewall, path);
  }
}
