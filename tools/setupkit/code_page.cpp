/*
 * Checks code page numbers and carries names between UTF-8 and a kit's code page, on top of the
 * platform's converters. ReadCodePageOption parses the option and then asks whether the converter
 * knows the number. EntryNameInCodePage converts a path piece by piece and refuses what does not
 * survive the way back, while StoredNameForDisplay falls back to the raw bytes instead of failing.
 */
#include "code_page.h"

bool ParseCodePage(const std::string& text, unsigned& codePage)
{
  // Digits only refuses signs and blanks, and at most five of them keeps std::stoul from throwing.
  // "00932" passes as 932, "70000" is refused by the range check below.
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const unsigned long value = std::stoul(text);
  if (value == 0 || value > 65535)
    return false;
  codePage = static_cast<unsigned>(value);
  return true;
}

int ReadCodePageOption(const std::map<std::string, std::string>& values, const std::string& command,
                       std::ostream& err, unsigned& codePage)
{
  const auto option = values.find("--codepage");
  if (option != values.end() && !ParseCodePage(option->second, codePage))
  {
    err << "setupkit " << command << ": --codepage needs a code page number (1252, 1251, ...)\n";
    return 2;
  }
  // 0 means no code page was chosen, so there is nothing to look up.
  if (codePage != 0 && !IsKnownCodePage(codePage))
  {
    err << "setupkit " << command << ": code page " << codePage << " is not known to this system's converter\n";
    return 1;
  }
  return 0;
}

bool EntryNameInCodePage(const std::string& utf8Name, unsigned codePage, std::string& converted, std::string& error)
{
  std::string result;
  // With "ab\c" the pieces start at 0 and 3, then start becomes 5, past the size of 4, and the
  // loop ends. The <= also lets an empty piece after a trailing backslash through, which keeps
  // that backslash.
  for (size_t start = 0; start <= utf8Name.size();)
  {
    size_t end = utf8Name.find('\\', start);
    if (end == std::string::npos)
      end = utf8Name.size();
    const std::string text = utf8Name.substr(start, end - start);
    std::string component, back;
    if (!Utf8ToCodePage(text, codePage, component) || component.find_first_of("\\/") != std::string::npos ||
        !CodePageToUtf8(component, codePage, back) || back != text)
    {
      error = "'" + utf8Name + "': the name cannot be written in code page " + std::to_string(codePage) +
              "; the kit's code page is set by 'codepage N' in kit.txt or --codepage N";
      return false;
    }
    result += component;
    if (end < utf8Name.size())
      result += '\\';
    start = end + 1;
  }
  // Assigned last, so the caller's string is unchanged on failure and may be utf8Name itself.
  converted = std::move(result);
  return true;
}

std::string StoredNameForDisplay(const std::string& stored, unsigned codePage)
{
  std::string utf8;
  return codePage != 0 && CodePageToUtf8(stored, codePage, utf8) ? utf8 : stored;
}
