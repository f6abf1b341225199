#pragma once
// The installer's own data around the install: the temp folder, the embedded banks
// extracted into it, named data items, and resource entries of the data module.
#include <memory>
#include <string>

#include "copy_core.h"
#include "setup_object.h"

const wchar_t kInstallerDataBank[] = L"SETUP_3RD_PARTY_AND_DATA";
const wchar_t kDirectXInstallerBank[] = L"DIRECTX_INSTALLER";
// This run's temp folder: "Setup-" and 16 random hexadecimal digits in the system's temporary
// folder, made on first use with CreatePrivateFolder (a new folder that only the owner,
// Administrators and SYSTEM can open), so everything in it is what this run put there. Without
// trailing backslash; empty when it cannot be made.
const wchar_t kTempFolderPrefix[] = L"Setup-";
std::wstring TempFolder();

// Extracts every entry of the embedded bank resource into the temp folder (folders
// created, files replaced). A missing resource extracts nothing. Entry names that
// would leave the temp folder are refused with a diagnostic line. False when the
// resource exists but a file could not be written.
bool ExtractEmbeddedBank(CSetupObject& setup, const std::wstring& resourceName);
// Stored names (bank entries, file-list records, checksum-list names) are read from now on in
// the code page the kit's data bank records; the machine's ANSI code page when it records none
// (kits from other builders) or has no data bank. At most once per run, before the first name.
void UseKitCodePage(CSetupObject& setup);
// "SETUP_3RD_PARTY_AND_DATA", at most once per run (after UseKitCodePage).
void ExtractInstallerData(CSetupObject& setup);

// Deletes the temp folder with everything in it (read-only files included) without following
// links; the next TempFolder() makes a new one.
void DeleteTempFolder();

// A named data item: the data-module resource of that name, else the file of that name
// in the temp folder (after the installer data was extracted), else the name as a
// path. When none exists the bytes are empty; with `reportMissing` the
// "SETUP_STR_ERR_FILE_NOT_FOUND" message names it and the result becomes INTERERR.
std::string LoadNamedDataItem(CSetupObject& setup, const std::wstring& name, bool reportMissing);

// A source over the data-module resource named after the entry (volume index 0), read
// through the gzip decoder when `gunzip`; nullptr when there is no such resource.
std::unique_ptr<CopySource> OpenResourceSource(CSetupObject& setup, const std::wstring& entryName, bool gunzip);
