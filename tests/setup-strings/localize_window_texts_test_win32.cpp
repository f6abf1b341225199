// LocalizeWindowTexts over a real window tree (needs a display).
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "localize_window_texts.h"
#include "setup_strings.h"
#include "strings_fixture.h"

namespace {

// Keyed by window handle and global because a window procedure has no access to the fixture.
// Reading a window that was never counted gives 0.
std::map<HWND, int> g_setTextCount;

LRESULT CALLBACK ProbeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SETTEXT) ++g_setTextCount[window];
  // DefWindowProcW does the actual storing of the text; without this call TextOf would not see
  // what was set.
  return DefWindowProcW(window, message, wParam, lParam);
}

const wchar_t kProbeClass[] = L"SetupStringsProbeWindow";

std::wstring TextOf(HWND window) {
  wchar_t text[256] = {};
  GetWindowTextW(window, text, 256);
  // At most 255 characters come back, since the buffer also holds the terminator. The zeroed
  // buffer makes a failed read an empty string.
  return text;
}

class WindowTextsTest : public StringsTest {
 protected:
  void SetUp() override {
    StringsTest::SetUp();
    folder_.Write("setup.csv",
                  "LANGUAGE,English\r\nSETUP_WIZARD_DIR_TITLE,Choose folder\r\nINNER,inner text\r\n"
                  "SETUP_DIALOG_OK,OK\r\n");
    // This program binds a table of its own; the loose one is the one these texts come from.
    ASSERT_TRUE(LoadSetupStringsFor("English", LooseSetupTable::Preferred));
    SetSetupProductName(L"Veskar");
    WNDCLASSW probe = {};
    probe.lpfnWndProc = ProbeProc;
    probe.hInstance = GetModuleHandleW(nullptr);
    probe.lpszClassName = kProbeClass;
    // The class stays registered until the process ends, so a further test in this fixture would
    // find it already there; the result is therefore not checked.
    RegisterClassW(&probe);
    g_setTextCount.clear();
  }
  void TearDown() override {
    // Destroying the top window destroys its children too, so tests need not keep track of those.
    // It is null if creation failed and the test was skipped.
    if (top_) DestroyWindow(top_);
    SetSetupProductName(L"");
    StringsTest::TearDown();
  }
  HWND Child(HWND parent, const wchar_t* text) {
    return CreateWindowExW(0, kProbeClass, text, WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, parent, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
  }
  ScratchFolder folder_;
  HWND top_ = nullptr;
};

TEST_F(WindowTextsTest, WalkLocalizesTreeOnceAndLeavesPlainTexts) {
  top_ = CreateWindowExW(0, kProbeClass, L"$SETUP_WIZARD_DIR_TITLE", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr,
                         nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!top_) GTEST_SKIP() << "no display for windows";
  HWND title = Child(top_, L"%0 setup");
  HWND plain = Child(top_, L"100% plain");
  // This window has no text but has children, so the walk must go below it to reach the nested
  // window and the button.
  HWND group = Child(top_, L"");
  HWND nested = Child(group, L"[$INNER]");
  // Not visible and of a system class, so the walk must not depend on either. Its messages don't
  // pass through ProbeProc, which is why only its text is checked.
  HWND button = CreateWindowExW(0, L"BUTTON", L"$SETUP_DIALOG_OK", WS_CHILD | BS_PUSHBUTTON, 0, 0, 50, 20, group,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_TRUE(title && plain && group && nested && button);
  // Drops whatever was counted during creation, so the numbers below come from LocalizeWindowTexts
  // alone.
  g_setTextCount.clear();

  LocalizeWindowTexts(top_);
  EXPECT_EQ(TextOf(top_), L"Choose folder");
  EXPECT_EQ(TextOf(title), L"Veskar setup");
  EXPECT_EQ(TextOf(plain), L"100% plain");
  EXPECT_EQ(TextOf(nested), L"[inner text]");
  EXPECT_EQ(TextOf(button), L"OK");
  EXPECT_EQ(g_setTextCount[plain], 0);
  EXPECT_EQ(g_setTextCount[group], 0);
  EXPECT_EQ(g_setTextCount[top_], 1);

  LocalizeWindowTexts(top_);  // already localized: nothing is set again
  EXPECT_EQ(g_setTextCount[top_], 1);
  EXPECT_EQ(g_setTextCount[title], 1);
  EXPECT_EQ(g_setTextCount[nested], 1);
  // Passes if the call returns; a null window has no texts to check.
  LocalizeWindowTexts(nullptr);
}

}  // namespace
