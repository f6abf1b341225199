// Authorizing programs in the Windows Firewall through its COM objects (the manager, its local
// policy, the current profile and the profile's authorized applications).
//
// Every failure goes to the diagnostic log as one line naming the failing call and its HRESULT;
// nothing is shown to the user. Windows only.
#pragma once

#include <windows.h>

struct INetFwProfile;

// Creates the firewall manager and hands back the current profile of its local policy
// (the caller releases it). COM must be initialised on the calling thread.
HRESULT WindowsFirewallInitialize(INetFwProfile** profile);

// Whether the executable is among the profile's authorized applications and enabled there;
// an executable that is not listed is not enabled (S_OK, false).
HRESULT WindowsFirewallAppIsEnabled(INetFwProfile* profile, const wchar_t* programPath, bool* enabled);

// Authorizes the executable under the given name (an empty name fails). Already enabled
// counts as success without change. Initialises COM for the call itself.
bool WindowsFirewallAddApp(const wchar_t* programPath, const wchar_t* name);

// Removes the executable from the authorized applications. Initialises COM for the call itself.
bool WindowsFirewallRemoveApp(const wchar_t* programPath);
