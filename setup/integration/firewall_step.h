// Install step 28: firewall exceptions for the script's "firewall" lines.
#pragma once

#include "setup_object.h"

#ifdef _WIN32
// Each exception that the firewall accepts (or that is already enabled) is recorded as "W:" +
// program path in the product log groups; failures stay in the diagnostic log.
void AddFirewallExceptions(CSetupObject& setup);

// Seam for tests: the call that authorizes one program (null restores WindowsFirewallAddApp).
using FirewallAddFunction = bool (*)(const wchar_t* programPath, const wchar_t* name);
FirewallAddFunction SetFirewallAddFunction(FirewallAddFunction add);
#endif
