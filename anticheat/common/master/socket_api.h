// The platform's declarations of the BSD socket calls both back ends use alike (getaddrinfo,
// sockaddr_in, htons): Winsock on Windows, the POSIX headers elsewhere.
#pragma once
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif
