// The real services behind the wizard's seams.
#include <windows.h>
#include <mmsystem.h>
#include <shlobj.h>

#include "data_module.h"
#include "disc.h"
#include "installer_data.h"
#include "setup_app.h"
#include "setup_wizard.h"
#include "system_library.h"

namespace {

using PlaySoundFunction = BOOL(WINAPI*)(LPCWSTR sound, HMODULE module, DWORD flags);

// winmm is no KnownDLL: it is loaded, once, from the system folder when the first sound plays
// rather than imported (an import would be looked for beside Setup.exe first).
PlaySoundFunction SystemPlaySound() {
  // The static is initialised on the first call and kept. A failed load is kept as well: the
  // pointer stays null for the life of the process and no second attempt is made, so callers test
  // it before each use.
  static const PlaySoundFunction play = [] {
    const HMODULE winmm = LoadSystemLibrary(L"winmm.dll");
    return reinterpret_cast<PlaySoundFunction>(
        reinterpret_cast<void*>(winmm ? GetProcAddress(winmm, "PlaySoundW") : nullptr));
  }();
  return play;
}

// The set of services in use. It starts with empty slots and is filled by SetWizardServices or,
// failing that, by the first CurrentWizardServices call.
WizardServices g_services;

// May be null, so the services below test it before they use it.
CQorSetupApp* App() { return CQorSetupApp::Instance(); }

// Reports the space available to the calling user, which a disk quota can make smaller than the
// free space of the volume. On failure `bytes` is left as it was.
bool AvailableBytes(const std::wstring& root, uint64_t& bytes) {
  ULARGE_INTEGER available = {};
  if (!GetDiskFreeSpaceExW(root.c_str(), &available, nullptr, nullptr)) return false;
  bytes = available.QuadPart;
  return true;
}

bool FreeClusterBytes(const std::wstring& root, uint64_t& bytes) {
  DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
  if (!GetDiskFreeSpaceW(root.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters)) return false;
  // The cast makes the whole product 64 bits wide. With 8 sectors of 512 bytes and 2,000,000 free
  // clusters the result is 8,192,000,000, which would wrap in a DWORD.
  bytes = static_cast<uint64_t>(sectorsPerCluster) * bytesPerSector * freeClusters;
  return true;
}

// Lent to BrowseCallback through lParam. It lives on the stack of BrowseForFolderDialog, which is
// enough because SHBrowseForFolderW returns only after the dialog has closed.
struct BrowseState {
  std::wstring current;
  std::wstring defaultSubFolder;
};

int CALLBACK BrowseCallback(HWND window, UINT message, LPARAM lParam, LPARAM data) {
  const auto* state = reinterpret_cast<const BrowseState*>(data);
  if (message == BFFM_INITIALIZED) {
    // TRUE says that the last argument is a path string and not an item list.
    SendMessageW(window, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(state->current.c_str()));
    SendMessageW(window, BFFM_SETSTATUSTEXTW, 0, reinterpret_cast<LPARAM>(state->current.c_str()));
  } else if (message == BFFM_SELCHANGED) {
    wchar_t path[MAX_PATH] = {};
    // Fails for virtual folders that have no path; the status line then keeps its previous text.
    if (SHGetPathFromIDListW(reinterpret_cast<PCIDLIST_ABSOLUTE>(lParam), path)) {
      std::wstring shown = path;
      // A drive root already ends in a backslash: "C:\" is left alone, while "C:\Games" gets one
      // before the subfolder is added.
      if (shown.empty() || shown.back() != L'\\') shown += L'\\';
      shown += state->defaultSubFolder;
      SendMessageW(window, BFFM_SETSTATUSTEXTW, 0, reinterpret_cast<LPARAM>(shown.c_str()));
    }
  }
  return 0;
}

bool BrowseForFolderDialog(HWND owner, const std::wstring& current, const std::wstring& defaultSubFolder,
                           std::wstring& picked) {
  BrowseState state{current, defaultSubFolder};
  wchar_t display[MAX_PATH] = {};
  BROWSEINFOW info = {};
  info.hwndOwner = owner;
  info.pszDisplayName = display;
  // Gives the dialog the status line that BrowseCallback writes to.
  info.ulFlags = BIF_STATUSTEXT;
  info.lpfn = BrowseCallback;
  info.lParam = reinterpret_cast<LPARAM>(&state);
  PIDLIST_ABSOLUTE list = SHBrowseForFolderW(&info);
  // Null means that the user cancelled; `picked` is not touched.
  if (!list) return false;
  wchar_t path[MAX_PATH] = {};
  const bool fileSystem = SHGetPathFromIDListW(list, path) != FALSE;
  // The item list belongs to the caller, so it is freed before the result is tested and both
  // outcomes release it.
  CoTaskMemFree(list);
  if (!fileSystem) return false;
  // This is the bare folder. The default subfolder appears only in the status line, so a caller
  // that wants it must append it.
  picked = path;
  return true;
}

}  // namespace

