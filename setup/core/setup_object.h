// The setup configuration: everything the setup script sets and the run state that the installer's
// parts share. One object lives in the application object for the whole run; every part receives it
// by reference. Item lists own their items.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "setup_items.h"

// Outcome of an installation, turned into the final message by the final step.
enum SetupResultCode : int32_t {
    kResultOk = 0,
    kResultInterErr = 1,
    kResultCancelUser = 2,
    kResultError = 3,
    kResultRestart = -1,
    kResultDirectXError = -2,
};

// Steps of the step machine.
enum SetupStep : int32_t {
    kStepStartup = 0,
    kStepWizard = 1,
    kStepInstallFirst = 10,
    kStepFinal = 100,
    kStepFinished = 999,
};

enum class DirectXMode : int32_t { Dialog = 0, Silent = 1, No = 2 };
enum class ForceInstallMode : int32_t { No = 0, Yes = 1, Silent = 2 };

constexpr size_t kMaxFinalActions = 10;

// A slice of the data module that holds one appended volume.
struct VolumeSlice {
    uint32_t start = 0;
    uint32_t size = 0;
};

class CSetupObject;
class CInstallJournal;  // the install engine's record of the files a run replaced

// The services the script reader needs from the layers around it. The application installs the
// real ones (RealSetupServices(), setup_services.h); tests and the fuzzer supply their own. Every
// member may be left empty: the reader then does the neutral thing noted beside it.
struct CSetupServices {
    // "$" placeholder expansion in script mode ("%0" stays). Empty: texts stay as written.
    std::function<bool(std::wstring& text)> expandPlaceholders;
    // Localized text of a key. Empty: the key itself.
    std::function<std::wstring(const std::wstring& key)> localize;
    // The setup's message box (text, MB_ style flags) -> pressed button id. Empty: nothing shown, IDOK.
    std::function<int(const std::wstring& text, unsigned flags)> showMessage;
    // Bytes of the named RT_RCDATA resource of the data module. Empty: no resource.
    std::function<bool(CSetupObject& setup, const std::wstring& name, std::vector<uint8_t>& bytes)>
        findDataResource;
    // Whole content of a file. Empty: the file system (ReadScriptFile).
    std::function<bool(const std::wstring& path, std::string& bytes)> readFile;
    // Volume index of a source entry from the file list. Empty: -1 (loose file).
    std::function<int8_t(CSetupObject& setup, const std::wstring& entryName)> volumeOfEntry;
    // Expands a folder copy found under root into file items appended to out. Empty: nothing found.
    std::function<void(CSetupObject& setup, const CSetupFileItem& folder, const std::wstring& root,
                       ItemList<CSetupFileItem>& out)>
        expandFolderItem;
    // Loads "setup.crc" and assigns the checksums to the file list. Empty: no checksums.
    std::function<void(CSetupObject& setup)> loadChecksums;
    // Loads the bitmap of a new picture. Empty: no bitmap.
    std::function<void(CSetupObject& setup, CPictureItem& picture)> loadPicture;
    // Resolves an 'I' line into the install folder. Empty: ResolveInstallFolder with the real system.
    std::function<void(CSetupObject& setup, const std::wstring& base, const std::wstring& path,
                       const std::wstring& key, const std::wstring& valueName,
                       const std::wstring& suffix)>
        resolveInstallFolder;
};

// Copy-job state; read and written only under the setup lock.
struct CCopyJobState {
    bool running = false;          // set before the thread starts, cleared by the thread last
    bool cancel = false;
    uint64_t bytesCopied = 0;
    std::wstring sourcePath;       // shown by the wizard
    std::wstring destinationPath;  // shown by the wizard
    uint32_t expectedCrc = 0;
    bool checkCrc = false;
    int8_t volumeIndex = kVolumeLooseFile;
    int32_t value = 0;
    std::wstring entryName;
    std::wstring errorText;        // empty when the last job succeeded
    void* thread = nullptr;        // HANDLE of the copy thread
};

class CSetupObject {
public:
    CSetupObject();
    virtual ~CSetupObject();
    CSetupObject(const CSetupObject&) = delete;
    CSetupObject& operator=(const CSetupObject&) = delete;

    // ---- Set by the setup script -------------------------------------------------------------
    std::wstring installFolder = L"C:\\Program Files\\Quellon";  // 'I'
    std::wstring productRegistryKey = L"Software\\Quellon";      // 'R', under HKEY_LOCAL_MACHINE
    std::wstring startMenuFolderName = L"Quellon";               // 'G'
    std::wstring defaultSubFolderName = L"Quellon";              // 'J'
    int64_t totalInstallSize = 0;                                 // 'L', bytes; the 100 % mark

