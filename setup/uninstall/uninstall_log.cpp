/*
 * Turns the raw bytes of a log into a key name and a list of entries. The parser cuts the bytes at
 * line feeds first and decodes each line by itself, which works because 0x0A never occurs inside a
 * multi-byte UTF-8 sequence.
 */
#include "uninstall_log.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

void AppendCodePoint(std::wstring& out, char32_t cp) {
  // With a 16-bit wchar_t a large code point needs a surrogate pair: U+1F600 leaves 0xF600 and
  // becomes D83D DE00.
  if (sizeof(wchar_t) == 2 && cp > 0xFFFF) {
    cp -= 0x10000;
    out += static_cast<wchar_t>(0xD800 + (cp >> 10));
    out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
  } else {
    out += static_cast<wchar_t>(cp);
  }
}

}  // namespace

std::wstring DecodeUtf8(const std::string& bytes) {
  std::wstring out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char lead = static_cast<unsigned char>(bytes[i]);
    size_t length = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
      out += static_cast<wchar_t>(lead);
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      // minimum is the smallest code point that needs this length. C0 AF decodes to 0x2F, which is
      // below 0x80, so it cannot pass for a slash.
      length = 2, cp = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, cp = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, cp = lead & 0x07, minimum = 0x10000;
    } else {
      AppendCodePoint(out, kReplacement);
      ++i;
      continue;
    }
    size_t taken = 1;
    while (taken < length && i + taken < bytes.size() &&
           (static_cast<unsigned char>(bytes[i + taken]) & 0xC0) == 0x80) {
      cp = (cp << 6) | (static_cast<unsigned char>(bytes[i + taken]) & 0x3F);
      ++taken;
    }
    if (taken < length || cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      cp = kReplacement;
    AppendCodePoint(out, cp);
    // Only the bytes consumed are skipped, so the byte that broke a sequence is read again as a
    // lead. taken is at least 1, so the loop always advances.
    i += taken;
  }
  return out;
}

bool ParseUninstallLog(const std::string& bytes, UninstallLog& log) {
  log = UninstallLog();
  size_t pos = bytes.compare(0, 3, kByteOrderMark) == 0 ? 3 : 0;
  bool first = true;
  while (pos < bytes.size()) {
    size_t end = bytes.find('\n', pos);
    if (end == std::string::npos) end = bytes.size();
    size_t stop = end;
    if (stop > pos && bytes[stop - 1] == '\r') --stop;
    std::wstring line = DecodeUtf8(bytes.substr(pos, stop - pos));
    // For a last line without a line feed this lies past the end and stops the loop.
    pos = end + 1;
    // The first line is the key name even when it is empty; otherwise the first entry would be
    // taken for it.
    if (first) {
      log.uninstallKeyName = std::move(line);
      first = false;
    } else if (!line.empty()) {
      log.entries.push_back(std::move(line));
    }
  }
  // Input that holds nothing but a byte-order mark also counts as empty.
  return !first;
}
