/*
 * Prepares a scratch folder, a string table and fake services for a wizard test, and lets a second
 * thread find, read and press the wizard's windows. The test thread runs the wizard modally, so
 * the fake engine ticks there while the driver thread polls through WaitUntil. Recorded messages
 * and queued answers are shared under messagesMutex_, the copy job under the setup lock. A test
 * changes services after SetUp and then calls Install(), which hands them to the wizard.
 */
#include "wizard_driver.h"

#include <commctrl.h>
#include <prsht.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "Stringtable.h"
#include "setup_strings.h"
#include "wizard_ids.h"

// The space line prints both figures with seven decimals, so a test can compare the page's text
// exactly, as in 3.0000000|1.1097656.
const char kWizardTable[] =
    "LANGUAGE,English\r\n"
    "SETUP_STR_APP_NAME,%0 Setup\r\n"
    "SETUP_STR_CANCEL_SETUP_VERIFY,Do you really want to cancel?\r\n"
    "SETUP_STR_PLEASE_SELECT_DIRECTORY,Please select a folder.\r\n"
    "SETUP_STR_NOT_ENOUGH_SPACE,Not enough space.\r\n"
    "SETUP_STR_DIRECTX_NOT_FOUND,not found\r\n"
    "SETUP_WIZARD_ALL_USERS_TITLE,Welcome\r\n"
    "SETUP_WIZARD_WELCOME_MESSAGE,Welcome to %0.\r\n"
    "SETUP_WIZARD_ALL_USERS,For all users\r\n"
    "SETUP_WIZARD_LICENSE_TITLE,Licence\r\n"
    "SETUP_WIZARD_LICENSE_AGREE,I agree\r\n"
    "SETUP_WIZARD_LICENSE_DISAGREE,I do not agree\r\n"
    "SETUP_WIZARD_DIR_TITLE,Folder\r\n"
    "SETUP_WIZARD_DIR_MESSAGE,Install into:\r\n"
    "SETUP_WIZARD_DIR_CHANGE,Change...\r\n"
    "SETUP_WIZARD_DIR_SPACE_AVAILABLE,%.7f|%.7f\r\n"
    "SETUP_WIZARD_DRX_TITLE,DirectX\r\n"
    "SETUP_WIZARD_DRX_MESSAGE1,DirectX is needed.\r\n"
    "SETUP_WIZARD_DRX_MESSAGE2,Installed:\r\n"
    "SETUP_WIZARD_DRX_DETECT,detecting\r\n"
    "SETUP_WIZARD_DRX_SETUP,Install DirectX\r\n"
    "SETUP_WIZARD_STP_TITLE,Installing\r\n"
    "SETUP_WIZARD_STP_MESSAGE,Copying files\r\n"
    "SETUP_WIZARD_STP_SOURCE,From:\r\n"
    "SETUP_WIZARD_STP_DESTINATION,To:\r\n"
    "SETUP_WIZARD_STP_COPY_FROM,source\r\n"
    "SETUP_WIZARD_STP_COPY_TO,destination\r\n"
    "SETUP_RESULTOK_TITLE,Done\r\n"
    "SETUP_RESULTOK_MESSAGE,%0 is installed.\r\n"
    "SETUP_RESULTOK_OK,OK\r\n"
    "SETUP_INSERT_CDROM,Please insert\r\n"
    "SETUP_DIALOG_CANCEL,Cancel\r\n";