    ItemList<CSetupFileItem> fileList;          // 'F', 'X', 'D', "runapp"
    ItemList<CSetupFileItem> startMenuShortcuts;  // 'S'
    ItemList<CSetupFileItem> desktopShortcuts;    // 'S' with D
    ItemList<CSetupFileItem> sendToShortcuts;     // 'S' with T
    ItemList<CPictureItem> pictureList;           // 'P'
    ItemList<CCdRom> discs;                       // 'C'
    CCdRom* currentDisc = nullptr;  // while reading: the last 'C'; while installing: the disc in use
    std::wstring currentDriveRoot;  // while installing: where the current disc was found ("D:\")

    StringList openLogGroups;     // stack of open group names while the script is read
    StringList productLogGroups;  // groups open at the 'A' line: system-wide entries go there
    ItemList<CSetupLogFileItem> logGroups;  // 'U'
    StringList pEntries;          // 'U' with P: written at step 50
    StringList deleteFileList;    // 'U' with F: deleted below the install folder at the end
    StringList removeFolderList;  // 'U' with S: removed below the install folder at the end

    StringList finalActions;      // 'E', 'O', 'W': the whole expanded line, at most 10
    int finalActionStates[kMaxFinalActions] = {};  // 1 = chosen in the result dialog

    DirectXMode directXMode = DirectXMode::Dialog;
    std::wstring gameExplorerDefinition;
    StringList gameExplorerPlayTasks;
    StringList gameExplorerSupportTasks;
    StringList fileTypes;
    StringList fileTypesEx;
    std::vector<CRegistryEntry> registryEntries;
    StringList firewallExceptions;
    std::vector<CRunAfterEntry> runAfterList;
    bool installOpenAL = true;
    bool showLicensePage = false;
    bool showInfoPage = false;
    bool offerAllUsers = true;
    bool showWelcomePage = true;
    bool fixedInstallFolder = false;
    ForceInstallMode forceInstallMode = ForceInstallMode::No;
    bool showResultOnSuccess = true;

    // ---- The script as read (kept for the whole run) -----------------------------------------
    StringList scriptLines;                  // each line, placeholders expanded
    std::vector<StringList> scriptTokens;    // tokens of each line, placeholders expanded

    // ---- Run state of the application flow ---------------------------------------------------
    int32_t installStep = kStepStartup;
    int32_t resultCode = kResultOk;
    std::wstring sourceFolder;     // current directory at start, with trailing backslash
    std::wstring volumeFolder;     // where volume files are looked for
    std::wstring scriptPath;       // source folder + "setup.dat"
    std::wstring dataModulePath;   // command-line argument, or empty (also given to SetDataModulePath)
    bool debugMode = false;        // "-debug": unrecognised script lines are reported
    std::wstring applicationTitle; // caption of every message; its "%0" becomes the product name at 'A'
    uint32_t directXVersion = 0;
    uint32_t directXRevision = 0;
    bool installDirectX = false;
    int32_t allUsers = 0;          // the wizard's all-users choice (0 or 1)
    bool installPageOnly = false;  // /SILENT: the wizard shows its install page alone

    // ---- Run state of the install engine -----------------------------------------------------
    ItemList<CCrcFile> checksumList;
    bool checksumListLoaded = false;
    std::vector<CFileListRecord> fileListRecords;
    bool fileListLoaded = false;
    std::vector<VolumeSlice> volumeTable;
    bool volumeTableLoaded = false;
    VolumeSlice selectedVolume;
    bool installerDataExtracted = false;
    bool kitCodePageRead = false;  // the names' code page taken from the data bank
    std::shared_ptr<CInstallJournal> installJournal;  // what the rollback puts back

    std::recursive_mutex setupLock;  // guards copyJob and commandRunnerRunning
    CCopyJobState copyJob;
    bool commandRunnerRunning = false;
    void* commandRunnerThread = nullptr;  // HANDLE of the run-after thread

    // ---- Services of the layers around the script reader --------------------------------------
    CSetupServices services;
};

// The volume-label test switch is process-wide ("testVolumeLabel"), like the product name
// (SetupProductName in setup_strings.h).
bool TestVolumeLabel();
void SetTestVolumeLabel(bool on);
