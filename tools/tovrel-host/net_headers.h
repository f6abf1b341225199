// The socket headers and the socket type of this platform (Winsock or BSD sockets).
#pragma once
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
namespace tovrel::host {
using NativeSocket = SOCKET;
constexpr NativeSocket kNoSocket = INVALID_SOCKET;
}  // namespace tovrel::host
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
namespace tovrel::host {
using NativeSocket = int;
constexpr NativeSocket kNoSocket = -1;
}  // namespace tovrel::host
#endif
