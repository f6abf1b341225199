// The two interceptions of recvfrom both modules make: the Winsock 2 function they link against
// and the "recvfrom" of an already loaded "wsock32.dll". Each replacement holds the module lock
// while the real recvfrom runs and then hands what arrived to the module's filter.
#pragma once
#include <winsock2.h>

#include <cstddef>
#include <cstdint>

#include "frame/platform.h"

namespace tovrel {

// Sees every datagram the game received (length > 0), with the module lock held. `source` is the
// game's address buffer as recvfrom filled it (null, length 0 when the game passed none).
using ReceiveFilterFn = void (*)(SOCKET socket, const uint8_t* data, size_t length, uint8_t* source,
                                 size_t sourceLength);

// Intercepts the Winsock 2 recvfrom, then that of "wsock32.dll" (only when the game loaded it).
// An interception kept by an earlier RemoveRecvfromInterceptions (it could not be undone) is reused.
// `lock` is the module lock and must outlive the module: once it is destroyed the replacements pass
// calls straight through. False when either cannot be intercepted; whatever was installed stays
// until RemoveRecvfromInterceptions.
bool InstallRecvfromInterceptions(RecursiveLock& lock, ReceiveFilterFn filter);

// Undoes both, "wsock32.dll" first: where both names lead to one function its interception lies on
// top. An interception that cannot be undone keeps its trampoline and pins the module, so the target
// still leads somewhere valid.
void RemoveRecvfromInterceptions();

}  // namespace tovrel
