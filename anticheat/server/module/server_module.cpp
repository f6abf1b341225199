// The server module's exports Init and GetVer and the five entry points, the same on every platform;
// the socket library and the receive interceptions are the platform's (server_module_platform.h).
#include <cstdlib>
#include <memory>
#include <new>

#include "frame/format_text.h"
#include "frame/platform.h"
#include "module/module_lock_frame.h"
#include "server/core/server_core.h"
#include "server/module/master_link.h"
#include "server/module/module_server_seam.h"
#include "server/module/server_module_platform.h"
#include "tovrel/master/master_settings.h"
#include "tovrel_modules.h"

namespace tovrel::server {
namespace {

// The objects are declared in the order StartUp builds them, since later ones take references to
// earlier ones: the link uses the seam and the I/O, the core uses the seam and the link. Teardown
// must run the other way.
struct ModuleState {
  RecursiveLock lock;
  TovrelPrintMessageFn print = nullptr;
  TovrelKickPlayerFn kick = nullptr;
  bool socketsStarted = false;
  std::unique_ptr<ModuleServerSeam> seam;
  std::unique_ptr<master::MasterIo> masterIo;
  std::unique_ptr<MasterLink> master;
  std::unique_ptr<ServerCore> core;
};

ModuleState g;

void MasterPrint(void*, const char* text) {
  if (g.print) g.print(text);
}

// The intercepted receives pick out the module's frames.
void FilterReceived(SocketHandle s, const uint8_t* data, size_t length, uint8_t* source, size_t sourceLength) {
  // The core is null until StartUp's last steps and again after ModuleExit, so a receive at such a
  // time passes unfiltered.
  if (g.core) g.core->ReceiveFilter(s, data, length, source, sourceLength);
}

// Init steps 3 to 5 and the module's objects. False: Init undoes everything and fails.
bool StartUp(TovrelPrintMessageFn print, TovrelKickPlayerFn kick) {
  if (!StartSocketLibrary()) return false;
  // Recorded at once, so that a failure in any later step still makes ModuleExit stop the library.
  g.socketsStarted = true;

  // The replacements wait for the lock Init holds, so they never see the objects half made.
  if (!InterceptGameReceives(g.lock, &FilterReceived)) return false;

  // Only now the settings file is read, so a failed Init prints nothing.
  g.seam.reset(new (std::nothrow) ModuleServerSeam(OwnModuleHandle(), print, kick));
  g.masterIo = master::CreateSystemMasterIo(OwnModuleHandle());
  if (!g.seam || !g.masterIo) return false;
  const master::MasterEndpoint endpoint = master::LoadMasterEndpoint(*g.masterIo, &MasterPrint, nullptr);
  g.master.reset(new (std::nothrow) MasterLink(*g.masterIo, endpoint, &MasterPrint, nullptr, *g.seam));
  if (!g.master) return false;
  g.core.reset(new (std::nothrow) ServerCore(*g.seam, *g.master));
  if (!g.core) return false;
  // The core needs the link in its constructor, so the link can learn of the core only afterwards.
  // Without this call detections would never be reported and version changes would be lost.
  g.master->Attach(g.core.get());
  return true;
}

bool TOVREL_CALL ModuleExit() {
  // The order matters: the interceptions go first, so no receive is led to a core being destroyed,
  // and the master link closes its sockets while the socket library is still running. The objects
  // then go in reverse order of building. Each step copes with a partly built state, because a
  // failed Init comes through here too.
  ExitUnderModuleLock(g.lock, [] {
    RemoveGameReceiveInterceptions();
    if (g.master) g.master->Shutdown();
    if (g.socketsStarted) StopSocketLibrary();
    g.socketsStarted = false;
    g.core.reset();
    g.master.reset();
    g.masterIo.reset();
    g.seam.reset();
  });
  return true;
}

bool TOVREL_CALL ModuleRun() {
  // Without a lock there is nothing to run, and the answer must be true because false asks the
  // host to restart for an update.
  if (!g.lock.Created()) return true;
  LockGuard hold(g.lock);
  // Read after the lock is held, so time spent waiting for it doesn't make the tick stale.
  const uint32_t now = TickCountMs();
  return g.core ? g.core->Run(now) : true;
}

void TOVREL_CALL ModuleCommand(const char* command) {
  if (!g.lock.Created()) return;
  LockGuard hold(g.lock);
  if (g.core) g.core->Command(command);
}

void TOVREL_CALL PlayerJoined(uint32_t playerId, uint32_t addressNet, uint16_t portNet, const char* name,
                              const void* identity, int32_t identityLength) {
  if (!g.lock.Created()) return;
  LockGuard hold(g.lock);
  if (g.core) g.core->PlayerJoined(playerId, addressNet, portNet, name, identity, identityLength);
}

void TOVREL_CALL PlayerLeft(uint32_t playerId) {
  if (!g.lock.Created()) return;
  LockGuard hold(g.lock);
  if (g.core) g.core->PlayerLeft(playerId);
}

}  // namespace
}  // namespace tovrel::server

using namespace tovrel::server;

extern "C" TOVREL_MODULE_EXPORT uint32_t TOVREL_CALL GetVer() { return kModuleVersion; }

extern "C" TOVREL_MODULE_EXPORT bool TOVREL_CALL Init(const char* variant, TovrelPrintMessageFn print,
                                                      TovrelKickPlayerFn kick, void* /*reserved*/,
                                                      TovrelModuleExitFn* moduleExit, TovrelModuleRunFn* moduleRun,
                                                      TovrelModuleCommandFn* moduleCommand,
                                                      TovrelPlayerJoinedFn* playerJoined, TovrelPlayerLeftFn* playerLeft) {
  return tovrel::InitUnderModuleLock(
      g.lock,
      [&] {
        // Both callbacks are stored before StartUp because loading the master endpoint may already
        // print through MasterPrint, which reads g.print.
        g.print = print;
        g.kick = kick;
        return StartUp(print, kick);
      },
      [] {
        // The callbacks are cleared only after the teardown, so MasterPrint still has its target
        // while the link shuts down.
        ModuleExit();
        g.print = nullptr;
        g.kick = nullptr;
      },
      [&] {
        // Seeds the generator behind the seam's Random, before the core is reset and the host
        // receives any entry point.
        std::srand(static_cast<unsigned>(tovrel::TickCountMs()));
        g.core->Reset(variant);
        // The host may pass null for an entry point it doesn't want; that one is skipped.
        if (moduleExit) *moduleExit = &ModuleExit;
        if (moduleRun) *moduleRun = &ModuleRun;
        if (moduleCommand) *moduleCommand = &ModuleCommand;
        if (playerJoined) *playerJoined = &PlayerJoined;
        if (playerLeft) *playerLeft = &PlayerLeft;
        // Version 69 prints as v1.069: 69 / 1000 + 1 gives 1, and the remainder 69 is padded to
        // three digits. Version 1000 would print as v2.000.
        g.core->Print("Initialized (v%u.%03u)", kModuleVersion / 1000 + 1, kModuleVersion % 1000);
        if (tovrel::master::kDevelopmentUpdateKey) g.core->Print("%s", tovrel::master::kDevelopmentKeyWarning);
      });
}
