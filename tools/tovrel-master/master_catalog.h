// What the master hands out, loaded from its data folder: the current module versions, the signed
// update files, and the data answer (messages, check entries, detection list).
//
// DATA/master.cfg, one `key=value` a line, `#` comments and blank lines ignored:
//   server_version=69            current TovrelServer version (required)
//   client_version=130           current TovrelClient version (required)
//   server_update=FILE           signed server module in DATA (optional)
//   client_update=FILE           signed client module in DATA (optional)
//   server_message=TEXT          printed on the game server's console (at most 255 bytes)
//   client_message=TEXT          shown to every player (at most 255 bytes)
//   check=HEX                    one check entry, 29 bytes (repeatable, at most 10)
//   detection=HEX                one detection-list entry, 12-byte head + data (repeatable, at most 32)
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tovrel/crypto/crypto.h"

namespace tovrel::mastersrv {

constexpr const char* kCatalogFileName = "master.cfg";
constexpr size_t kMaxConfigFileSize = 64 * 1024;
constexpr size_t kMaxMessageLength = 255;
// The server module relays the detection list in one packet of 1024 bytes: opcode, then each
// entry without its third byte.
constexpr size_t kDetectionRelayCapacity = 1024;

enum ModuleKind : uint8_t { kServerModule = 0, kClientModule = 1 };
constexpr size_t kModuleKinds = 2;
const char* ModuleKindName(uint8_t kind);

using Bytes = std::vector<uint8_t>;
using SharedBytes = std::shared_ptr<const Bytes>;

// master.cfg as written, before any file is read.
struct CatalogConfig {
  uint32_t versions[kModuleKinds] = {0, 0};
  bool haveVersion[kModuleKinds] = {false, false};
  std::string updateFiles[kModuleKinds];  // plain file names inside the data folder; empty = none
  std::string serverMessage;
  std::string clientMessage;
  std::vector<Bytes> checkEntries;  // 29 bytes each
  std::vector<Bytes> detections;    // 12 + L bytes each
};

// Parses master.cfg. False with "line N: ..." in `error` at the first fault: a mistyped line must
// not quietly hand out the wrong data.
bool ParseCatalogConfig(const std::string& text, CatalogConfig* config, std::string* error);

// The wire answer to a data request (messages, check entries, detection list).
Bytes BuildDataAnswer(const CatalogConfig& config);

struct MasterCatalog {
  uint32_t versions[kModuleKinds] = {0, 0};
  // The answer to an update request: 4-byte size, then the signed file. Null when none is published.
  SharedBytes updateAnswers[kModuleKinds];
  std::string updateFiles[kModuleKinds];  // their names in the data folder (for the metrics)
  SharedBytes dataAnswer;
  size_t checkCount = 0;
  size_t detectionCount = 0;
  // Detection number (first two head bytes) -> the entry's data, the name detection reports refer to.
  std::map<uint16_t, std::string> detectionNames;
};

// Builds a catalog from a parsed config; `readFile` supplies the update files by name.
// Every update file must carry a valid signature under `publicKey`.
using FileReader = bool (*)(const std::string& path, size_t maxSize, Bytes* out, std::string* error);
bool BuildCatalog(const CatalogConfig& config, const std::string& folder, FileReader readFile,
                  const uint8_t publicKey[crypto::kP256PublicKeySize], MasterCatalog* catalog,
                  std::string* error);

// Reads DATA/master.cfg and the update files from disk.
bool LoadCatalog(const std::string& folder, const uint8_t publicKey[crypto::kP256PublicKeySize],
                 std::shared_ptr<const MasterCatalog>* catalog, std::string* error);

// One line for the log: versions, files and counts of a loaded catalog.
std::string DescribeCatalog(const MasterCatalog& catalog);

}  // namespace tovrel::mastersrv
