/*
 * Checks the form of an install folder without touching the disk, and maps each kind of problem to
 * a text key and an English text. The prefix is judged first, so a relative path is reported as
 * such even when it also holds forbidden characters.
 */
#include "install_folder_switch.h"

#include <cwctype>

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

}  // namespace

InstallFolderProblem CheckInstallFolderSwitch(const std::wstring& folder) {
  size_t rest = 0;
  // The 0x80 limit keeps drive letters to ASCII, since iswalpha may accept other letters too.
  // "C:\" by itself passes.
  if (folder.size() >= 3 && std::iswalpha(static_cast<wint_t>(folder[0])) && folder[0] < 0x80 && folder[1] == L':' &&
      IsSeparator(folder[2])) {
    rest = 3;  // "C:\..."
  } else if (folder.size() >= 3 && IsSeparator(folder[0]) && IsSeparator(folder[1]) && !IsSeparator(folder[2])) {
    rest = 2;  // "\\server\share\..."
  } else {
    return InstallFolderProblem::Relative;  // "Games", "\Games", "C:Games", "..\x"
  }
  // Starting after the prefix spares the drive's own colon, while a later one, as in "C:\a:b", is
  // refused. "\\?\C:\x" passes the share test but fails here on '?'.
  for (size_t i = rest; i < folder.size(); ++i) {
    const wchar_t c = folder[i];
    if (c < 0x20 || c == L'<' || c == L'>' || c == L':' || c == L'"' || c == L'|' || c == L'?' || c == L'*') {
      return InstallFolderProblem::BadCharacters;
    }
  }
  return InstallFolderProblem::None;
}

const wchar_t* InstallFolderProblemKey(InstallFolderProblem problem) {
  // A new problem needs a case here and in InstallFolderProblemEnglish, or its text is empty.
  switch (problem) {
    case InstallFolderProblem::Relative: return L"SETUP_STR_DIR_NOT_ABSOLUTE";
    case InstallFolderProblem::BadCharacters: return L"SETUP_STR_DIR_BAD_CHARACTERS";
    case InstallFolderProblem::CannotCreate: return L"SETUP_STR_DIR_CANNOT_CREATE";
    case InstallFolderProblem::None: break;
  }
  return L"";
}

const wchar_t* InstallFolderProblemEnglish(InstallFolderProblem problem) {
  switch (problem) {
    case InstallFolderProblem::Relative:
      return L"The install folder \"%1\" is not a whole path. Please give it with its drive, such as C:\\Games\\%0.";
    case InstallFolderProblem::BadCharacters:
      return L"The install folder \"%1\" contains a character that folder names cannot have (< > : \" | ? *).";
    case InstallFolderProblem::CannotCreate:
      return L"The install folder \"%1\" cannot be created.";
    case InstallFolderProblem::None: break;
  }
  return L"";
}
