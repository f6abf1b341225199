// TovrelClient.dll: the exports Init and GetVer, the four entry points, and the guarded region
// around ModuleRun. The module lock and the interceptions of recvfrom are the shared module glue.
#include <winsock2.h>
#include <windows.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "client/core/client_core.h"
#include "client/core/client_master_link.h"
#include "client/module/fault_guard.h"
#include "client/module/game_checks_win32.h"
#include "client/module/winsock_seam_win32.h"
#include "frame/platform.h"
#include "module/module_lock_frame.h"
#include "module/recvfrom_interceptions_win32.h"
#include "tovrel/master/master_settings.h"
#include "tovrel_modules.h"

namespace tovrel::client {
namespace {

// One instance holds everything the entry points share. The objects lean on each other: core is
// built on seam, checks and master, and master on masterIo. They are therefore created in that
// order and released in the reverse one.
struct ModuleState {
  HMODULE handle = nullptr;
  RecursiveLock lock;
  TovrelPrintMessageFn print = nullptr;
  bool winsockStarted = false;
  bool guardInstalled = false;
  std::unique_ptr<WinsockClientSeam> seam;
  std::unique_ptr<WindowsGameChecks> checks;
  std::unique_ptr<master::MasterIo> masterIo;
  std::unique_ptr<ClientMasterLink> master;
  std::unique_ptr<ClientCore> core;
  // What Init had to say about "tovrel.cfg": printed only once Init has succeeded.
  std::vector<std::string> heldLines;
};

ModuleState g;

void MasterPrint(void*, const char* text) {
  if (g.print) g.print(text);
}

void HoldLine(void*, const char* text) { g.heldLines.emplace_back(text); }

// The intercepted receives pick out the module's frames.
void FilterReceived(SOCKET s, const uint8_t* data, size_t length, uint8_t* source, size_t sourceLength) {
  // core is null before StartUp has built it and after ModuleExit has released it; a datagram seen
  // then is not looked at.
  if (g.core) g.core->ReceiveFilter(static_cast<SocketHandle>(s), data, length, source, sourceLength);
}

// Init steps 2 to 4 and the module's objects. False: Init undoes everything and fails.
bool StartUp(TovrelPrintMessageFn print) {
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return false;
  // Each successful WSAStartup needs one WSACleanup; the flag tells ModuleExit whether it owes
  // that call.
  g.winsockStarted = true;

  g.seam.reset(new (std::nothrow) WinsockClientSeam(print));
  g.checks.reset(new (std::nothrow) WindowsGameChecks());
  g.masterIo = master::CreateSystemMasterIo(g.handle);
  if (!g.seam || !g.checks || !g.masterIo) return false;
  // The settings are read before core exists, so messages about them go to heldLines through
  // HoldLine, and Init prints them once core can.
  const master::MasterEndpoint endpoint = master::LoadMasterEndpoint(*g.masterIo, &HoldLine, nullptr);
  g.master.reset(new (std::nothrow) ClientMasterLink(*g.masterIo, endpoint, &MasterPrint, nullptr));
  if (!g.master) return false;
  g.core.reset(new (std::nothrow) ClientCore(*g.seam, *g.checks, *g.master));
  if (!g.core) return false;
  g.guardInstalled = InstallFaultGuard();
  if (!g.guardInstalled) return false;
  // The interceptions go in last: from here on a received datagram can reach FilterReceived, which
  // needs a finished core.
  return InstallRecvfromInterceptions(g.lock, &FilterReceived);
}

// Also serves as the undo of a failed Init, so it must cope with a StartUp that stopped at any
// step: objects are tested for null and the two flags say what to take back. A second call finds
// the flags cleared and the pointers empty.
bool TOVREL_CALL ModuleExit() {
  ExitUnderModuleLock(g.lock, [] {
    // Interceptions come off before core is shut down and released. Both Shutdown calls run while
    // Winsock is still started, and the objects go only after that, users before what they refer
    // to.
    RemoveRecvfromInterceptions();
    if (g.core) g.core->Shutdown();
    if (g.master) g.master->Shutdown();
    if (g.winsockStarted) WSACleanup();
    g.winsockStarted = false;
    if (g.guardInstalled) RemoveFaultGuard();
    g.guardInstalled = false;
    g.core.reset();
    g.master.reset();
    g.masterIo.reset();
    g.checks.reset();
    g.seam.reset();
  });
  return true;
}

// Carries the result of RunBody out through the untyped context pointer, since RunGuarded itself
// reports only whether the body returned normally.
struct RunCall {
  bool keepGoing = true;
};

void RunBody(void* context) {
  auto* call = static_cast<RunCall*>(context);
  const uint32_t now = TickCountMs();
  call->keepGoing = g.core ? g.core->Run(now) : true;
}

bool TOVREL_CALL ModuleRun() {
  if (!g.lock.Created()) return true;
  g.lock.Enter();
  RunCall call;
  // The lock is taken outside the guarded region, so it is still held after a caught exception and
  // must be released on both paths. A fault in Run abandons that call only: the warning is printed
  // and true is returned, whatever keepGoing holds.
  if (!RunGuarded(&RunBody, &call)) {
    if (g.print) g.print("Warning: Caught exception");
    g.lock.Leave();
    return true;
  }
  g.lock.Leave();
  return call.keepGoing;
}

void TOVREL_CALL ModuleCommand(const char* command) {
  if (!g.lock.Created()) return;
  LockGuard hold(g.lock);
  if (g.core) g.core->Command(command);
}

// The game may call it or not; it does nothing.
void TOVREL_CALL ModuleReserved(void*) {}

}  // namespace
}  // namespace tovrel::client