void WizardTestBase::SetUp() {
  std::random_device random;
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("wizard-test-" + std::to_string(random()));
  std::filesystem::create_directories(folder);
  // Saved before the switch below, because TearDown has to return there.
  previous_ = std::filesystem::current_path().wstring();
  std::filesystem::current_path(folder);
  scratch = folder.wstring() + L"\\";
  // Binary mode keeps each \r\n of the table as it is; text mode would write \r\r\n.
  std::ofstream(folder / "setup.csv", std::ios::binary) << kWizardTable;
  ClearStringtables();
  ASSERT_TRUE(LoadSetupStringsFor("English"));
  SetSetupProductName(L"Quellon");

  setup.sourceFolder = scratch;
  setup.totalInstallSize = 400;
  setup.installFolder = L"C:\\Games\\Quellon\\";
  setup.defaultSubFolderName = L"Game";

  // Runs on the thread that raises the message while the driver may be in Messages() or Answer(),
  // hence the lock. Each message is recorded before an answer is taken from the front of the
  // queue.
  SetSetupMessageHandler([this](const SetupMessage& m) {
    std::lock_guard<std::mutex> lock(messagesMutex_);
    messages_.push_back({m.text, m.flags, m.owner});
    if (answers_.empty()) return DefaultSetupMessageAnswer(m.flags);
    const int answer = answers_.front();
    answers_.pop_front();
    return answer;
  });

  // Starts from a fresh set, so members not assigned below keep their defaults. Nothing reaches
  // the wizard until the test calls Install().
  services = WizardServices();
  services.tempFolder = [](CSetupObject&) { return std::wstring(); };
  services.readDataResource = [](const std::wstring&, std::string&) { return false; };
  services.availableBytes = [](const std::wstring&, uint64_t& bytes) {
    bytes = 3ULL << 30;
    return true;
  };
  services.freeClusterBytes = [](const std::wstring&, uint64_t& bytes) {
    bytes = 3ULL << 30;
    return true;
  };
  services.playSound = [this](const std::wstring& path) { soundsPlayed.push_back(path); };
  services.stopSound = [this] { ++soundsStopped; };
  services.stopCopyJob = [](CSetupObject&) {};
  services.waitCommandRunner = [](CSetupObject&) {};
  UseFakeEngine(3, 100);
}

// The message handler and several services capture this fixture, so they are replaced before it is
// destroyed. The current directory must leave the scratch folder before the removal, since Windows
// does not delete a process's current directory.
void WizardTestBase::TearDown() {
  SetSetupMessageHandler(nullptr);
  SetWizardServices(WizardServices());
  ClearStringtables();
  std::filesystem::current_path(previous_);
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
}

// Returns a copy made under the lock, so the caller can walk it while the wizard adds more.
std::vector<WizardTestBase::Shown> WizardTestBase::Messages() {
  std::lock_guard<std::mutex> lock(messagesMutex_);
  return messages_;
}

// Replaces answers still waiting from an earlier call instead of adding to them.
void WizardTestBase::Answer(std::vector<int> answers) {
  std::lock_guard<std::mutex> lock(messagesMutex_);
  answers_.assign(answers.begin(), answers.end());
}

// With (4, 100), tick 1 goes from step 10 to 11, ticks 2 to 5 bring the count to 400, tick 6 moves
// to step 12 and tick 7 to 100. bytesPerTick must be above zero, because the file number is a
// quotient of it.
void WizardTestBase::UseFakeEngine(int ticksOfCopying, uint64_t bytesPerTick) {
  services.runInstallStep = [this, ticksOfCopying, bytesPerTick]() {
    const int tick = ++ticks;
    if (onTick) onTick(tick);
    switch (setup.installStep) {
      case 10: {
        std::lock_guard<std::recursive_mutex> lock(setup.setupLock);
        setup.copyJob.bytesCopied = 0;
        setup.installStep = 11;
        return true;
      }
      case 11: {
        std::lock_guard<std::recursive_mutex> lock(setup.setupLock);
        const uint64_t copied = setup.copyJob.bytesCopied;
        // While holdCopying is set the count keeps growing, even past the planned total; the first
        // tick after its release then leaves the step.
        if (!holdCopying && copied >= bytesPerTick * static_cast<uint64_t>(ticksOfCopying)) {
          setup.installStep = 12;
          return true;
        }
        // Uses the count before this tick's bytes: at 100 copied the tick names file1.bin and
        // leaves 200.
        const uint64_t file = copied / bytesPerTick;
        setup.copyJob.bytesCopied = copied + bytesPerTick;
        setup.copyJob.sourcePath = L"D:\\disc\\file" + std::to_wstring(file) + L".bin";
        setup.copyJob.destinationPath = L"C:\\Games\\Quellon\\file" + std::to_wstring(file) + L".bin";
        return true;
      }
      // Takes step 12 and any other start value, such as 1, straight to the end. The end is told
      // by step 100, as this engine never returns false.
      default:
        setup.installStep = 100;
        return true;
    }
  };
}

