// Registration with the Game Explorer (install step 45) through the helper library that the game
// installs with its files, and its removal (undo of a "G:" entry).
#pragma once

#include <string>

#include "setup_object.h"

constexpr wchar_t kGameExplorerLibrary[] = L"GameuxInstallHelper.dll";

// Install scopes handed to the library.
namespace GameInstallScope {
constexpr int kCurrentUser = 2;
constexpr int kAllUsers = 3;
}  // namespace GameInstallScope

// Task kinds.
namespace GameTaskKind {
constexpr int kPlay = 0;
constexpr int kSupport = 1;
}  // namespace GameTaskKind

#ifdef _WIN32
// Nothing without a game definition. A library that cannot be loaded, lacks "AddToGameExplorerA"
// or whose registration fails sets the result ERROR; false then.
bool RegisterWithGameExplorer(CSetupObject& setup);

// "{GUID}:library path": removes the registration and its tasks through that library.
void UnregisterFromGameExplorer(const std::wstring& entryText);
#endif
