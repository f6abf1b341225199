#include "data_module.h"

#include <windows.h>

namespace {

std::wstring g_dataModulePath;
bool g_opened = false;
HMODULE g_module = nullptr;  // null with an empty path: the installer's own executable

// Opens the data module once. A named module is mapped as a resource file only: its code is
// never run, since its resources and appended volumes are all the installer reads from it.
bool OpenDataModule() {
  if (!g_opened) {
    g_opened = true;
    if (!g_dataModulePath.empty()) {
      g_module = LoadLibraryExW(g_dataModulePath.c_str(), nullptr,
                                LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    }
  }
  return g_dataModulePath.empty() || g_module != nullptr;
}

}  // namespace

void SetDataModulePath(const std::wstring& path) {
  if (g_module) FreeLibrary(g_module);
  g_module = nullptr;
  g_opened = false;
  g_dataModulePath = path;
}

const std::wstring& DataModulePath() { return g_dataModulePath; }

bool ReadDataResource(const std::wstring& entryName, std::string& bytes) {
  bytes.clear();
  if (!OpenDataModule()) return false;
  std::wstring name = entryName;
  if (!name.empty()) CharUpperBuffW(name.data(), static_cast<DWORD>(name.size()));
  HRSRC info = FindResourceW(g_module, name.c_str(), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
  if (!info) return false;
  HGLOBAL handle = LoadResource(g_module, info);
  const DWORD size = SizeofResource(g_module, info);
  const void* data = handle ? LockResource(handle) : nullptr;
  if (!data && size != 0) return false;
  bytes.assign(static_cast<const char*>(data), size);
  return true;
}
