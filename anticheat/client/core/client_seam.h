// What the portable client core needs from its surroundings: printing, sending datagrams, the
// platform half of the anti-cheat checks and the self-update through the master server. The
// module glue implements them with Winsock, the game's process image and Toolhelp; tests with
// fakes.
#pragma once
#include <cstddef>
#include <cstdint>

namespace tovrel::client {

using SocketHandle = uintptr_t;
constexpr SocketHandle kUnknownSocket = ~static_cast<SocketHandle>(0);

class ClientSeam {
 public:
  virtual ~ClientSeam() = default;
  virtual void Print(const char* text) = 0;
  // One datagram on `socket` to the IPv4 address/port (network order). The result is not examined.
  virtual void SendDatagram(SocketHandle socket, uint32_t addressNet, uint16_t portNet, const uint8_t* data,
                            size_t size) = 0;
};

// Where the process scan looks for names.
enum class ScanSource {
  GameModules,       // file names of the modules loaded into the game process
  RunningProcesses,  // executable names of the running processes
};

// Receives one name (zero-terminated, valid during the call); returns false to stop the walk.
using NameVisitor = bool (*)(void* context, const char* name);

class ClientChecks {
 public:
  virtual ~ClientChecks() = default;
  // The build test behind the answer to opcode 3.
  virtual bool KnownGameBuild() = 0;
  // CRC-32 of `length` bytes at `offset` in the game executable's code section, as they are in
  // memory now. False when the range lies outside the section or the section is unknown.
  virtual bool GameCodeCrc(uint32_t offset, uint32_t length, uint32_t* crc) = 0;
  // Calls `visit` for every name of `source` until it returns false. False when the platform
  // could not list them (nothing was visited).
  virtual bool ForEachName(ScanSource source, NameVisitor visit, void* context) = 0;
};

// The update flag and the client's master exchange (its schedule, 15000 ms after a failure).
class UpdatePort {
 public:
  virtual ~UpdatePort() = default;
  // The update flag becomes 1. `requiredVersion`: the version the server asked for, which the
  // download must be signed for (0 when the server named none: an unknown request).
  virtual void RequestUpdate(uint32_t requiredVersion) = 0;
  virtual bool UpdateWanted() const = 0;
  // ModuleRun: steps the exchange when its timer is due. False: a verified update is stored and
  // "Update successfully completed. Restarting..." was printed; ModuleRun returns false.
  virtual bool Advance(uint32_t now) = 0;
};

}  // namespace tovrel::client
