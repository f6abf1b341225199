// UTF-8 <-> wchar_t (UTF-32 here) for the portable builds (host tests and fuzz targets).
#include "text_encoding.h"

namespace {

constexpr wchar_t kReplacement = 0xFFFD;

// Length of the sequence that starts with `lead`, or 0 when it cannot start one.
size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  // 0xC0 and 0xC1 are left out because they could only start overlong forms, which is why the
  // overlong check in Utf8ToWide has no case for length 2.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

std::wstring Utf8ToWide(const std::string& text) {
  std::wstring wide;
  wide.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const size_t length = SequenceLength(lead);
    if (length == 1) {
      wide.push_back(static_cast<wchar_t>(lead));
      ++i;
      continue;
    }
    // The length has to be checked here: the loop below reads up to length - 1 bytes after the
    // lead without a bound of its own.
    if (length == 0 || i + length > text.size()) {
      wide.push_back(kReplacement);
      ++i;
      continue;
    }
    // The shift leaves a mask for the payload bits of the lead. For E2 82 AC it is 0x0F, so code
    // starts as 0x02 and grows to 0x82 and then 0x20AC.
    unsigned long code = lead & (0x7F >> length);
    size_t n = 1;
    for (; n < length; ++n) {
      const unsigned char next = static_cast<unsigned char>(text[i + n]);
      if ((next & 0xC0) != 0x80) break;
      code = (code << 6) | (next & 0x3F);
    }
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    // A sequence broken early leaves n at the offending byte, so C3 41 gives U+FFFD and then "A".
    // A complete but forbidden sequence has n == length and is replaced as a whole.
    if (n < length || overlong || surrogate || code > 0x10FFFF) {
      wide.push_back(kReplacement);
      i += n;  // resume at the first byte that did not continue the sequence
      continue;
    }
    wide.push_back(static_cast<wchar_t>(code));
    i += length;
  }
  return wide;
}

std::string WideToUtf8(const std::wstring& text) {
  std::string narrow;
  narrow.reserve(text.size());
  for (wchar_t c : text) {
    unsigned long code = static_cast<unsigned long>(c);
    // Surrogates and values beyond Unicode have no valid UTF-8 form. They are replaced before the
    // length is chosen, so U+FFFD takes the three-byte branch.
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
    if (code < 0x80) {
      narrow.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      narrow.push_back(static_cast<char>(0xC0 | (code >> 6)));
      narrow.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      narrow.push_back(static_cast<char>(0xE0 | (code >> 12)));
      narrow.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      narrow.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      // U+1F600 comes out as F0 9F 98 80.
      narrow.push_back(static_cast<char>(0xF0 | (code >> 18)));
      narrow.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      narrow.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      narrow.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return narrow;
}

std::string WideToAnsi(const std::wstring& text) { return WideToUtf8(text); }
