// A stand-in for what an attacker plants where an installer might load or run it (dsetup.dll,
// version.dll, OpenALwEAX.exe): it does nothing but append its own path and a line feed to the
// file PLANTED_MARKER_LOG names, when loaded (the DLL) or started (the program).
#include <windows.h>

namespace {

void RecordThatItRan(HMODULE self) {
  wchar_t log[MAX_PATH];
  const DWORD logLength = GetEnvironmentVariableW(L"PLANTED_MARKER_LOG", log, MAX_PATH);
  if (logLength == 0 || logLength >= MAX_PATH) return;
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
  char line[MAX_PATH * 3 + 2];
  int size = WideCharToMultiByte(CP_UTF8, 0, path, static_cast<int>(length), line, MAX_PATH * 3, nullptr, nullptr);
  line[size++] = '\n';
  const HANDLE file = CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, line, static_cast<DWORD>(size), &written, nullptr);
  CloseHandle(file);
}

}  // namespace

#ifdef PLANTED_PROGRAM
int wmain() {
  RecordThatItRan(nullptr);
  return 0;
}
#else
extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) RecordThatItRan(self);
  return TRUE;
}

// The version functions, failing: enough for the importers to load.
extern "C" DWORD WINAPI GetFileVersionInfoSizeW(const wchar_t*, DWORD* handle) {
  if (handle) *handle = 0;
  SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
  return 0;
}
extern "C" BOOL WINAPI GetFileVersionInfoW(const wchar_t*, DWORD, DWORD, void*) {
  SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
  return FALSE;
}
extern "C" BOOL WINAPI VerQueryValueW(const void*, const wchar_t*, void**, UINT*) { return FALSE; }
#endif
