// First detection of each player, reported to the master server on a connection of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tovrel/master/master_io.h"
#include "tovrel/master/master_result.h"

namespace tovrel::master {

constexpr size_t kDetectionReportSize = 48;
constexpr uint8_t kDetectionReportOpcode = 10;
constexpr size_t kReportNameSize = 36;

// Report timer intervals chosen from the result of a report step.
constexpr uint32_t kReportIntervalPending = 0;
constexpr uint32_t kReportIntervalDone = 1000;
constexpr uint32_t kReportIntervalFailed = 120000;
uint32_t ReportIntervalFor(MasterResult result);

// One player's report, as the server's player table gives it.
struct DetectionReport {
  uint16_t localPortNet = 0;   // local UDP port of the player's socket, network byte order
  uint16_t detection = 0;      // pending report minus one
  uint32_t playerAddressNet = 0;
  uint16_t playerPortNet = 0;
  const char* name = nullptr;  // copied like strncpy into 36 bytes; null = empty
};

// Lays out the 48 bytes and scrambles bytes 1..47 with `scramble` (byte 0 stays 10).
void BuildDetectionReport(const DetectionReport& report, uint8_t scramble,
                          uint8_t out[kDetectionReportSize]);
// The master's side: undoes the scrambling and reads the fields back (name into 37 bytes,
// zero-terminated). False when byte 0 or byte 47 is wrong.
bool ParseDetectionReport(const uint8_t in[kDetectionReportSize], uint8_t scramble,
                          DetectionReport* report, char name[kReportNameSize + 1]);

// The player table seen by the reporter: every slot, in order, used or not.
class DetectionReportSource {
 public:
  virtual ~DetectionReportSource() = default;
  virtual size_t SlotCount() = 0;
  // True when the slot's pending report is greater than 0; fills `out`.
  virtual bool PendingReport(size_t slot, DetectionReport* out) = 0;
  // All 48 bytes went out: the slot's pending report becomes -1 (reported).
  virtual void MarkReported(size_t slot) = 0;
};

// Steps 0 (resolve/connect) and 1 (send every pending report); prints nothing.
// Returns Failed, Pending or Done; the socket is closed whenever it does not return Pending.
class DetectionReporter {
 public:
  DetectionReporter(MasterIo& io, std::string host, uint16_t port,
                    uint8_t scramble /* kReportScrambleByte */);
  ~DetectionReporter();
  DetectionReporter(const DetectionReporter&) = delete;
  DetectionReporter& operator=(const DetectionReporter&) = delete;

  MasterResult Run(uint32_t now, DetectionReportSource& source);
  // ModuleExit: closes an open socket.
  void Shutdown();

 private:
  // Connect: resolve or take the cached address, socket, start connecting.
  // AwaitConnection: poll; when connected send every pending report.
  enum class State { Connect, AwaitConnection };

  MasterResult End(MasterResult result);

  MasterIo& io_;
  std::string host_;
  uint16_t port_;
  uint8_t scramble_;
  State state_ = State::Connect;
  SocketId socket_ = kNoSocket;
  bool haveAddress_ = false;
  uint32_t addressNet_ = 0;
  uint32_t resolvedAt_ = 0;
};

}  // namespace tovrel::master
