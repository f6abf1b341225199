// Loading, unloading and replacing an anti-cheat module file (the ".new" beside it after an update).
#pragma once
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

namespace tovrel::host {

constexpr char kDefaultServerModule[] = "libTovrelServer.so";

class ModuleFile {
 public:
  ~ModuleFile() { Unload(); }
  bool Load(const std::string& path);
  void Unload();
  // Moves "<path>.new" over the module file by rename (the module must be unloaded; a process
  // that still maps the old file keeps it until it lets go).
  bool PutNewVersionInPlace() const;
  template <typename Fn>
  Fn Proc(const char* name) const {
    return handle_ ? reinterpret_cast<Fn>(dlsym(handle_, name)) : nullptr;
  }
  const std::string& Path() const { return path_; }

 private:
  void* handle_ = nullptr;
  std::string path_;
};

// dlopen is given the full path, so the module is never looked up in the library search path (a
// missing file is not replaced by one of that name elsewhere), and the same file loads again after
// a restart.
inline bool ModuleFile::Load(const std::string& path) {
  char* full = realpath(path.c_str(), nullptr);
  if (full == nullptr) {
    printf("[host] no module file %s\n", path.c_str());
    return false;
  }
  path_ = full;
  free(full);
  handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) printf("[host] %s\n", dlerror());
  return handle_ != nullptr;
}

inline void ModuleFile::Unload() {
  if (handle_) dlclose(handle_);
  handle_ = nullptr;
}

inline bool ModuleFile::PutNewVersionInPlace() const {
  return rename((path_ + ".new").c_str(), path_.c_str()) == 0;
}

}  // namespace tovrel::host
