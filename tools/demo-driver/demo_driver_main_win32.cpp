// demo-driver.exe HANDSHAKE_FOLDER [SECONDS] [--cancel-disc | --cancel-wizard-at-disc=no|yes]
//
// Drives the installer's windows the way a player would, from outside the process, with window
// messages only: Next on every wizard page, "agree" on the licence page, the DirectX box off,
// OK on the result dialog and on message boxes. The insert-disc dialog is left to close by
// itself when the disc arrives; with --cancel-disc the driver presses its Cancel instead; with
// --cancel-wizard-at-disc it presses the wizard's Cancel while the dialog waits (posted, as a
// tool would: the wizard is disabled behind the dialog, so a click cannot reach it) and answers
// the question with No or Yes. For the insert-disc dialog and every message box the driver
// says which window owns it and whether the wizard behind it is disabled. Before
// each action it asks for a screenshot by writing the picture's name to
// HANDSHAKE_FOLDER\request.txt and waits until the demo script has taken it and deleted the
// file. It stops when HANDSHAKE_FOLDER\stop appears or after SECONDS (default 600). Every step
// is printed on stdout, including the insert-disc dialog's closing.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// Control ids of the installer's dialogs that tell the pages apart.
const int kWelcomePicture = 1038;
const int kInfoText = 1051;
const int kLicenceText = 1049;
const int kLicenceAgree = 1047;
const int kDirEdit = 1011;
const int kDirectXBox = 1004;
const int kInstallProgress = 1008;
const int kInstallPicture = 1014;
const int kResultMessage = 1033;
const int kInsertDiscText = 1035;
const int kMessageBoxText = 0xFFFF;
const int kWizardNext = 0x3024;

std::wstring g_handshake;
int g_shotNumber = 0;

std::string Utf8(const std::wstring& text)
{
  if (text.empty())
    return std::string();
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                       nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], size, nullptr, nullptr);
  return out;
}

// WM_GETTEXT rather than GetWindowText, which does not ask controls of another process.
std::wstring WindowText(HWND window)
{
  wchar_t buffer[1024] = {};
  DWORD_PTR ignored = 0;
  SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG, 2000, &ignored);
  buffer[1023] = L'\0';
  return buffer;
}

void Say(const std::string& line)
{
  std::printf("[driver] %s\n", line.c_str());
  std::fflush(stdout);
}

