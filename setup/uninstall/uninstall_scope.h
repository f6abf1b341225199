// What the uninstaller may touch. A log is outside input: a line is acted on only when it names
// something the installer itself writes — a path below the install folder or below one of the
// shell's link folders, a key of the studio's own registry tree, the group's uninstall entry, a
// file type. Everything else is refused and reported. Portable, so that the rules are tested
// natively as well as under Windows.
#pragma once

#include <string>
#include <vector>

// How far the group's uninstall entry vouches for the log's registry lines ("K:", "C:", "A:").
// The entry lies under HKEY_LOCAL_MACHINE, out of reach of whoever can write the install folder.
enum class KeyTrust {
  Listed,  // the entry lists the log's registry lines: only those are acted on
  Legacy,  // an entry written by an older installer, without that list: the lines the key rules allow
  None,    // no entry that starts this uninstaller: no registry line is acted on
};

// Folders and files the current run may remove, and the registry lines it may act on.
struct UninstallScope {
  std::wstring installFolder;                 // the folder of the log
  std::vector<std::wstring> shortcutFolders;  // start menu, desktop, Send To (both scopes)
  std::wstring ownProgram;                    // removed last, by the self-delete
  std::wstring ownLog;                        // removed last, by the self-delete
  KeyTrust keyTrust = KeyTrust::None;
  bool ownEntryExists = true;                 // false: the log's uninstall entry is not there at all
  std::vector<std::wstring> listedKeyLines;   // with KeyTrust::Listed: the lines the entry lists
};

// The trust an uninstall entry gives: none unless it exists and its command starts `program`;
// then Listed when it lists the log's registry lines, else Legacy.
KeyTrust KeyTrustOf(bool entryExists, const std::wstring& entryCommand, bool entryListsKeys,
                    const std::wstring& program);

// Whether a command line (quoted or not, as an uninstall entry holds it) starts `program`.
bool CommandStartsProgram(const std::wstring& commandLine, const std::wstring& program);

// A final path as the system reports it ("\\?\C:\...", "\\?\UNC\server\share\...") in the
// plain form ("C:\...", "\\server\share\...").
std::wstring WithoutDevicePrefix(const std::wstring& finalPath);

// Where `target` lies on disk when nothing on the way from `root` to it is a link, given where
// `root` lies (`rootFinal`, as WithoutDevicePrefix gives it): `rootFinal` with the parts of
// `target` below `root`, `rootFinal` itself, or `rootFinal` cut by as many parts as `target`
// lies above `root`. Folded; false when the paths do not fold or are not on one line.
bool ExpectedFinalPath(const std::wstring& root, const std::wstring& rootFinal, const std::wstring& target,
                       std::wstring& expected);

// A file-system path in a form fit for comparison: '/' as '\', repeated separators collapsed,
// no trailing separator, upper case. False for anything but a drive-absolute ("C:\...") or UNC
// ("\\server\share\...") path, and for paths with relative parts ("." or ".." or names of dots
// and blanks only), wildcards, device prefixes or a ':' after the drive.
bool FoldFilePath(const std::wstring& path, std::wstring& folded);

// Registry key path folded for comparison ('\'-separated, upper case, no leading or trailing
// separator). False for an empty path or one with empty parts.
bool FoldKeyPath(const std::wstring& path, std::wstring& folded);

// `inner` lies below `outer` (strictly); both folded.
bool IsBelow(const std::wstring& inner, const std::wstring& outer);

// Registry areas an entry addresses.
enum class RegistryArea { Machine, User, Classes };

// A key the installer writes: below HKEY_LOCAL_MACHINE / HKEY_CURRENT_USER a key of
// "Software\<vendor>..." outside the system's own trees (Microsoft, Classes, Policies; the same
// below Wow6432Node), or — machine only — an uninstall entry of the installed-programs list; below
// HKEY_CLASSES_ROOT an extension or type key that is not one of the system's own.
bool IsInstallerKey(RegistryArea area, const std::wstring& path);

// Whether an emptied parent key may be removed after its last sub-key went: the vendor keys above
// (never "Software" itself, the installed-programs list or anything of the system's trees).
bool MayPruneKey(RegistryArea area, const std::wstring& path);

// The uninstall entry of a group: the installed-programs list followed by the key name; empty
// when the name is unusable (empty or holding a '\').
std::wstring UninstallEntryKey(const std::wstring& uninstallKeyName);
