// What both host modes do with their anti-cheat module: load it and call its Init, pass console
// lines to ModuleCommand, call ModuleRun once a frame, and restart it from "<file>.new" when it
// asks to. `Entries` holds the entry points Init hands back (at least exit, run and command);
// `InitFn` is the mode's Init, which the mode calls through `callInit` with its own arguments.
#pragma once
#include <cstdio>
#include <functional>
#include <string>
#include <utility>

#include "console_input.h"
#include "module_file.h"
#include "tovrel_modules.h"

namespace tovrel::host {

// The module's print callback: "[module] <text>" on stdout.
void TOVREL_CALL PrintFromModule(const char* text);

// "[host] <what>"; the exit code of a host that could not start.
int HostFailure(const char* what);

template <typename Entries, typename InitFn>
class HostedModule {
 public:
  using CallInit = std::function<bool(InitFn init, Entries* entries)>;
  explicit HostedModule(CallInit callInit) : callInit_(std::move(callInit)) {}

  // Loads the module file, prints its version and calls its Init through `callInit`. False when the
  // file, its exports or Init fail.
  bool Load(const std::string& path) {
    if (!file_.Load(path)) return false;
    auto getVer = file_.Proc<TovrelGetVerFn>(TOVREL_EXPORT_GETVER);
    auto init = file_.Proc<InitFn>(TOVREL_EXPORT_INIT);
    if (!getVer || !init) return false;
    std::printf("[host] loaded %s (version %u)\n", file_.Path().c_str(), getVer());
    std::fflush(stdout);
    entries_ = Entries{};
    if (!callInit_(init, &entries_)) {
      std::printf("[host] Init failed\n");
      entries_ = Entries{};
      return false;
    }
    return true;
  }

  void Unload() {
    if (entries_.exit) entries_.exit();
    entries_ = Entries{};
    file_.Unload();
  }

  // The module stored a verified new version of itself: exit, replace, load again. False when it
  // did not come back (the game plays on without it).
  bool Restart() {
    std::printf("[host] restarting the module\n");
    const std::string path = file_.Path();
    Unload();
    if (!file_.PutNewVersionInPlace()) std::printf("[host] cannot put %s.new in place\n", path.c_str());
    if (Load(path)) return true;
    std::printf("[host] the module did not come back; playing on without it\n");
    return false;
  }

  // Console lines go to ModuleCommand; true when "quit" came.
  bool PassConsoleLines(ConsoleInput& console) {
    std::string line;
    bool quit = false;
    while (console.Next(&line)) {
      if (line == "quit") quit = true;
      else if (entries_.command) entries_.command(line.c_str());
    }
    return quit;
  }

  // One ModuleRun; false when the module asks to be restarted.
  bool Run() { return !entries_.run || entries_.run(); }

  const Entries& entries() const { return entries_; }

 private:
  CallInit callInit_;
  ModuleFile file_;
  Entries entries_;
};

}  // namespace tovrel::host