// Builds a fresh set of the real services. The lambdas look up the application when they are
// called, not here, so the set can be built before the application object exists.
WizardServices DefaultWizardServices() {
  WizardServices services;
  // Without an application object the step reports false.
  services.runInstallStep = [] { return App() ? App()->RunInstallStep() : false; };
  services.stopCopyJob = [](CSetupObject& setup) {
    if (App() && App()->Hooks().stopCopyJob) App()->Hooks().stopCopyJob(setup);
  };
  services.waitCommandRunner = [](CSetupObject& setup) {
    if (App() && App()->Hooks().waitCommandRunner) App()->Hooks().waitCommandRunner(setup);
  };
  services.tempFolder = [](CSetupObject&) { return TempFolder(); };
  services.readDataResource = [](const std::wstring& name, std::string& bytes) {
    return ReadDataResource(name, bytes);
  };
  services.availableBytes = AvailableBytes;
  services.freeClusterBytes = FreeClusterBytes;
  services.browseForFolder = BrowseForFolderDialog;
  // Playback is asynchronous, so the call returns while the sound runs, and a missing file stays
  // silent instead of playing the system default sound.
  services.playSound = [](const std::wstring& path) {
    if (const PlaySoundFunction play = SystemPlaySound())
      play(path.c_str(), nullptr, SND_ASYNC | SND_FILENAME | SND_NODEFAULT);
  };
  services.stopSound = [] {
    // A null sound name stops what is playing.
    if (const PlaySoundFunction play = SystemPlaySound()) play(nullptr, nullptr, 0);
  };
  services.findDisc = [](CSetupObject&, const CCdRom& disc, std::wstring& driveRoot) {
    return FindDisc(disc, driveRoot);
  };
  return services;
}

// Fills only the empty slots, so a caller can replace a few services and keep the real ones for
// the rest. A service added to WizardServices needs a line here as well as in
// DefaultWizardServices.
void CompleteWizardServices(WizardServices& services) {
  WizardServices real = DefaultWizardServices();
  if (!services.runInstallStep) services.runInstallStep = real.runInstallStep;
  if (!services.stopCopyJob) services.stopCopyJob = real.stopCopyJob;
  if (!services.waitCommandRunner) services.waitCommandRunner = real.waitCommandRunner;
  if (!services.tempFolder) services.tempFolder = real.tempFolder;
  if (!services.readDataResource) services.readDataResource = real.readDataResource;
  if (!services.availableBytes) services.availableBytes = real.availableBytes;
  if (!services.freeClusterBytes) services.freeClusterBytes = real.freeClusterBytes;
  if (!services.browseForFolder) services.browseForFolder = real.browseForFolder;
  if (!services.playSound) services.playSound = real.playSound;
  if (!services.stopSound) services.stopSound = real.stopSound;
  if (!services.findDisc) services.findDisc = real.findDisc;
}

void SetWizardServices(WizardServices services) {
  // Slots left empty get the real services, not those of an earlier call, because the whole set is
  // replaced.
  CompleteWizardServices(services);
  g_services = std::move(services);
}

const WizardServices& CurrentWizardServices() {
  // An empty runInstallStep marks a set that was never filled, since CompleteWizardServices leaves
  // that slot set.
  if (!g_services.runInstallStep) CompleteWizardServices(g_services);
  return g_services;
}

void InstallWizardHooks(CSetupObject& setup, SetupFlowHooks& hooks) {
  // Slideshow pictures are loaded while the script is read: the installer data they may come
  // from is extracted on this first need.
  setup.services.loadPicture = [](CSetupObject& s, CPictureItem& picture) {
    // Must come before the load, which may read the extracted files.
    ExtractInstallerData(s);
    LoadSlideshowPicture(s, picture);
  };
  hooks.runWizard = RunWizard;
  hooks.showResultDialog = [](CSetupObject& setup) { ShowResultDialog(setup); };
  // The engine asks for a missing disc through the insert-disc dialog.
  SetDiscRequest([](CSetupObject& setup, const CCdRom& disc, std::wstring& driveRoot) {
    // Any result other than IDOK tells the engine that the disc was not supplied.
    return RunInsertCdRomDialog(setup, disc, driveRoot) == IDOK;
  });
}
