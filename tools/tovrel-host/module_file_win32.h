// Loading, unloading and replacing an anti-cheat module file (the ".new" beside it after an update).
#pragma once
#include <windows.h>

#include <string>

namespace tovrel::host {

constexpr char kDefaultServerModule[] = "TovrelServer.dll";

class ModuleFile {
 public:
  ~ModuleFile() { Unload(); }
  bool Load(const std::string& path);
  void Unload();
  // Moves "<path>.new" over the module file (the module must be unloaded).
  bool PutNewVersionInPlace() const;
  template <typename Fn>
  Fn Proc(const char* name) const {
    return handle_ ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(handle_, name))) : nullptr;
  }
  const std::string& Path() const { return path_; }

 private:
  HMODULE handle_ = nullptr;
  std::string path_;
};

inline bool ModuleFile::Load(const std::string& path) {
  char full[MAX_PATH * 4];
  const DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  path_ = (n > 0 && n < sizeof full) ? std::string(full, n) : path;
  handle_ = LoadLibraryA(path_.c_str());
  return handle_ != nullptr;
}

inline void ModuleFile::Unload() {
  if (handle_) FreeLibrary(handle_);
  handle_ = nullptr;
}

inline bool ModuleFile::PutNewVersionInPlace() const {
  return MoveFileExA((path_ + ".new").c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

}  // namespace tovrel::host
