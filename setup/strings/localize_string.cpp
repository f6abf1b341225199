/*
 * Turns a table key into display text: the 8-bit cell is looked up, its escapes are resolved and
 * the result is converted from UTF-8. Resolving before converting works because no byte of a
 * multi-byte UTF-8 character equals a backslash.
 */
#include "setup_strings.h"
#include "Stringtable.h"
#include "string_source.h"
#include "text_encoding.h"

std::string ResolveSetupEscapes(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c != '\\' || i + 1 == value.size()) {
      out.push_back(c);
      continue;
    }
    switch (value[i + 1]) {
      case '"': out.push_back('"'); break;
      case '\'': out.push_back('\''); break;
      case '\\': out.push_back('\\'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      default:  // unknown escape: both characters stay
        out.push_back('\\');
        out.push_back(value[i + 1]);
        break;
    }
    // Steps over the escaped character, so two backslashes followed by n give one backslash and an
    // n, not a line break.
    ++i;
  }
  return out;
}

std::wstring LocalizeSetupString(const std::wstring& key) {
  const std::string value = LookupSetupTableString(WideToAnsi(key));
  if (value.empty()) return key + L" ... not localized!";
  return Utf8ToWide(ResolveSetupEscapes(value));
}

std::wstring LocalizeSetupStringOr(const std::wstring& key, const std::wstring& fallback) {
  const std::string value = LookupSetupTableString(WideToAnsi(key));
  // An unknown key comes back as the missing-string text, not as an empty value.
  if (value.empty() || value == kMissingStringText) return fallback;
  return Utf8ToWide(ResolveSetupEscapes(value));
}
