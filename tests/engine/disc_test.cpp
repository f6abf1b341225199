// The disc presence test and the change of disc in step 11.
#include <gtest/gtest.h>

#include "disc.h"

namespace {

DriveView FakeDrives(std::vector<std::pair<std::wstring, std::wstring>> drives, std::vector<std::wstring> files,
                     int* enumerations = nullptr)
{
  // The lambdas capture the lists by value, so the view and copies of it stay usable after the
  // arguments are gone. The counter is captured as a bare pointer, so it has to outlive the view.
  DriveView view;
  view.roots = [drives, enumerations](std::vector<std::wstring>& roots) {
    if (enumerations)
      ++*enumerations;
    for (const auto& d : drives)
      roots.push_back(d.first);
    return true;
  };
  view.label = [drives](const std::wstring& root) {
    for (const auto& d : drives)
      if (d.first == root)
        return d.second;
    return std::wstring();
  };
  // Paths are compared exactly, so a drive counts as holding the check file only when root and
  // file name join to precisely a listed string.
  view.fileExists = [files](const std::wstring& path) {
    return std::find(files.begin(), files.end(), path) != files.end();
  };
  return view;
}

TEST(Disc, PresenceTestTable)
{
  const CCdRom disc(L"VESKAR_1", L"setup.dat", L"");
  // Each drive fails or passes a different test: C: has only the check file, D: only the label, E:
  // both.
  const auto drives = FakeDrives({{L"C:\\", L"SYSTEM"}, {L"D:\\", L"veskar_1"}, {L"E:\\", L"VESKAR_1"}},
                                 {L"C:\\setup.dat", L"E:\\setup.dat"});
  struct Case
  {
    bool testLabel;
    bool found;
    const wchar_t* root;
  } cases[] = {
      {true, true, L"E:\\"},   // D: has the label (any case) but not the check file
      {false, true, L"C:\\"},  // label test off: the first drive holding the check file wins
  };
  for (const Case& c : cases)
  {
    std::wstring root;
    EXPECT_EQ(FindDisc(disc, root, c.testLabel, drives), c.found);
    EXPECT_EQ(root, c.root);
  }
  std::wstring root;
  // C: and E: hold the check file, but with the label test on that is not enough for an unknown
  // label.
  EXPECT_FALSE(FindDisc(CCdRom(L"OTHER", L"setup.dat", L""), root, true, drives));
  DriveView broken = drives;
  broken.roots = [](std::vector<std::wstring>&) { return false; };
  EXPECT_FALSE(FindDisc(disc, root, true, broken));
}

TEST(Disc, RefusedOrMissingRequestEndsTheChange)
{
  CSetupObject setup;
  // Neither the label nor the path is meant to match a real drive, so the outcome rests on the
  // request handler.
  CCdRom disc(L"NO_SUCH_LABEL_ANYWHERE", L"no\\such\\file", L"game\\");
  int asked = 0;
  DiscRequest previous = SetDiscRequest([&](CSetupObject&, const CCdRom&, std::wstring&) {
    ++asked;
    return false;
  });
  EXPECT_FALSE(MakeDiscAvailable(setup, &disc));
  EXPECT_EQ(asked, 1);
  SetDiscRequest([&](CSetupObject&, const CCdRom&, std::wstring& root) {
    root = L"Q:\\";
    return true;
  });
  EXPECT_TRUE(MakeDiscAvailable(setup, &disc));
  EXPECT_EQ(setup.currentDisc, &disc);
  EXPECT_EQ(setup.currentDriveRoot, L"Q:\\");
  EXPECT_TRUE(MakeDiscAvailable(setup, &disc));  // same disc: not tested again
  // The handlers capture locals by reference, so the previous one goes back before the test ends.
  SetDiscRequest(previous);
  EXPECT_TRUE(MakeDiscAvailable(setup, nullptr));
  EXPECT_EQ(setup.currentDisc, nullptr);
}

}  // namespace
