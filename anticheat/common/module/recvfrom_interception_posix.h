// The interception of the C library's recvfrom that a module makes on Linux: the function the
// dynamic linker binds the game's calls to. The replacement holds the module lock while the real
// recvfrom runs and then hands what arrived to the module's filter. recvmsg and recvmmsg are not
// intercepted: a game that receives with them is not seen.
#pragma once
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

#include "frame/platform.h"

namespace tovrel {

// Sees every datagram the game received (length > 0), with the module lock held. `source` is the
// game's address buffer as recvfrom filled it (null, length 0 when the game passed none).
using ReceiveFilterFn = void (*)(int socket, const uint8_t* data, size_t length, uint8_t* source,
                                 size_t sourceLength);

using RecvfromFn = ssize_t (*)(int, void*, size_t, int, sockaddr*, socklen_t*);

// The C library's recvfrom as the dynamic linker finds it for the module (the next definition after
// the module, else the first one), null when there is none.
RecvfromFn LibraryRecvfrom();

// Intercepts LibraryRecvfrom(). An interception kept by an earlier RemoveRecvfromInterception (it
// could not be undone) is reused. `lock` is the module lock and must outlive the module: once it is
// destroyed the replacement passes calls straight through. False when it cannot be intercepted.
bool InstallRecvfromInterception(RecursiveLock& lock, ReceiveFilterFn filter);

// Undoes it. An interception that cannot be undone (another hook lies on top) keeps its trampoline
// and keeps the module loaded, so the target still leads somewhere valid.
void RemoveRecvfromInterception();

}  // namespace tovrel