bool Exists(const std::wstring& path)
{
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Asks the script for a screenshot and waits (at most 20 s) until it has been taken.
void Screenshot(const std::string& what)
{
  char name[96];
  std::snprintf(name, sizeof name, "%02d-%s", ++g_shotNumber, what.c_str());
  const std::wstring request = g_handshake + L"\\request.txt";
  const std::wstring partial = request + L".part";
  HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return;
  DWORD written = 0;
  WriteFile(file, name, static_cast<DWORD>(std::strlen(name)), &written, nullptr);
  CloseHandle(file);
  MoveFileExW(partial.c_str(), request.c_str(), MOVEFILE_REPLACE_EXISTING);
  for (int i = 0; i < 200 && Exists(request); ++i)
    Sleep(100);
  Say(std::string("screenshot ") + name);
}

void PressButton(HWND dialog, int id)
{
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

BOOL CALLBACK CollectDialog(HWND window, LPARAM param)
{
  wchar_t cls[64] = {};
  GetClassNameW(window, cls, 64);
  if (IsWindowVisible(window) && std::wstring(cls) == L"#32770")
    reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
  return TRUE;
}

// The visible top-level dialogs: wizard sheet, result dialog, message boxes.
std::vector<HWND> DialogWindows()
{
  std::vector<HWND> found;
  EnumWindows(CollectDialog, reinterpret_cast<LPARAM>(&found));
  return found;
}

class Driver
{
public:
  bool sawWizard = false;
  bool cancelDisc = false;
  int wizardCancelAnswer = 0;  // IDNO or IDYES: Cancel the wizard while the disc is due
  std::vector<std::string> pages;

  void Step()
  {
    // The insert-disc dialog closes by itself when the disc arrives: tell the script when.
    if (m_discDialog && !IsWindow(m_discDialog))
    {
      m_discDialog = nullptr;
      Say("insert-disc dialog closed");
    }
    for (HWND window : DialogWindows())
    {
      if (GetDlgItem(window, kWizardNext))
        Wizard(window);
      else if (GetDlgItem(window, kResultMessage))
        Once(window, "result", [&] {
          Say("result dialog: " + Utf8(WindowText(GetDlgItem(window, kResultMessage))));
          Screenshot("result");
          PressButton(window, IDOK);
        });
      else if (GetDlgItem(window, kInsertDiscText))
        Once(window, "disc", [&] {
          m_discDialog = window;
          Say("insert-disc dialog: " + Utf8(WindowText(GetDlgItem(window, kInsertDiscText))));
          Say("insert-disc dialog owner: " + Owner(window));
          Screenshot("insert-disc");
          if (cancelDisc)
          {
            Say("insert-disc dialog: Cancel");
            PressButton(window, IDCANCEL);
          }
          else if (wizardCancelAnswer && m_sheet && IsWindow(m_sheet))
          {
            Say("wizard: Cancel while the insert-disc dialog waits");
            PressButton(m_sheet, IDCANCEL);
            m_questionDue = true;
          }
        });
      else if (HWND text = GetDlgItem(window, kMessageBoxText))
        Once(window, "message", [&] {
          Say("message \"" + Utf8(WindowText(window)) + "\": " + Utf8(WindowText(text)));
          Say("message owner: " + Owner(window));
          Screenshot("message");
          if (m_questionDue && GetDlgItem(window, IDNO))
          {
            m_questionDue = false;
            Say(wizardCancelAnswer == IDNO ? "answered No" : "answered Yes");
            PressButton(window, wizardCancelAnswer);
          }
          else
            PressButton(window, GetDlgItem(window, IDOK) ? IDOK : IDYES);
        });
    }
  }

private:
  std::set<std::pair<HWND, std::string>> m_done;
  HWND m_sheet = nullptr;  // the wizard, once seen
  bool m_questionDue = false;
  HWND m_discDialog = nullptr;
  HBITMAP m_lastSlide = nullptr;
  int m_slides = 0;

  // Which window owns `window`: the wizard (and whether it is disabled behind it), or none.
  std::string Owner(HWND window) const
  {
    HWND owner = GetWindow(window, GW_OWNER);
    if (!owner)
      return "none";
    if (owner != m_sheet)
      return "another window";
    return IsWindowEnabled(owner) ? "the wizard, which stays enabled" : "the wizard, disabled behind it";
  }

  template <class Action>
  void Once(HWND window, const std::string& what, Action action)
  {
    if (m_done.insert({window, what}).second)
    {
      Sleep(500);  // let the window finish painting its localized texts
      action();
    }
  }

  // What a click on Next sends, so the sheet's own Next handling runs as for a player.
  void Next(HWND sheet)
  {
    PressButton(sheet, kWizardNext);
  }

  void Wizard(HWND sheet)
  {
    sawWizard = true;
    m_sheet = sheet;
    HWND page = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
    if (!page)
      return;
    if (GetDlgItem(page, kWelcomePicture))
      Page(sheet, page, "welcome", [&] { Screenshot("welcome"); Next(sheet); });
    else if (GetDlgItem(page, kInfoText))
      Page(sheet, page, "information", [&] { Screenshot("information"); Next(sheet); });
    else if (GetDlgItem(page, kLicenceText))
      Page(sheet, page, "licence", [&] {
        Screenshot("licence");
        SendMessageW(GetDlgItem(page, kLicenceAgree), BM_CLICK, 0, 0);
        Sleep(300);
        Screenshot("licence-agreed");
        Next(sheet);
      });
    else if (GetDlgItem(page, kDirEdit))
      Page(sheet, page, "directory", [&] {
        Say("install folder: " + Utf8(WindowText(GetDlgItem(page, kDirEdit))));
        Screenshot("directory");
        Next(sheet);
      });
    else if (GetDlgItem(page, kDirectXBox))
      Page(sheet, page, "directx", [&] {
        // The demo machine keeps its DirectX: the box goes off before Next.
        if (SendMessageW(GetDlgItem(page, kDirectXBox), BM_GETCHECK, 0, 0) == BST_CHECKED)
          SendMessageW(GetDlgItem(page, kDirectXBox), BM_CLICK, 0, 0);
        Screenshot("directx");
        Next(sheet);
      });
    else if (GetDlgItem(page, kInstallProgress))
    {
      Page(sheet, page, "install", [&] { Screenshot("install"); });
      InstallPage(page);
    }
  }

  template <class Action>
  void Page(HWND sheet, HWND page, const std::string& name, Action action)
  {
    if (!m_done.insert({page, name}).second)
      return;
    pages.push_back(name);
    Sleep(500);  // the sheet localizes a page right after showing it
    Say("page " + name + " (title \"" + Utf8(WindowText(sheet)) + "\")");
    action();
  }

  // One screenshot per slideshow picture that the page shows while we look.
  void InstallPage(HWND page)
  {
    HWND picture = GetDlgItem(page, kInstallPicture);
    const HBITMAP slide =
        picture ? reinterpret_cast<HBITMAP>(SendMessageW(picture, STM_GETIMAGE, IMAGE_BITMAP, 0)) : nullptr;
    if (slide && slide != m_lastSlide && m_slides < 8)
    {
      m_lastSlide = slide;
      const LRESULT percent = SendMessageW(GetDlgItem(page, kInstallProgress), PBM_GETPOS, 0, 0);
      Say("slideshow picture " + std::to_string(++m_slides) + " at " + std::to_string(percent) + "%");
      Screenshot("install-slide" + std::to_string(m_slides));
    }
  }
};

}  // namespace

int wmain(int argc, wchar_t** argv)
{
  std::vector<std::wstring> positional;
  bool cancelDisc = false;
  int wizardCancelAnswer = 0;
  bool usage = false;
  for (int i = 1; i < argc; ++i)
  {
    const std::wstring argument = argv[i];
    if (argument == L"--cancel-disc")
      cancelDisc = true;
    else if (argument == L"--cancel-wizard-at-disc=no")
      wizardCancelAnswer = IDNO;
    else if (argument == L"--cancel-wizard-at-disc=yes")
      wizardCancelAnswer = IDYES;
    else if (argument.compare(0, 2, L"--") == 0)
      usage = true;
    else
      positional.push_back(argument);
  }
  if (usage || positional.empty() || positional.size() > 2 || (cancelDisc && wizardCancelAnswer))
  {
    std::fprintf(stderr,
                 "usage: demo-driver HANDSHAKE_FOLDER [SECONDS] [--cancel-disc | --cancel-wizard-at-disc=no|yes]\n");
    return 2;
  }
  g_handshake = positional[0];
  const int seconds = positional.size() > 1 ? _wtoi(positional[1].c_str()) : 600;
  const std::wstring stop = g_handshake + L"\\stop";
  Driver driver;
  driver.cancelDisc = cancelDisc;
  driver.wizardCancelAnswer = wizardCancelAnswer;
  const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(seconds) * 1000;
  while (!Exists(stop) && GetTickCount64() < end)
  {
    driver.Step();
    Sleep(100);
  }
  std::string list;
  for (const std::string& page : driver.pages)
    list += (list.empty() ? "" : ", ") + page;
  Say(driver.sawWizard ? "wizard pages seen: " + list : "no wizard window was seen");
  return 0;
}
