// The install page: progress, current files, slideshow, sound and the end of the wizard.
#include <windows.h>
#include <commctrl.h>

#include <filesystem>
#include <fstream>

#include "wizard_driver.h"
#include "wizard_ids.h"

namespace {

class InstallPageTest : public WizardTestBase {
 protected:
  void SetUp() override {
    WizardTestBase::SetUp();
    OnlyTheInstallPage();
  }

  static HBITMAP SolidBitmap(int width, int height) {
    HDC screen = GetDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    ReleaseDC(nullptr, screen);
    return bitmap;
  }

  void AddPicture(bool loaded, double weight, int64_t threshold) {
    auto picture = std::make_unique<CPictureItem>();
    picture->path = scratch + L"missing.bmp";
    picture->bitmap = loaded ? SolidBitmap(40, 30) : nullptr;
    picture->weight = weight;
    picture->threshold = threshold;
    setup.pictureList.push_back(std::move(picture));
  }

  // What the page showed at the start of each tick (after the previous tick's update).
  struct Seen {
    int step;
    uint64_t copied;
    int progress;
    std::wstring source, destination;
    HBITMAP image;
    SIZE imageSize;
  };
  std::vector<Seen> seen;

  void RecordTicks() {
    onTick = [this](int) {
      HWND sheet = FindWizard();
      HWND page = sheet ? ActivePage(sheet) : nullptr;
      if (!page) return;
      Seen s{};
      s.step = setup.installStep;
      {
        std::lock_guard<std::recursive_mutex> lock(setup.setupLock);
        s.copied = setup.copyJob.bytesCopied;
      }
      s.progress = static_cast<int>(SendMessageW(GetDlgItem(page, IDC_STP_PROGRESS), PBM_GETPOS, 0, 0));
      s.source = Text(GetDlgItem(page, IDC_STP_SOURCE));
      s.destination = Text(GetDlgItem(page, IDC_STP_DESTINATION));
      s.image = reinterpret_cast<HBITMAP>(SendMessageW(GetDlgItem(page, IDC_STP_BITMAP), STM_GETIMAGE, IMAGE_BITMAP, 0));
      BITMAP info = {};
      if (s.image && GetObjectW(s.image, sizeof info, &info)) s.imageSize = {info.bmWidth, info.bmHeight};
      seen.push_back(s);
    };
  }
};

TEST_F(InstallPageTest, ProgressFilesAndSlideshowFollowTheCopiedBytes) {
  // Weights 1, 1, 2 over 400 bytes: thresholds 0, 100, 200; the second picture is missing.
  AddPicture(true, 1, 0);
  AddPicture(false, 1, 100);
  AddPicture(true, 2, 200);
  UseFakeEngine(4, 100);
  RecordTicks();
  Install();
  ASSERT_TRUE(RunWizard(setup));
  EXPECT_EQ(setup.installStep, 100);

  // Tick 1 runs step 10 -> 11 and already shows the first picture (threshold 0); every later
  // tick of step 11 adds 100 bytes before the page updates.
  ASSERT_GE(seen.size(), 7u);
  EXPECT_EQ(seen[0].step, 10);
  EXPECT_EQ(seen[0].image, nullptr);
  EXPECT_EQ(seen[1].step, 11);
  EXPECT_EQ(seen[1].image, setup.pictureList[0]->bitmap);  // replaced by its scaled copy
  EXPECT_GT(seen[1].imageSize.cx, 40);                     // scaled to the slideshow frame
  EXPECT_EQ(seen[1].source, L"");
  // 100 bytes: 25 %, the files with one leading space; the missing second picture is skipped.
  EXPECT_EQ(seen[2].progress, 25);
  EXPECT_EQ(seen[2].source, L" D:\\disc\\file0.bin");
  EXPECT_EQ(seen[2].destination, L" C:\\Games\\Quellon\\file0.bin");
  EXPECT_EQ(seen[2].image, setup.pictureList[0]->bitmap);
  // 200 bytes: the third picture follows on the next tick.
  EXPECT_EQ(seen[3].progress, 50);
  EXPECT_EQ(seen[3].source, L" D:\\disc\\file1.bin");
  EXPECT_EQ(seen[3].image, setup.pictureList[2]->bitmap);
  EXPECT_EQ(seen[4].progress, 75);
  EXPECT_EQ(seen[5].progress, 100);
}

// A picture static of common controls 6 with a picture that has alpha: it keeps a copy of every
// bitmap it is given and hands that copy back on the next STM_SETIMAGE.
LRESULT CALLBACK CopyingStatic(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR data) {
  if (message == STM_SETIMAGE && wParam == IMAGE_BITMAP && lParam) {
    auto copy = static_cast<HBITMAP>(
        CopyImage(reinterpret_cast<HANDLE>(lParam), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    reinterpret_cast<std::vector<HBITMAP>*>(data)->push_back(copy);
    lParam = reinterpret_cast<LPARAM>(copy);
  } else if (message == WM_NCDESTROY) {
    RemoveWindowSubclass(window, CopyingStatic, id);
  }
  return DefSubclassProc(window, message, wParam, lParam);
}

TEST_F(InstallPageTest, SlideshowLeavesNoCopyOfTheStaticControlBehind) {
  AddPicture(true, 1, 0);
  AddPicture(true, 1, 100);
  AddPicture(true, 1, 200);
  UseFakeEngine(4, 100);
  std::vector<HBITMAP> copies;
  onTick = [&](int tick) {
    if (tick != 1) return;
    HWND page = ActivePage(FindWizard());
    ASSERT_NE(page, nullptr);
    SetWindowSubclass(GetDlgItem(page, IDC_STP_BITMAP), CopyingStatic, 1, reinterpret_cast<DWORD_PTR>(&copies));
  };
  Install();
  ASSERT_TRUE(RunWizard(setup));
  // Every copy the control handed back (on a change, and when the page went) is deleted; the
  // pictures themselves, which the configuration owns, are not.
  ASSERT_EQ(copies.size(), 3u);
  for (HBITMAP copy : copies) EXPECT_EQ(GetObjectType(copy), 0u);
  for (const auto& picture : setup.pictureList) EXPECT_EQ(GetObjectType(picture->bitmap), DWORD(OBJ_BITMAP));
}

TEST_F(InstallPageTest, SoundComesFromTheTempFolderFirst) {
  const std::wstring temp = scratch + L"temp";
  std::filesystem::create_directories(std::filesystem::path(temp) / "data");
  std::filesystem::create_directories(std::filesystem::path(scratch) / "data");
  std::ofstream(std::filesystem::path(scratch + L"data\\setup.wav")) << "RIFF";
  const struct {
    bool inTemp;
    std::wstring played;
  } cases[] = {{false, scratch + L"data\\setup.wav"}, {true, temp + L"\\data\\setup.wav"}};
  for (const auto& c : cases) {
    if (c.inTemp) std::ofstream(std::filesystem::path(temp + L"\\data\\setup.wav")) << "RIFF";
    services.tempFolder = [temp](CSetupObject&) { return temp; };
    soundsPlayed.clear();
    setup.installStep = 1;
    Install();
    ASSERT_TRUE(RunWizard(setup));
    ASSERT_EQ(soundsPlayed.size(), 1u);
    EXPECT_EQ(soundsPlayed[0], c.played);
  }
}

TEST_F(InstallPageTest, EndOfTheStepMachineStopsTheEngineAndFinishes) {
  int stopped = 0, waited = 0;
  services.stopCopyJob = [&](CSetupObject&) { ++stopped; };
  services.waitCommandRunner = [&](CSetupObject&) { ++waited; };
  // A step machine that reports its end at once (false), without reaching step 100.
  services.runInstallStep = [this] {
    ++ticks;
    return false;
  };
  Install();
  EXPECT_TRUE(RunWizard(setup));
  EXPECT_EQ(ticks, 1);
  EXPECT_EQ(stopped, 1);
  EXPECT_EQ(waited, 1);
}

}  // namespace
