#pragma once
// The few file-system and system calls of the install engine that differ between
// Windows and the Linux builds (tests, benchmarks). Installer paths use backslashes;
// the Linux side turns them into slashes.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// An installer path as a path of this platform.
std::filesystem::path EnginePath(const std::wstring& path);
// An installer path as the 8-bit string the bank reader and zlib take (the ANSI code
// page on Windows, UTF-8 elsewhere), with the platform's separators.
std::string EngineNarrowPath(const std::wstring& path);
// UTF-8 of a wide text (UTF-16 on Windows, UTF-32 elsewhere); bad surrogates become U+FFFD.
std::string EngineUtf8(const std::wstring& text);
// The 8-bit form of a name (entry names, file-list records, checksum-list names): the ANSI
// code page on Windows, UTF-8 elsewhere. A character the code page lacks becomes the default
// character, never a look-alike, so such a name matches no entry.
std::string EngineNarrowName(const std::wstring& name);
// The wide form of such an 8-bit name, with the same code page.
std::wstring EngineWideName(const std::string& name);
// The code page the two above use from now on: the one a kit records (1252, 1251, 932, 65001
// for UTF-8), or 0 for the machine's ANSI code page (UTF-8 on the Linux builds). False, with
// nothing changed, for a code page this system cannot convert.
bool EngineSetNameCodePage(unsigned codePage);
// The code page set last (0: the machine's).
unsigned EngineNameCodePage();

bool EngineFileExists(const std::wstring& path);
bool EngineFolderExists(const std::wstring& path);
// Clears the read-only attribute (Windows) or adds owner write permission; true when
// the file is writable afterwards.
bool EngineMakeWritable(const std::wstring& path);
// Whether the file lacks write permission: the read-only attribute (Windows) or no owner
// write permission.
bool EngineIsReadOnly(const std::wstring& path);
// Whether the path itself is a symbolic link, junction or other reparse point (not followed).
bool EngineIsLink(const std::wstring& path);
// Renames a file within its volume; never replaces an existing target and never copies.
bool EngineRenameFile(const std::wstring& from, const std::wstring& to);
// Writes the file's buffered bytes through to the disk (so that they outlive a power cut).
bool EngineSyncFile(std::FILE* file);
// Makes the root of drive C the current folder, so that a folder about to be removed
// is not in use (does nothing off Windows).
void EngineLeaveFolders();

// The logical drive roots ("C:\", "D:\", ...) in the system's order; false when the
// enumeration fails.
bool EngineDriveRoots(std::vector<std::wstring>& roots);
// The volume label of a drive root; empty when it cannot be read.
std::wstring EngineVolumeLabel(const std::wstring& root);

// The system's temporary folder with a trailing separator; empty when unknown.
std::wstring EngineTempPath();
// The full path of the running program.
std::wstring EngineOwnModulePath();

// fopen of an installer path ("wb", "rb", ...).
std::FILE* EngineOpenFile(const std::wstring& path, const char* mode);
// zlib's gzopen of an installer path in mode "rb"; null when it cannot be opened.
struct gzFile_s* EngineGzOpen(const std::wstring& path);
