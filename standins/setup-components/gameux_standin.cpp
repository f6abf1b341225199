// Stand-in of the Game Explorer helper library. It hands out one fixed instance GUID. Settings:
//   STANDIN_GAMEUX_ADD_RESULT  HRESULT of AddToGameExplorerA (default S_OK; 0x80004005 fails)
//   STANDIN_GAMEUX_LOG         record file, one line per call:
//     AddToGameExplorerA|<definition>|<install folder>|<scope>|<GUID on entry>
//     CreateTaskA|<scope>|<GUID>|<kind>|<index>|<name>|<path>|<arguments>
//     RemoveFromGameExplorer|<GUID>
//     RemoveTasks|<GUID>
#include <windows.h>

#include <cstdio>
#include <string>

#include "standin_record.h"

namespace {

// {6B3C2E6A-1F2D-4C5B-9A8E-0123456789AB}
constexpr GUID kFixedInstance = {0x6b3c2e6a, 0x1f2d, 0x4c5b, {0x9a, 0x8e, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab}};

// The text takes 38 characters (32 hex digits, 4 hyphens, 2 braces) and a terminating zero, so 40
// is enough.
std::string Text(const GUID* g) {
  if (!g) return "null";
  char text[40];
  std::snprintf(text, sizeof text, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned long>(g->Data1), g->Data2, g->Data3, g->Data4[0], g->Data4[1], g->Data4[2],
                g->Data4[3], g->Data4[4], g->Data4[5], g->Data4[6], g->Data4[7]);
  return text;
}

// Keeps a null argument visible in the record; building a std::string from a null pointer would be
// undefined.
std::string Or(const char* s) { return s ? s : "null"; }

}  // namespace

#ifndef STANDIN_WITHOUT_ADD
// Defining STANDIN_WITHOUT_ADD builds the library without this export. The call is recorded before
// anything is written to `instance`, so the line shows the GUID that the caller passed in, and
// failing calls are recorded too.
extern "C" __declspec(dllexport) HRESULT WINAPI AddToGameExplorerA(const char* definition, const char* installFolder,
                                                                   int scope, GUID* instance) {
  StandinRecord("STANDIN_GAMEUX_LOG", "AddToGameExplorerA|" + Or(definition) + "|" + Or(installFolder) + "|" +
                                          std::to_string(scope) + "|" + Text(instance));
  // A setting of 0x80004005 ends up as a negative HRESULT, which SUCCEEDED rejects.
  const HRESULT hr = static_cast<HRESULT>(StandinNumber("STANDIN_GAMEUX_ADD_RESULT", 0));
  // On failure the caller's GUID stays as it was.
  if (SUCCEEDED(hr) && instance) *instance = kFixedInstance;
  return hr;
}
#endif

#ifndef STANDIN_WITHOUT_TASK
// Creates nothing: the call is recorded and succeeds whatever its arguments. Defining
// STANDIN_WITHOUT_TASK removes the export.
extern "C" __declspec(dllexport) HRESULT WINAPI CreateTaskA(int scope, GUID* instance, int kind, int index,
                                                            const char* name, const char* path,
                                                            const char* arguments) {
  StandinRecord("STANDIN_GAMEUX_LOG", "CreateTaskA|" + std::to_string(scope) + "|" + Text(instance) + "|" +
                                          std::to_string(kind) + "|" + std::to_string(index) + "|" + Or(name) + "|" +
                                          Or(path) + "|" + Or(arguments));
  return S_OK;
}
#endif

// Succeeds even for a GUID that AddToGameExplorerA never handed out.
extern "C" __declspec(dllexport) HRESULT WINAPI RemoveFromGameExplorer(GUID* instance) {
  StandinRecord("STANDIN_GAMEUX_LOG", "RemoveFromGameExplorer|" + Text(instance));
  return S_OK;
}

// Keeps no list of tasks, so it succeeds with or without an earlier CreateTaskA.
extern "C" __declspec(dllexport) HRESULT WINAPI RemoveTasks(GUID* instance) {
  StandinRecord("STANDIN_GAMEUX_LOG", "RemoveTasks|" + Text(instance));
  return S_OK;
}
