#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bitmap_resample.h"
#include "wizard_ids.h"
#include "wizard_rules.h"

TEST(WizardRules, ByteOrderMarksAreDropped) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"\xEF\xBB\xBFLicence", "Licence"},
      {"\xFF\xFE" "ab", "ab"},
      {"\xFE\xFF" "ab", "ab"},
      {"\xEF\xBB", "\xEF\xBB"},  // too short for the UTF-8 mark
      {"plain", "plain"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(DropByteOrderMark(c.in), c.out);
}

TEST(WizardRules, DirectXVersionTexts) {
  const struct {
    uint32_t version, revision;
    const wchar_t* text;
  } cases[] = {
      {0x00040009u, 2308u, L"9.0"},           // 4.9 with a revision whose high half is 0
      {0x00040009u, 0x00050000u, L"9.5"},
      {0x00050001u, 0x00020003u, L"5.1.2.3"},
      {0x00030000u, 0x12345678u, L"3"},
      {0x00000000u, 0x00000001u, L"3"},       // only both zero means "not found"
      {0u, 0u, L""},
  };
  for (const auto& c : cases) EXPECT_EQ(DirectXVersionText(c.version, c.revision), c.text) << c.version;
}

TEST(WizardRules, SpaceFiguresForOneGigabyte) {
  EXPECT_EQ(RequiredInstallBytes(1073741824LL), 1191601766LL);
  EXPECT_FLOAT_EQ(RequiredGigabytes(1073741824LL), 1.1097656f);
  EXPECT_FLOAT_EQ(AvailableGigabytes(3ULL << 30), 3.0f);
}

TEST(WizardRules, SpaceFormatAcceptsOnlyFloatingConversions) {
  EXPECT_EQ(FormatTwoFloats("Free %.1f GB, needed %.2f GB", 3.0, 1.1097656), "Free 3.0 GB, needed 1.11 GB");
  EXPECT_EQ(FormatTwoFloats("100%% of %5.1f", 2.5, 0), "100% of   2.5");
  EXPECT_EQ(FormatTwoFloats("no numbers", 1, 2), "no numbers");
  // Length modifiers a double may carry in printf: formatted as doubles ("%Lf" would read a long double).
  EXPECT_EQ(FormatTwoFloats("Free %.1lf GB, needed %.2Lf GB", 3.0, 1.1097656), "Free 3.0 GB, needed 1.11 GB");
  EXPECT_EQ(FormatTwoFloats("%-6.1Le|%+lg%%", 2.5, 0.5), "2.5e+00|+0.5%");
  // Anything that would read other arguments stays as written.
  for (const char* unsafe : {"%s and %f", "%n%f", "%d", "%f %f %f", "%", "%.f %*f", "%llf", "%hf", "%lLf", "%ld"}) {
    EXPECT_EQ(FormatTwoFloats(unsafe, 1, 2), unsafe);
  }
}

TEST(WizardRules, FinalActionChoices) {
  const struct {
    const wchar_t* line;
    bool usable, checked;
    const wchar_t* caption;
  } cases[] = {
      {L"O:+:D:readme.txt|Read me", true, true, L"Read me"},
      {L"E:-:D:game.exe|Play", true, false, L"Play"},
      {L"W:+:A:|x|Setup", true, true, L"x|Setup"},  // '|' from index 6 on
      {L"O:+:D|x:readme.txt", false, false, L""},    // the only '|' lies before index 6
      {L"O:+:D:", false, false, L""},
      {L"O:+:D:readme.txt", false, false, L""},
  };
  for (const auto& c : cases) {
    const FinalActionChoice choice = ReadFinalActionChoice(c.line);
    EXPECT_EQ(choice.usable, c.usable) << c.line;
    EXPECT_EQ(choice.checked, c.checked) << c.line;
    EXPECT_EQ(choice.caption, c.caption) << c.line;
  }
  EXPECT_EQ(FinalActionControlId(7), IDC_RESULT_ACTION7);
  EXPECT_EQ(FinalActionControlId(8), 1032);
  EXPECT_EQ(FinalActionControlId(9), 1031);
  EXPECT_EQ(FinalActionControlId(10), 0);
}

TEST(BitmapResample, SmoothsInsteadOfCopyingPixels) {
  // A black/white edge doubled in width gets an intermediate grey, which a nearest-pixel copy
  // never produces.
  const std::vector<uint32_t> edge = {0xFF000000u, 0xFFFFFFFFu};
  const std::vector<uint32_t> wide = ResamplePixels(edge, 2, 1, 4, 1);
  ASSERT_EQ(wide.size(), 4u);
  const auto grey = [](uint32_t p) { return p & 0xFFu; };
  EXPECT_EQ(grey(wide[0]), 0u);
  EXPECT_EQ(grey(wide[3]), 255u);
  EXPECT_GT(grey(wide[1]), 0u);
  EXPECT_LT(grey(wide[2]), 255u);
}

TEST(BitmapResample, ShrinkingAveragesTheArea) {
  // A fine checkerboard shrunk to one pixel is mid grey, not one of its pixels.
  std::vector<uint32_t> board(16 * 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) board[static_cast<size_t>(y * 16 + x)] = ((x + y) % 2) ? 0xFFFFFFFFu : 0xFF000000u;
  const std::vector<uint32_t> one = ResamplePixels(board, 16, 16, 1, 1);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_NEAR(static_cast<double>(one[0] & 0xFFu), 127.5, 3.0);
  // A flat colour stays exactly that colour at any size.
  const std::vector<uint32_t> flat(5 * 3, 0xFF336699u);
  for (uint32_t p : ResamplePixels(flat, 5, 3, 13, 7)) EXPECT_EQ(p, 0xFF336699u);
}

TEST(BitmapResample, RejectsBadSizes) {
  const std::vector<uint32_t> pixels(4, 0);
  EXPECT_TRUE(ResamplePixels(pixels, 2, 2, 0, 5).empty());
  EXPECT_TRUE(ResamplePixels(pixels, 3, 3, 5, 5).empty());  // source too small for 3 x 3
}