// Tests the condition before the first sleep and once more after the last one. Time spent inside
// the condition is not counted, so slow conditions stretch the limit.
bool WaitUntil(const std::function<bool()>& condition, int ms) {
  for (int waited = 0; waited <= ms; waited += 20) {
    if (condition()) return true;
    Sleep(20);
  }
  return condition();
}

namespace {

struct Search {
  int controlId;
  bool wizard;
  HWND found;
};

// Returning TRUE goes on to the next window, FALSE ends the search with found set.
BOOL CALLBACK FindTopLevel(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<Search*>(data);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process != GetCurrentProcessId() || !IsWindowVisible(window)) return TRUE;
  wchar_t name[32] = {};
  GetClassNameW(window, name, 32);
  // #32770 is the system's dialog class, shared by property sheets and message boxes, so the class
  // alone does not identify the wizard.
  if (std::wstring(name) != L"#32770") return TRUE;
  if (search->wizard) {
    DWORD_PTR page = 0;
    // A dialog that is not a property sheet leaves page at 0. The one-second limit keeps the
    // driver from hanging on a busy GUI thread.
    if (SendMessageTimeoutW(window, PSM_GETCURRENTPAGEHWND, 0, 0, SMTO_BLOCK, 1000, &page) && page) {
      search->found = window;
      return FALSE;
    }
  } else if (GetDlgItem(window, search->controlId)) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

HWND FindWizard() {
  Search search{0, true, nullptr};
  EnumWindows(FindTopLevel, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND FindDialogWith(int controlId) {
  Search search{controlId, false, nullptr};
  EnumWindows(FindTopLevel, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND ActivePage(HWND sheet) {
  DWORD_PTR page = 0;
  if (!SendMessageTimeoutW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0, SMTO_BLOCK, 1000, &page)) return nullptr;
  return reinterpret_cast<HWND>(page);
}

// Gives 0 without a page and -1 for a page with none of these controls, so WaitForPage simply
// polls on in both cases.
int ActivePageTemplate(HWND sheet) {
  HWND page = ActivePage(sheet);
  if (!page) return 0;
  if (GetDlgItem(page, IDC_WELCOME_FRAME)) return IDD_WIZARD_ALL_USERS;
  if (GetDlgItem(page, IDC_INFO_TEXT)) return IDD_WIZARD_INFO;
  if (GetDlgItem(page, IDC_LICENCE_TEXT)) return IDD_WIZARD_LICENCE;
  if (GetDlgItem(page, IDC_DIR_EDIT)) return IDD_WIZARD_DIR;
  if (GetDlgItem(page, IDC_DRX_VERSION)) return IDD_WIZARD_DRX;
  if (GetDlgItem(page, IDC_STP_PROGRESS)) return IDD_WIZARD_SETUP;
  return -1;
}

// A timeout leaves length at 0 and so gives an empty string; longer texts are cut at 1023
// characters.
std::wstring Text(HWND window) {
  wchar_t text[1024] = {};
  DWORD_PTR length = 0;
  SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_BLOCK, 1000, &length);
  return std::wstring(text, length);
}

bool IsEnabled(HWND sheet, int buttonId) { return IsWindowEnabled(GetDlgItem(sheet, buttonId)) != FALSE; }

// Reads the control's own style bit, because IsWindowVisible would also be false when a parent is
// hidden.
bool IsShown(HWND window) { return (GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE) != 0; }

void Press(HWND window, int id) { PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

bool WaitForPage(HWND sheet, int templateId) {
  return WaitUntil([&] { return ActivePageTemplate(sheet) == templateId; });
}

RECT ClientRectOf(HWND dialog, int id) {
  RECT rect = {};
  GetWindowRect(GetDlgItem(dialog, id), &rect);
  // Converts the rectangle from screen to client coordinates as two points, its top left and
  // bottom right corners.
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}
