// Stand-in of the DirectX setup library. Settings:
//   STANDIN_DSETUP_VERSION   "version,revision" reported by DirectXSetupGetVersion (numbers in
//                            decimal or 0x hex); "fail" makes the call fail
//   STANDIN_DSETUP_RESULT    what DirectXSetupA returns (default 0)
//   STANDIN_DSETUP_LOG       record file: "DirectXSetupA|<root path>|0x<flags>|<own path>", then
//                            "|owner <title>" when an owner window was passed
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "standin_record.h"

extern "C" __declspec(dllexport) INT WINAPI DirectXSetupGetVersion(DWORD* version, DWORD* revision) {
  const std::string setting = StandinSetting("STANDIN_DSETUP_VERSION");
  if (setting == "fail") return 0;
  char* rest = nullptr;
  const unsigned long v = setting.empty() ? 0x00040009ul : std::strtoul(setting.c_str(), &rest, 0);
  const unsigned long r = (rest && *rest == ',') ? std::strtoul(rest + 1, nullptr, 0) : 0x00000384ul;
  if (version) *version = v;
  if (revision) *revision = r;
  return 1;
}

extern "C" __declspec(dllexport) INT WINAPI DirectXSetupA(HWND owner, LPSTR rootPath, DWORD flags) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%lx", static_cast<unsigned long>(flags));
  char self[MAX_PATH] = {};
  HMODULE module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<const char*>(&DirectXSetupA), &module);
  GetModuleFileNameA(module, self, MAX_PATH);
  std::string line = std::string("DirectXSetupA|") + (rootPath ? rootPath : "") + "|" + hex + "|" + self;
  if (owner) {
    char title[128] = {};
    GetWindowTextA(owner, title, sizeof title);
    line += std::string("|owner ") + title;
  }
  StandinRecord("STANDIN_DSETUP_LOG", line);
  return static_cast<INT>(StandinNumber("STANDIN_DSETUP_RESULT", 0));
}
