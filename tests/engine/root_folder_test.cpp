// Roots of drives and shares are never install folders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "install_steps.h"
#include "root_folder.h"

TEST(RootFolder, DriveAndShareRootsInEveryForm)
{
  struct Case
  {
    const wchar_t* folder;
    bool root;
  } cases[] = {
      {L"C:", true},
      {L"C:\\", true},
      {L"c:/", true},
      {L"C:\\\\", true},
      {L"C:\\Games\\..", true},
      {L"C:\\Games\\.\\..\\", true},
      {L"\\\\?\\C:\\", true},
      {L"\\\\server\\share", true},
      {L"\\\\server\\share\\", true},
      {L"//server/share/", true},
      {L"\\\\server", true},
      {L"\\\\?\\UNC\\server\\share\\", true},
      {L"\\\\server\\share\\Games\\..", true},
      {L"C:\\Games", false},
      {L"C:\\Games\\Veskar\\", false},
      {L"C:\\Games\\Veskar\\..", false},
      {L"\\\\server\\share\\Games", false},
      {L"\\\\?\\UNC\\server\\share\\Games", false},
      {L"\\\\?\\C:\\Games", false},
      {L"", false},
      {L"Games", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsDriveOrShareRoot(c.folder), c.root) << c.folder;
}

TEST(RootFolder, TheInstallationRefusesARootBeforeCopyingAnything)
{
  for (const wchar_t* folder : {L"C:\\", L"\\\\server\\share", L"C:\\Games\\Veskar"})
  {
    CSetupObject setup;
    setup.installFolder = folder;
    std::vector<std::wstring> messages;
    setup.services.showMessage = [&](const std::wstring& text, unsigned) {
      messages.push_back(text);
      return 1;
    };
    // The predicate supplies the expectation, so this loop checks only that the step obeys it; the
    // table above pins the predicate itself.
    const bool root = IsDriveOrShareRoot(folder);
    EXPECT_EQ(RunEngineInstallStep(setup, InstallStep::kResetProgress),
              root ? kStepFinal : InstallStep::kCopyFiles) << folder;
    // A fresh object supplies the untouched code, so an accepted folder must leave resultCode as
    // it was constructed.
    EXPECT_EQ(setup.resultCode, root ? kResultError : CSetupObject().resultCode) << folder;
    // No table holds the key here: the English text stands in.
    EXPECT_EQ(messages, root ? std::vector<std::wstring>{kRootFolderEnglish} : std::vector<std::wstring>{}) << folder;
  }
}
