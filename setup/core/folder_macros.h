// The install folder from an 'I' line, the installer's trailing-backslash rules and the start-up
// test whether the user may install for the whole machine.
#pragma once

#include <functional>
#include <string>

#include "setup_items.h"

class CSetupObject;

// Size of the registry and environment buffers, in UTF-16 units including the terminating zero.
constexpr size_t kFolderBufferChars = 260;

// `text` unchanged when empty or already ending in '\' or '/', otherwise followed by '\'.
std::wstring WithTrailingBackslash(const std::wstring& text);
// Drops a final '\' or '/' when the text has at least 4 characters (so "C:\" keeps its own).
std::wstring WithoutTrailingBackslash(const std::wstring& text);

// What folder resolution asks of the system; the real one reads the registry and the process
// environment, tests supply a table.
class FolderSystem {
public:
    virtual ~FolderSystem() = default;
    // A string value; false when the key or value cannot be read or does not fit the buffer.
    virtual bool ReadRegistryString(RegistryRoot root, const std::wstring& key,
                                    const std::wstring& valueName, std::wstring& value) = 0;
    // %NAME% references replaced; unknown names stay as written.
    virtual std::wstring ExpandEnvironment(const std::wstring& text) = 0;
    virtual bool HasEnvironmentVariable(const std::wstring& name) = 0;
};

// The running system (registry and environment of this process; no registry off Windows).
FolderSystem& RealFolderSystem();

// The install folder an 'I' line stands for: the registry part (key and value name under
// HKEY_LOCAL_MACHINE, then suffix) when it can be read, otherwise the base keyword and path.
std::wstring ResolveInstallFolderWith(FolderSystem& system, const std::wstring& base,
                                      const std::wstring& path, const std::wstring& key,
                                      const std::wstring& valueName, const std::wstring& suffix);

// Sets the configuration's install folder from an 'I' line, against the real system.
void ResolveInstallFolder(CSetupObject& setup, const std::wstring& base, const std::wstring& path,
                          const std::wstring& key, const std::wstring& valueName,
                          const std::wstring& suffix);

// Expands %NAME% references the way the system does: a name `lookup` does not know is left in
// the text with its percent signs, and its closing '%' may open the next reference.
std::wstring ExpandPercentReferences(
    const std::wstring& text, const std::function<bool(const std::wstring& name, std::wstring& value)>& lookup);

// Whether the current user may write to the Program Files folder and to HKLM\SOFTWARE (checked
// with the thread's impersonation token and AccessCheck). Always true off Windows.
bool CanInstallForMachine();

// Replaces the write-access test (tests and automation); an empty function restores the real one.
// Returns the previous override.
using MachineAccessOverride = std::function<bool()>;
MachineAccessOverride SetMachineAccessOverride(MachineAccessOverride check);
