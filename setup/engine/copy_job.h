#pragma once
// The copy job: one file item copied on a thread of its own. The GUI thread starts it
// and polls; both sides meet only in the configuration's copy-job state, under the
// setup lock.
#include <cstdint>
#include <string>

#include "setup_object.h"

// How many times a loose file is copied before a checksum mismatch is final.
constexpr int kLooseCopyAttempts = 10;

// Message keys of the copy job.
namespace CopyErrorKey {
const wchar_t kFileNotFound[] = L"SETUP_STR_ERR_FILE_NOT_FOUND";
const wchar_t kUnableCreatePath[] = L"SETUP_STR_UNABLE_CREATE_PATH";
const wchar_t kBinFileNotFound[] = L"SETUP_STR_BIN_FILE_NOT_FOUND";
const wchar_t kFileRead[] = L"SETUP_STR_ERR_FILE_READ";
const wchar_t kCreateFile[] = L"SETUP_STR_ERR_CREATE_FILE";
const wchar_t kFileWrite[] = L"SETUP_STR_ERR_FILE_WRITE";
const wchar_t kFileCrc[] = L"SETUP_STR_ERR_FILE_CRC";
}  // namespace CopyErrorKey

// Not localized: the string table may be the very thing that is broken.
const wchar_t kCannotCreateThreadText[] = L"Cannot create Thread.";

// Prepares and starts the job for `item` into `destinationPath` (a full path). False
// when a job is running or the preparation failed; the failure has then been shown.
bool StartCopyJob(CSetupObject& setup, const CSetupFileItem& item, const std::wstring& destinationPath);
bool IsCopyJobRunning(CSetupObject& setup);
// Asks a running job to stop and waits for its thread; releases the thread.
void StopCopyJob(CSetupObject& setup);
// When no job runs and the last one left an error text: copies it out, true.
bool TakeCopyError(CSetupObject& setup, std::wstring& text);

// What the wizard shows while copying, read together under the setup lock.
struct CopyProgress
{
  uint64_t bytesCopied = 0;
  std::wstring sourcePath;
  std::wstring destinationPath;
};
CopyProgress CopyProgressSnapshot(CSetupObject& setup);

// The folder, with trailing backslash, that loose sources are read from: the drive
// root of the current disc and its disc folder, or the source folder.
std::wstring SourceRootForDisc(const CSetupObject& setup);

// The localized text of `key` with every "%1" replaced by `path`.
std::wstring CopyErrorText(CSetupObject& setup, const wchar_t* key, const std::wstring& path);

// Seam for tests: replaces how the copy thread is started (the default starts a real
// thread). The starter runs `body` on some thread, or returns false when it cannot.
using CopyThreadStarter = bool (*)(CSetupObject& setup, void (*body)(CSetupObject&));
CopyThreadStarter SetCopyThreadStarter(CopyThreadStarter starter);
