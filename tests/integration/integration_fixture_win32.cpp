/*
 * Gives the Windows integration tests scratch folders, probes for files and registry values, and
 * ready-made log groups. Folder and key names come from one generator, so tests sharing a machine
 * do not meet; a scratch folder is built on such a name and taken away again with RemoveTree. The
 * probes answer a missing file, key or value with a plain result, such as false, no lines or -1,
 * which a test can compare directly. Several of the preparing helpers report no failure, so a
 * setup that went wrong shows up in a later check.
 */
#include "integration_fixture_win32.h"

#include <shlwapi.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

std::wstring UniqueName(const std::wstring& prefix) {
  // Process ids repeat between runs under wine: the start time of this process joins them.
  static const unsigned long long started = GetTickCount64() % 1000000;
  // Increased before use, so the first name ends in 1: process 1234 with start value 56789 turns
  // "Integ" into "Integ1234_56789_1".
  static std::atomic<int> counter{0};
  return prefix + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(started) + L"_" +
         std::to_wstring(++counter);
}

std::wstring MakeScratchFolder(const std::wstring& prefix) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  // GetTempPathW ends its path with a backslash, so none is added.
  const std::wstring folder = std::wstring(temp) + UniqueName(prefix);
  // create_directories accepts a folder that already exists, contents and all; removing it first
  // is what makes the result empty.
  RemoveTree(folder);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return folder;
}

// Works from the bottom up, because RemoveDirectoryW takes only empty folders. For a folder that
// does not exist the search fails and the call ends quietly.
void RemoveTree(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = folder + L"\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(path);
      } else {
        // DeleteFileW refuses read-only files, so the attribute goes first.
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(search, &found));
    // The search has to be closed before the folder is removed, as its open handle can hold the
    // folder back.
    FindClose(search);
  }
  RemoveDirectoryW(folder.c_str());
}

std::wstring StandinFolder() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  // Goes up two levels from the program: C:\out\win\tests\t.exe gives C:\out\win\standins.
  return std::filesystem::path(self).parent_path().parent_path().wstring() + L"\\standins";
}

bool CopyInto(const std::wstring& file, const std::wstring& folder, const std::wstring& name) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // Without a name the file keeps its own. An existing target is overwritten.
  const std::wstring target = folder + L"\\" + (name.empty() ? std::filesystem::path(file).filename().wstring() : name);
  return CopyFileW(file.c_str(), target.c_str(), FALSE) != FALSE;
}

bool FileExists(const std::wstring& path) {
  const DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool FolderExists(const std::wstring& path) {
  const DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<std::string> ReadLines(const std::wstring& path) {
  // Binary mode keeps CR LF as written; text mode would turn it into LF and the search below would
  // find no line end.
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  std::vector<std::string> lines;
  std::string text = all.str(), line;
  // A final CR LF adds no empty line: "a" CR LF "b" and the same text with CR LF at its end both
  // give two lines.
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find("\r\n", at);
    lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end == std::string::npos ? text.size() : end + 2;
  }
  return lines;
}

std::string Narrow(const std::wstring& text) {
  std::string out;
  // Characters from 128 up become '?', so the result suits comparison of ASCII names and paths
  // only.
  for (wchar_t c : text) out += c < 128 ? static_cast<char>(c) : '?';
  return out;
}

bool KeyExists(HKEY root, const std::wstring& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

std::wstring StringValue(HKEY root, const std::wstring& path, const std::wstring& name) {
  // A value that does not fit these 2048 characters, or is not a string, also comes back as
  // "<missing>".
  wchar_t data[2048];
  DWORD size = sizeof data;
  if (RegGetValueW(root, path.c_str(), name.empty() ? nullptr : name.c_str(), RRF_RT_REG_SZ, nullptr, data, &size) !=
      ERROR_SUCCESS)
    return L"<missing>";
  return data;
}

long DwordValue(HKEY root, const std::wstring& path, const std::wstring& name) {
  DWORD data = 0, size = sizeof data;
  if (RegGetValueW(root, path.c_str(), name.c_str(), RRF_RT_REG_DWORD, nullptr, &data, &size) != ERROR_SUCCESS)
    return -1;
  // A stored 0xFFFFFFFF also gives -1, as long has 32 bits on Windows.
  return static_cast<long>(data);
}

void SetStringValue(HKEY root, const std::wstring& path, const std::wstring& name, const std::wstring& value) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS) return;
  // The size is in bytes and includes the terminating null: "keep" takes 10.
  RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

void DeleteTree(HKEY root, const std::wstring& path) { SHDeleteKeyW(root, path.c_str()); }

void AddLogGroup(CSetupObject& setup, const std::wstring& name, const std::wstring& uninstallKey,
                 const StringList& groupList, bool product) {
  auto group = std::make_unique<CSetupLogFileItem>();
  group->name = name;
  group->groupList = groupList;
  group->uninstallKeyName = uninstallKey;
  group->uninstallerCommand = L"Uninstall.exe";
  group->inInstallFolder = true;
  group->displayName = L"Veskar " + uninstallKey;
  setup.logGroups.push_back(std::move(group));
  if (product) setup.productLogGroups.push_back(name);
}

// The group still belongs to setup, so the pointer must not outlive it. Null when no group has the
// name.
const CSetupLogFileItem* FindGroup(const CSetupObject& setup, const std::wstring& name) {
  for (const auto& group : setup.logGroups) {
    if (group->name == name) return group.get();
  }
  return nullptr;
}

void SetVariable(const char* name, const std::string* value) {
  SetEnvironmentVariableA(name, value ? value->c_str() : nullptr);
}
