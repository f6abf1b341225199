/*
 * Turns version words, byte counts, string-table formats and final-action lines into what the
 * setup wizard shows. The functions keep no changing state, so they can be called in any order.
 * Input that cannot be used yields a neutral result instead of an error: an empty text, the format
 * unchanged, a choice that is not usable, or id 0. RequiredInstallBytes and RequiredGigabytes
 * apply the same margin and reserve, so a change to one formula must be made in the other too.
 */
#include "wizard_rules.h"

#include <cstdio>
#include <vector>

#include "wizard_ids.h"

namespace {

constexpr double kGigabyte = 1073741824.0;
constexpr double kSpaceMargin = 1.1;
constexpr double kSpaceReserveBytes = 10485760.0;

// Widens char by char without a code page, which suits the digits and dots passed to it here.
std::wstring Widen(const char* text) { return std::wstring(text, text + std::char_traits<char>::length(text)); }

}  // namespace

std::string DropByteOrderMark(const std::string& bytes) {
  // The cast matters: with a signed char, byte 0xEF would be negative and never equal 0xEF.
  const auto at = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if (bytes.size() >= 3 && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) return bytes.substr(3);
  if (bytes.size() >= 2 && ((at(0) == 0xFF && at(1) == 0xFE) || (at(0) == 0xFE && at(1) == 0xFF))) {
    return bytes.substr(2);
  }
  return bytes;
}

std::wstring DirectXVersionText(uint32_t version, uint32_t revision) {
  if (version == 0 && revision == 0) return {};
  const unsigned major = version >> 16;
  char text[64] = {};
  if (major < 4) return L"3";
  if (major == 4) {
    // Major 4 shows the low word of the version and the high word of the revision: version
    // 0x00040009 with revision 0x00000384 gives "9.0".
    std::snprintf(text, sizeof text, "%u.%u", version & 0xFFFFu, revision >> 16);
  } else {
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", version >> 16, version & 0xFFFFu, revision >> 16,
                  revision & 0xFFFFu);
  }
  return Widen(text);
}

int64_t RequiredInstallBytes(int64_t totalInstallSize) {
  // The sum is made in double and the cast drops the fraction of a byte.
  return static_cast<int64_t>(static_cast<double>(totalInstallSize) * kSpaceMargin + kSpaceReserveBytes);
}

float AvailableGigabytes(uint64_t availableBytes) {
  return static_cast<float>(static_cast<double>(availableBytes) / kGigabyte);
}

float RequiredGigabytes(int64_t totalInstallSize) {
  // For an install size of 1 GiB this is 1.1 + 10/1024, about 1.11.
  return static_cast<float>((static_cast<double>(totalInstallSize) * kSpaceMargin + kSpaceReserveBytes) / kGigabyte);
}

std::string FormatTwoFloats(const std::string& format, double first, double second) {
  // Check every conversion before handing the format to the formatter: the table is outside input.
  // A length modifier 'l' or 'L' is taken out of the copy that is formatted: both numbers are
  // doubles, which "%Lf" would read as long doubles.
  std::string safe;
  safe.reserve(format.size());
  int conversions = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    safe += format[i];
    if (format[i] != '%') continue;
    size_t j = i + 1;
    if (j < format.size() && format[j] == '%') {
      safe += '%';
      i = j;
      continue;
    }
    while (j < format.size() && std::string("-+ #0").find(format[j]) != std::string::npos) ++j;
    while (j < format.size() && format[j] >= '0' && format[j] <= '9') ++j;
    if (j < format.size() && format[j] == '.') {
      ++j;
      while (j < format.size() && format[j] >= '0' && format[j] <= '9') ++j;
    }
    // Copies flags, width and precision but not the modifier: "%5.1Lf" becomes "%5.1f". A '*'
    // width is not accepted above, so it fails the conversion test below.
    safe.append(format, i + 1, j - i - 1);
    if (j < format.size() && (format[j] == 'l' || format[j] == 'L')) ++j;
    if (j >= format.size() || std::string("eEfFgGaA").find(format[j]) == std::string::npos) return format;
    if (++conversions > 2) return format;
    safe += format[j];
    i = j;
  }
  // The first pass only measures; the buffer needs one more char for the terminating zero. With
  // fewer than two conversions the surplus arguments are ignored.
  const int length = std::snprintf(nullptr, 0, safe.c_str(), first, second);
  if (length < 0) return format;
  std::vector<char> out(static_cast<size_t>(length) + 1);
  std::snprintf(out.data(), out.size(), safe.c_str(), first, second);
  return std::string(out.data(), static_cast<size_t>(length));
}

FinalActionChoice ReadFinalActionChoice(const std::wstring& line) {
  FinalActionChoice choice;
  // This length test also makes the read of line[2] below valid.
  if (line.size() <= 6) return choice;
  // A '|' before index 6 is skipped: "ab+cd |Play" has its bar at 6, so it is checked and its
  // caption is "Play".
  const size_t bar = line.find(L'|', 6);
  if (bar == std::wstring::npos) return choice;
  choice.usable = true;
  choice.checked = line[2] == L'+';
  choice.caption = line.substr(bar + 1);
  return choice;
}

int FinalActionControlId(size_t index) {
  static const int kIds[] = {IDC_RESULT_ACTION0, IDC_RESULT_ACTION1, IDC_RESULT_ACTION2, IDC_RESULT_ACTION3,
                             IDC_RESULT_ACTION4, IDC_RESULT_ACTION5, IDC_RESULT_ACTION6, IDC_RESULT_ACTION7,
                             IDC_RESULT_ACTION8, IDC_RESULT_ACTION9};
  // An index past the table gives 0, so callers can tell that there is no such check box.
  return index < sizeof kIds / sizeof kIds[0] ? kIds[index] : 0;
}
