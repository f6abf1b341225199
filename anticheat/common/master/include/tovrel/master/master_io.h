// The platform seam of the master exchange: name resolution, non-blocking TCP, the update
// file and its verification. Winsock on Windows, BSD sockets on POSIX; tests and the fuzz
// target put scripted fakes in its place. Platform error codes never leave this seam.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "tovrel/crypto/update_signature.h"

namespace tovrel::master {

using SocketId = intptr_t;  // the platform socket value
constexpr SocketId kNoSocket = -1;

using FileId = void*;  // an open update file
constexpr FileId kNoFile = nullptr;

// Results of Send / Recv besides a byte count (Recv: 0 = the peer closed the connection).
constexpr long kIoWouldBlock = -2;
constexpr long kIoError = -1;

enum class ConnectStart {
  InProgress,  // the platform's would-block answer: the handshake runs on
  Connected,   // done at once (possible on loopback)
  Failed,
};

enum class ConnectPoll {
  NotReady,   // select found nothing yet
  Connected,  // writable: the connection stands
  Refused,    // ready but not writable: the handshake failed
  Error,      // select itself failed
};

class MasterIo {
 public:
  virtual ~MasterIo() = default;

  // Unsigned 32-bit milliseconds of the system tick count.
  virtual uint32_t NowMs() = 0;

  // Blocking: the first IPv4 address of `host`, in network byte order.
  virtual bool ResolveIpv4(const char* host, uint32_t* addressNet) = 0;

  virtual bool OpenTcpSocket(SocketId* out) = 0;
  virtual bool SetNonBlocking(SocketId socket) = 0;
  virtual ConnectStart StartConnect(SocketId socket, uint32_t addressNet, uint16_t port) = 0;
  // select for writability with zero time-out.
  virtual ConnectPoll PollConnected(SocketId socket) = 0;
  // Bytes sent, or kIoWouldBlock / kIoError.
  virtual long Send(SocketId socket, const uint8_t* data, size_t length) = 0;
  // Bytes received (0 = closed by the peer), or kIoWouldBlock / kIoError.
  virtual long Recv(SocketId socket, uint8_t* buffer, size_t capacity) = 0;
  virtual bool CloseSocket(SocketId socket) = 0;

  // The module's own file path in its long form, UTF-8.
  virtual bool ModulePath(std::string* out) = 0;
  // The download is written through one handle from its creation to its new name, so nobody can
  // put other bytes under that name between the signature check and ".new".
  // Creates `path` for binary writing only when nothing is there yet: an existing file, link or
  // folder makes it fail (it never follows a link or truncates a file). While the handle is open
  // nobody else may open the file (Windows: no sharing).
  virtual bool CreateUpdateFile(const std::string& path, FileId* out) = 0;
  // True when all `length` bytes were written.
  virtual bool WriteUpdateFile(FileId file, const uint8_t* data, size_t length) = 0;
  // Gives the still open file, created as `from`, the name `to` (replacing a file there), after
  // its bytes reached the disk. False when that fails or when the file now named `to` is not the
  // one the handle holds (the name was swapped; then `to` is removed again).
  virtual bool StoreUpdateFile(FileId file, const std::string& from, const std::string& to) = 0;
  virtual bool CloseUpdateFile(FileId file) = 0;
  // Removes the name `path` (a link itself, never what it points to).
  virtual bool DeleteUpdateFile(const std::string& path) = 0;
  // True when `image` (the downloaded bytes as received) carries a valid signature by the update
  // key; `signedFor` then receives the module kind and version the signature binds it to.
  virtual bool VerifyUpdate(const uint8_t* image, size_t length, crypto::UpdateIdentity* signedFor) = 0;
  // Reads a small text file whole (for "tovrel.cfg"); false when it is missing or too big.
  virtual bool ReadSmallFile(const std::string& path, size_t maxBytes, std::string* out) = 0;
};

// The real seam of this platform. `moduleHandle` is the module's OS handle (HMODULE on
// Windows; on POSIX any address inside the module, or null for the executable).
// `updatePublicKey` is the uncompressed P-256 point (65 bytes); null takes the build setting.
std::unique_ptr<MasterIo> CreateSystemMasterIo(void* moduleHandle,
                                               const uint8_t* updatePublicKey = nullptr);

}  // namespace tovrel::master