using namespace tovrel::client;

extern "C" uint32_t TOVREL_CALL GetVer() { return kModuleVersion; }

extern "C" bool TOVREL_CALL Init(uint32_t serverAddressNet, uint16_t serverPortNet, TovrelPrintMessageFn print,
                                 TovrelModuleExitFn* moduleExit, TovrelModuleRunFn* moduleRun,
                                 TovrelModuleCommandFn* moduleCommand, TovrelModuleReservedFn* moduleReserved) {
  return tovrel::InitUnderModuleLock(
      g.lock,
      [&] {
        g.print = print;
        return StartUp(print);
      },
      [] {
        // ModuleExit leaves print and heldLines alone, so they are reset here; otherwise held
        // lines of a failed Init would be printed by a later successful one.
        ModuleExit();
        g.print = nullptr;
        g.heldLines.clear();
      },
      [&] {
        std::srand(static_cast<unsigned>(tovrel::TickCountMs()));
        g.core->SetServer(serverAddressNet, serverPortNet);
        // The caller may pass null for an entry point it does not want.
        if (moduleExit) *moduleExit = &ModuleExit;
        if (moduleRun) *moduleRun = &ModuleRun;
        if (moduleCommand) *moduleCommand = &ModuleCommand;
        if (moduleReserved) *moduleReserved = &ModuleReserved;
        // The text goes through "%s" so that a percent sign in it is not taken for a format.
        for (const std::string& line : g.heldLines) g.core->Print("%s", line.c_str());
        g.heldLines.clear();
        // The thousands, plus one, are the major number and the rest is padded to three digits:
        // 1005 would print as v2.005.
        g.core->Print("Initialized (v%u.%03u)", kModuleVersion / 1000 + 1, kModuleVersion % 1000);
        if (tovrel::master::kDevelopmentUpdateKey) g.core->Print("%s", tovrel::master::kDevelopmentKeyWarning);
      });
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    // Only the handle is kept here, for StartUp to pass to CreateSystemMasterIo. Windows calls
    // DllMain under the loader lock, so the real start-up waits for Init.
    g.handle = instance;
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}
