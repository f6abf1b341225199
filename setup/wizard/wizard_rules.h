// The wizard's rules that need no window: texts from data items, the DirectX version text, the
// space figures of the directory page, final-action captions and the slideshow's next picture.
#pragma once

#include <cstdint>
#include <string>

// Drops a byte-order mark at the start (FF FE or FE FF: two bytes; EF BB BF: three bytes).
std::string DropByteOrderMark(const std::string& bytes);

// The DirectX page's version text for version V and revision R; empty for 0/0 (the caller shows
// the localized not-found text then).
std::wstring DirectXVersionText(uint32_t version, uint32_t revision);

// Bytes an installation of `totalInstallSize` needs on its drive: 110 % plus 10 MiB.
int64_t RequiredInstallBytes(int64_t totalInstallSize);
// The figures of the space line in GiB, rounded to single precision.
float AvailableGigabytes(uint64_t availableBytes);
float RequiredGigabytes(int64_t totalInstallSize);

// Fills a printf-style format taken from the string table with two floating-point numbers.
// Only floating conversions (with flags, width and precision) and "%%" are honoured; a format
// with any other conversion, or more than two, is returned as it stands.
std::string FormatTwoFloats(const std::string& format, double first, double second);

// The result dialog's reading of a final-action line S: a usable line has more than 6
// characters and a '|' at or after index 6.
struct FinalActionChoice {
  bool usable = false;
  bool checked = false;    // S[2] == '+'
  std::wstring caption;    // everything after that '|'
};
FinalActionChoice ReadFinalActionChoice(const std::wstring& line);

// The result dialog's check-box id of final action `index` (0..9); 8 and 9 sit on 1032 and 1031.
int FinalActionControlId(size_t index);
