// What the server module's exports and entry points (server_module.cpp) need from the platform:
// the module's own handle, the socket library, the interception of the game's receives.
#pragma once
#include <cstddef>
#include <cstdint>

#include "frame/platform.h"
#include "server/core/player_record.h"

// The two exports: the .def file names them on Windows; elsewhere everything else is hidden and
// these two are marked visible.
#if defined(_WIN32)
#define TOVREL_MODULE_EXPORT
#else
#define TOVREL_MODULE_EXPORT __attribute__((visibility("default")))
#endif

namespace tovrel::server {

using GameReceiveFilterFn = void (*)(SocketHandle socket, const uint8_t* data, size_t length, uint8_t* source,
                                     size_t sourceLength);

// The module's OS handle: HMODULE on Windows, an address inside the module elsewhere.
void* OwnModuleHandle();

// Winsock 2.2 on Windows; nothing to do elsewhere. False when it does not start.
bool StartSocketLibrary();
void StopSocketLibrary();

// Init: intercepts every recvfrom the platform's game may receive with (Windows: Winsock 2 and
// "wsock32.dll"; Linux: the C library's). False when one cannot be intercepted.
bool InterceptGameReceives(RecursiveLock& lock, GameReceiveFilterFn filter);
// ModuleExit: undoes them.
void RemoveGameReceiveInterceptions();

}  // namespace tovrel::server
