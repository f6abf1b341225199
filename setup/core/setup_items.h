// The objects the setup script creates and the setup configuration owns.
//
// Texts are std::wstring throughout the installer: UTF-16 on Windows (the API's WCHAR), UTF-32 code
// points on Linux builds, where only the portable parts (script reader, folder rules) are compiled
// for tests and fuzzing. Names of bank entries and checksum lines stay 8-bit (std::string).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// An ordered list of objects owned by the setup configuration; deleting the list deletes the items.
template <class T>
using ItemList = std::vector<std::unique_ptr<T>>;

// A growable list of texts (log-group names, end-of-run lists, option values).
using StringList = std::vector<std::wstring>;

// One distribution disc ('C' line).
class CCdRom {
public:
    CCdRom() = default;
    CCdRom(std::wstring label, std::wstring file, std::wstring folder)
        : volumeLabel(std::move(label)), checkFile(std::move(file)), discFolder(std::move(folder)) {}

    std::wstring volumeLabel;  // label the disc's file system must carry
    std::wstring checkFile;    // path below the drive root that must exist on the disc
    std::wstring discFolder;   // folder below the drive root holding loose sources ("" or ending in '\')
};

// Volume index of a file item: where its bytes come from.
enum : int8_t {
    kVolumeLooseFile = -1,  // a loose file read by path
    kVolumeResource = 0,    // a raw data resource of the data module
    // 1..127: entry of volume N
};

// One file to install ('F', 'X', 'D', "runapp"), also a shortcut record ('S').
// For shortcuts: source = link name, destination = target, extraText = arguments.
class CSetupFileItem {
public:
    std::wstring sourceName;       // entry name below the source / disc folder, bank entry or resource
    std::wstring destination;      // path below the install folder
    std::wstring extraText;        // shortcut arguments only
    uint32_t crc = 0;              // expected checksum of the installed file
    bool checkCrc = false;         // compare the checksum
    StringList logGroups;          // install-log groups that get this item's undo entries
    CCdRom* disc = nullptr;        // disc holding the source (owned by the disc list), or none
    bool folderItem = false;       // stands for a whole source folder, expanded when its turn comes
    int8_t volumeIndex = kVolumeLooseFile;
    int32_t value = 0;             // carried from the file list, not interpreted
};

// One slideshow picture ('P').
class CPictureItem {
public:
    CPictureItem() = default;
    CPictureItem(const CPictureItem&) = delete;
    CPictureItem& operator=(const CPictureItem&) = delete;
    ~CPictureItem();  // releases the bitmap

    std::wstring path;     // source folder followed by the file name
    void* bitmap = nullptr;  // HBITMAP on Windows; null when the picture could not be loaded
    double weight = 0.0;   // share of the copying during which the picture stays
    int64_t threshold = 0; // copied-byte count from which the picture is shown
};

// Replaces the bitmap of a picture (deleting the old one); the picture owns the new handle.
void SetPictureBitmap(CPictureItem& picture, void* bitmap);

// One install-log group ('U' line that opens a group).
class CSetupLogFileItem {
public:
    StringList groupList;          // groups open when declared, then its own name
    std::wstring name;             // log file name (program with ".log" extension)
    StringList entries;            // undo entries ("F:C:\\Games\\x.exe"), in recording order
    bool inInstallFolder = false;  // the uninstaller lies in the install folder
    std::wstring uninstallerCommand;
    std::wstring uninstallKeyName; // also the first line of the log file
    std::wstring displayName;
};

// Root of a registry entry from a "registry" option.
enum class RegistryRoot { LocalMachine, CurrentUser, ClassesRoot };

// One registry value to write at install time (the "registry" option).
class CRegistryEntry {
public:
    RegistryRoot root = RegistryRoot::LocalMachine;
    std::wstring key;        // sub-key path below the root
    std::wstring data;       // text to store; macros are expanded when written
    std::wstring valueName;  // empty for the key's default value
    int kind = 1;            // always 1: a string value (REG_SZ)
};

// One program to run after the installation ("runapp").
class CRunAfterEntry {
public:
    std::wstring program;    // name below the install folder
    std::wstring arguments;
};

// One line of the checksum list "setup.crc".
class CCrcFile {
public:
    std::string name;        // entry name in the ANSI code page
    uint32_t crc = 0;
};

// One record of the "SETUP_FILE_LIST" resource.
class CFileListRecord {
public:
    std::string name;        // source entry name as written in the script (ANSI)
    int32_t value = 0;       // carried into the file item
    int8_t volumeIndex = kVolumeLooseFile;
};
