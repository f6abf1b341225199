// The exchange with the master server: version check, self-update download and (server only)
// the data handed on to the clients. One object per module; Run() is called from ModuleRun
// under the module lock and never waits for the network (only name resolution blocks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tovrel/master/master_data.h"
#include "tovrel/master/master_io.h"
#include "tovrel/master/master_result.h"

namespace tovrel::master {

// Receives one finished text (at most 127 characters).
using PrintFn = void (*)(void* context, const char* text);
// Called when the master announces a required client version that differs from the stored
// one (already stored when this runs): the server sends its players back to VersionCheck.
using ClientVersionFn = void (*)(void* context, uint32_t newVersion);

constexpr uint32_t kAddressCacheMs = 3600000;

struct ExchangeConfig {
  ModuleKind kind = ModuleKind::Server;
  uint32_t ownVersion = 0;  // the module's GetVer (server 69, client 130)
  std::string host;         // master host name
  uint16_t port = 0;
  // The resolved address is kept this long; 0 resolves at every exchange (the client).
  uint32_t addressCacheMs = kAddressCacheMs;
  PrintFn print = nullptr;
  void* printContext = nullptr;
  ClientVersionFn onClientVersionChanged = nullptr;
  void* clientVersionContext = nullptr;
};

// The server's configuration: kind 0, address cached for an hour.
ExchangeConfig ServerExchangeConfig(uint32_t ownVersion, const std::string& host, uint16_t port);
// The client's: kind 1, resolved at every exchange, no data requested.
ExchangeConfig ClientExchangeConfig(uint32_t ownVersion, const std::string& host, uint16_t port);

class MasterExchange {
 public:
  MasterExchange(MasterIo& io, ExchangeConfig config);
  ~MasterExchange();
  MasterExchange(const MasterExchange&) = delete;
  MasterExchange& operator=(const MasterExchange&) = delete;

  // Steps the exchange as far as it goes without waiting. `now` is the tick of this ModuleRun.
  MasterResult Run(uint32_t now);

  // ModuleExit: closes an open socket and update file without printing (a download in progress
  // is deleted); the exchange restarts at its first step.
  void Shutdown();

  // The client: the version its server requires (0: none named), which a download must be
  // signed for. Without it a download must be signed for the version the master announces.
  void RequireUpdateVersion(uint32_t version) { requiredUpdateVersion_ = version; }

  // Data stored by the server's exchanges (kept across failed ones).
  const MasterData& Data() const { return data_; }
  // True between exchanges (step 0).
  bool AtStart() const { return state_ == State::Connect; }
  // The step number shown in failure texts (0..8), for diagnostics and tests.
  int StepNumber() const;

 private:
  // One state per field read from the stream; StepNumber() maps each to its step 0..8.
  enum class State {
    Connect,              // step 0: resolve (or take the cached address), socket, start connecting
    AwaitConnection,      // step 1: poll for the established connection, send the version query
    OwnVersion,           // step 2: 4-byte current version of our kind; equal: data (server) or
                          //         Done (client); different: request the update
    ClientVersion,        // step 3: 4-byte required client version; then request the data
    ServerMessageLength,  // step 4: L1
    ServerMessage,        //         L1 bytes
    ClientMessageLength,  //         L2
    ClientMessage,        //         L2 bytes
    CheckCount,           // step 5: N (at most 10)
    CheckEntry,           //         1 + 28 bytes, N times
    DetectionCount,       // step 6: M (at most 32)
    DetectionHead,        //         12-byte head, M times
    DetectionData,        //         L data bytes (at most 64)
    UpdateSize,           // step 7: 4-byte size S; create "<module path>.part" where nothing is
    UpdateBody,           // step 8: S bytes into the file and memory, verify the memory, rename
                          //         the open file to "<module path>.new"
  };
  enum class ReadOutcome { Complete, Pending, Closed, Error };

  MasterResult Step(uint32_t now, bool* progressed);
  MasterResult StepConnect(uint32_t now);
  MasterResult StepAwaitConnection();
  MasterResult StepField(bool* progressed);
  MasterResult StepUpdateBody();
  MasterResult StoreVerifiedUpdate();
  MasterResult RejectUpdate(const char* reason);
  MasterResult FieldComplete();
  MasterResult FailFieldRead(ReadOutcome outcome);
  ReadOutcome ReadField();
  bool SendBytes(const uint8_t* data, size_t length);
  void Expect(State state, size_t bytes);
  void ExpectMessage(char* message, State text, State next);
  void StoreMessage(char* message, State next);
  void ExpectCheckEntry();
  MasterResult Finish(MasterResult result);
#if defined(__GNUC__)
  MasterResult Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
#else
  MasterResult Fail(const char* format, ...);
  void Print(const char* format, ...);
#endif

  MasterIo& io_;
  ExchangeConfig config_;
  MasterData data_;

  State state_ = State::Connect;
  SocketId socket_ = kNoSocket;
  FileId file_ = kNoFile;
  std::string updatePath_;    // "<module path>.new": only a verified file gets this name
  std::string downloadPath_;  // "<module path>.part": the download until it is verified
  bool downloading_ = false;  // downloadPath_ exists and is ours to delete on failure
  std::vector<uint8_t> download_;  // the bytes received, checked as they are (never read back)
  uint32_t updateRemaining_ = 0;
  uint32_t announcedVersion_ = 0;      // the master's version of our kind in this exchange
  uint32_t requiredUpdateVersion_ = 0;

  bool haveAddress_ = false;
  uint32_t addressNet_ = 0;
  uint32_t resolvedAt_ = 0;

  // The field being collected: bytes may arrive over several calls.
  uint8_t field_[kMessageCapacity] = {};
  size_t fieldNeed_ = 0;
  size_t fieldHave_ = 0;
  uint32_t entriesLeft_ = 0;
};

}  // namespace tovrel::master
