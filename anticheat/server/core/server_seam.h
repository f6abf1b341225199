// What the portable server core needs from its surroundings: printing, kicking, sending datagrams,
// the wall clock for bans, the ban files, random numbers and the master server. The module glue
// implements it with Winsock and the host's callbacks; tests implement it with fakes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "server/core/guid.h"
#include "server/core/player_record.h"
#include "tovrel/master/master_data.h"
#include "tovrel/master/master_result.h"

namespace tovrel::server {

enum class BanFileRead {
  Ok,          // content holds the whole file
  Missing,     // no such file: empty list, no message
  NoMemory,    // "Failed to allocate file buffer"
  NoFolder,    // the module's folder is unknown: both lists stay empty
};

class ServerSeam {
 public:
  virtual ~ServerSeam() = default;

  virtual void Print(const char* text) = 0;
  virtual void Kick(uint32_t playerId, const char* reason) = 0;
  // One datagram on `socket` to the IPv4 address/port (network order). The result is not examined.
  virtual void SendDatagram(SocketHandle socket, uint32_t addressNet, uint16_t portNet, const uint8_t* data,
                            size_t size) = 0;
  // Seconds since 1970 (UTC), for ban expiry.
  virtual int64_t UnixTime() = 0;
  // Reads a file from the module's folder whole.
  virtual BanFileRead ReadModuleFolderFile(const char* fileName, std::vector<char>* content) = 0;
  virtual uint32_t Random() = 0;
  // Local UDP port (network order) of a socket, 0 when unknown; for the detection reports.
  virtual uint16_t LocalPortNet(SocketHandle socket) = 0;
  // The GUID of a player's identity bytes; false when the platform's hash fails.
  virtual bool HashIdentity(const void* identity, size_t length, uint8_t (&guid)[16]) {
    return DeriveGuid(identity, length, guid);
  }
};

// The master-server side as the core sees it: the exchange schedule (Idle, Due, Running), the
// detection reports and the data the master supplied.
class MasterPort {
 public:
  virtual ~MasterPort() = default;
  // ModuleRun step 2: Idle and the exchange timer due -> Due.
  virtual void MarkDue(uint32_t now) = 0;
  // While not Idle no requests go to the players and their time-outs stand still.
  virtual bool Idle() const = 0;
  // ModuleRun step 7. False when a verified update was stored: ModuleRun returns false.
  virtual bool Advance(uint32_t now, bool playersPresent) = 0;
  // One step of the detection-report exchange: Failed, Pending or Done.
  virtual master::MasterResult StepReport(uint32_t now) = 0;
  virtual const master::MasterData& Data() const = 0;
};

}  // namespace tovrel::server
