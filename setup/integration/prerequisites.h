// Prerequisite installers: the DirectX setup library (start-up check, install step 20) and the
// OpenAL installer (step 25).
#pragma once

#include <cstdint>
#include <string>

#include "setup_object.h"

constexpr wchar_t kDirectXFolder[] = L"DirectX";
constexpr wchar_t kDirectXLibrary[] = L"\\dsetup.dll";
// DirectX core, DirectDraw drivers and DirectSound drivers.
constexpr uint32_t kDirectXSetupFlags = 0x10018;

constexpr wchar_t kOpenALInstaller[] = L"OpenALwEAX.exe";
constexpr wchar_t kOpenALArguments[] = L"/s /r";

// Messages of the OpenAL installer's outcome.
namespace OpenALMessageKey {
const wchar_t kReboot[] = L"SETUP_STR_OPEN_AL_REBOOT";
const wchar_t kAccessDenied[] = L"SETUP_STR_OPEN_AL_ACCESS_DENIED";
const wchar_t kErrorPath[] = L"SETUP_STR_OPEN_AL_ERROR_PATH";
const wchar_t kError[] = L"SETUP_STR_OPEN_AL_ERROR";
}  // namespace OpenALMessageKey
// Not localized.
constexpr wchar_t kOpenALFailedFormat[] = L"Unable to install OpenAL.\nReturned value was: %d";

// How the OpenAL installer ended.
struct OpenALOutcome {
  enum Kind { Ran, NotFound, NotStarted } kind = Ran;
  int32_t exitCode = 0;  // when it ran
};
// The message for an outcome (already localized through the setup's services); empty: none.
std::wstring OpenALOutcomeMessage(CSetupObject& setup, const OpenALOutcome& outcome);

// The result code after the DirectX setup returned `result`: negative is DIRECTX_ERROR, positive
// RESTART when nothing worse happened before, 0 leaves it.
int32_t ResultAfterDirectXSetup(int32_t resultCode, int result);

#ifdef _WIN32
// Start-up: "install DirectX" becomes true; the version and revision of the installed DirectX
// from the medium's setup library (0 when it cannot tell).
void CheckInstalledDirectX(CSetupObject& setup);
// Step 20 (when the mode asks for it): the DirectX setup from the temp folder's or the medium's
// library; sets DIRECTX_ERROR or RESTART as its result says.
void RunDirectXSetup(CSetupObject& setup);
// Step 25 (when switched on): runs the OpenAL installer and shows its outcome; the installation
// goes on whatever it says.
void RunOpenALInstaller(CSetupObject& setup);
#endif
