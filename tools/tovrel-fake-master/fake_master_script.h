// What the fake master serves and which faults it injects, from options or a script file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tovrel/master/master_settings.h"

struct FakeMasterScript {
  std::string bind = "127.0.0.1";
  uint16_t port = 0;          // 0: any free port
  std::string portFile;       // the chosen port is written here once listening
  std::string reportLog;      // detection reports, one line each (default: stdout)
  std::string eventLog;       // what each connection asked (default: stdout)

  // Answers to the n-th version query of each kind; the last one repeats.
  std::vector<uint32_t> serverVersions = {69};
  std::vector<uint32_t> clientVersions = {130};

  std::string serverMessage;
  std::string clientMessage;
  std::vector<std::vector<uint8_t>> checkEntries;   // raw wire bytes each (1 + 28)
  int checkCount = -1;                              // count byte sent instead of the real one
  std::vector<std::vector<uint8_t>> detections;     // raw wire bytes each (12 + L)
  int detectionCount = -1;

  std::string updateFile;     // served on an update request
  std::string signKey;        // PEM private key: sign the update on the fly, for the kind
                              // queried and the version announced on that connection
  int signKind = -1;          // sign for this kind instead (0 server, 1 client)
  int64_t signVersion = -1;   // sign for this version instead
  int64_t updateSize = -1;    // size announced instead of the real one

  std::string fault;          // close-after-query, stall, truncate-data, truncate-update
  size_t split = 0;           // send answers in pieces of this many bytes, 20 ms apart
  uint8_t scramble = tovrel::master::kReportScrambleByte;  // of detection reports
  int maxConnections = 0;     // exit after this many connections ended (0: never)
  int lifetimeSeconds = 0;    // exit after this long (0: never)
  std::string quitFile;       // exit as soon as this file exists
};

// Parses command-line style options (argv without the program name). Returns false with a
// message in `error`.
bool ParseFakeMasterOptions(const std::vector<std::string>& args, FakeMasterScript* script,
                            std::string* error);

// Reads a script file: one option per line as "name value" (the option without "--"),
// '#' comments and blank lines ignored.
bool LoadFakeMasterScriptFile(const std::string& path, FakeMasterScript* script, std::string* error);

bool ParseHex(const std::string& text, std::vector<uint8_t>* out);
