#include <filesystem>
#include <fstream>
#include <system_error>

#include "AppFrame.h"
#include "data_module.h"
#include "safe_delete.h"
#include "setup_strings.h"
#include "string_source.h"
#include "strings_platform.h"
#include "text_encoding.h"

namespace {

constexpr char kTableProbe[] = "setup.csv";  // in the current directory, the source folder
constexpr wchar_t kTableResource[] = L"SETUP.CSV";
constexpr char kResourceCopyName[] = "__localizeSetup.csv";

bool CanOpenForReading(const char* name) { return std::ifstream(name, std::ios::binary).is_open(); }

// The table shipped as a resource goes through a temporary file, since the engine reads files.
bool LoadTableFromResource(const std::string& languageName) {
  std::string bytes;
  if (!ReadDataResource(kTableResource, bytes)) return false;
  std::error_code error;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(error) / kResourceCopyName;
  if (error) {
    LogF("Setup strings: no temporary folder for the string table");
    return false;
  }
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.good()) {
      out.close();
      DeleteFileNoFollow(temp);
      LogF("Setup strings: cannot write %s", WideToAnsi(temp.wstring()).c_str());
      return false;
    }
  }
  // The engine opens 8-bit names in the ANSI code page.
  const bool loaded = LoadSetupTable(WideToAnsi(temp.wstring()), languageName);
  DeleteFileNoFollow(temp);
  return loaded;
}

}  // namespace

bool LoadSetupStringsFor(const std::string& languageName) {
  WaitCursor wait;
  SetSetupLanguageName(languageName);
  if (CanOpenForReading(kTableProbe)) {
    // ".\setup.csv": named relative to the current directory, as the installer always has.
    return LoadSetupTable(WideToAnsi((std::filesystem::path(".") / kTableProbe).wstring()), languageName);
  }
  return LoadTableFromResource(languageName);
}

bool LoadSetupStrings() {
  return LoadSetupStringsFor(SetupLanguageNameFor(PrimaryLanguageOf(UserDefaultLangId())));
}
