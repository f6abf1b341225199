// Reading master.cfg and the signed update files into what the master serves.
#include "master_catalog.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "tovrel/crypto/update_signature.h"
#include "tovrel/master/master_data.h"
#include "master_protocol.h"

namespace tovrel::mastersrv {

namespace {

// Strips spaces and tabs only. Text of nothing but blanks gives an empty string.
std::string Trim(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return std::string();
  const size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

// Accepts one to ten decimal digits, with no sign. The length cap keeps v below 10^10, far from
// overflowing 64 bits, so the range test after the loop can be relied on: 4294967295 passes and
// 4294967296 is refused.
bool ParseVersion(const std::string& text, uint32_t* out) {
  if (text.empty() || text.size() > 10) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > 0xFFFFFFFFu) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Turns each pair of digits into one byte, high digit first: "4a" becomes 4 << 4 | 10, which is
// 74. Empty text succeeds with no bytes, so callers check the size themselves.
bool ParseHex(const std::string& text, Bytes* out) {
  if (text.size() % 2 != 0) return false;
  out->clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    const int hi = HexDigit(text[i]);
    const int lo = HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<uint8_t>(hi << 4 | lo));
  }
  return true;
}

// A name inside the data folder: no separators, nothing hidden, no way out of the folder.
bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name.size() > 255 || name[0] == '.') return false;
  for (char c : name) {
    // Compared as unsigned, because where char is signed a byte above 0x7F would be negative and
    // count as a control character.
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || c == ':' || u < 0x20 || u == 0x7F) return false;
  }
  return true;
}

// Returns false in every case, so a parse step can set the message and fail in one statement.
bool Fault(size_t line, const std::string& what, std::string* error) {
  *error = std::string(kCatalogFileName) + " line " + std::to_string(line) + ": " + what;
  return false;
}

// Repeated version, update and message keys overwrite the earlier value, while check and detection
// entries append in file order, the order BuildDataAnswer sends them in.
bool ParseLine(const std::string& key, const std::string& value, size_t line, CatalogConfig* config,
               std::string* error) {
  using namespace tovrel::master;
  for (uint8_t kind = 0; kind < kModuleKinds; ++kind) {
    const std::string prefix = kind == kServerModule ? "server_" : "client_";
    if (key == prefix + "version") {
      if (!ParseVersion(value, &config->versions[kind])) return Fault(line, "bad version '" + value + "'", error);
      // Kept apart from the number because 0 is a version that parses, so a zero could not show
      // that the key was missing.
      config->haveVersion[kind] = true;
      return true;
    }
    if (key == prefix + "update") {
      if (!IsPlainFileName(value)) return Fault(line, "update file must be a plain name inside the data folder", error);
      config->updateFiles[kind] = value;
      return true;
    }
  }
  if (key == "server_message" || key == "client_message") {
    // BuildDataAnswer sends the length in a single byte, which 255 just fills.
    if (value.size() > kMaxMessageLength) return Fault(line, "message longer than 255 bytes", error);
    (key == "server_message" ? config->serverMessage : config->clientMessage) = value;
    return true;
  }
  if (key == "check") {
    Bytes entry;
    if (!ParseHex(value, &entry) || entry.size() != kCheckEntryWireSize) {
      return Fault(line, "a check entry is 58 hex digits (29 bytes)", error);
    }
    if (config->checkEntries.size() == kMaxCheckEntries) return Fault(line, "more than 10 check entries", error);
    config->checkEntries.push_back(entry);
    return true;
  }
  if (key == "detection") {
    Bytes entry;
    if (!ParseHex(value, &entry) || entry.size() < kDetectionHeadSize) {
      return Fault(line, "a detection entry is hex: 12-byte head, then its data", error);
    }
    // Reading bytes 8 to 11 relies on the head-size test above. The sum of head and data must then
    // match the entry exactly: a length of 5 needs 17 bytes.
    const uint32_t length = protocol::ReadLe32(entry.data() + 8);
    if (length > kMaxDetectionDataSize) return Fault(line, "detection data longer than 64 bytes", error);
    if (entry.size() != kDetectionHeadSize + length) {
      return Fault(line, "detection data length (bytes 8-11) does not match the entry", error);
    }
    if (config->detections.size() == kMaxDetectionEntries) return Fault(line, "more than 32 detection entries", error);
    // Adds up the relay packet: 1 for the opcode, then each entry less one byte. Entries of the
    // largest size, 76 bytes, cost 75 each, so 13 give 976 and a 14th would reach 1051, over 1024.
    // The byte limit can thus be hit long before the entry limit.
    size_t relayed = 1;
    for (const Bytes& d : config->detections) relayed += d.size() - 1;
    if (relayed + entry.size() - 1 > kDetectionRelayCapacity) {
      return Fault(line, "detection list too long for the server's 1024-byte relay packet", error);
    }
    config->detections.push_back(entry);
    return true;
  }
  return Fault(line, "unknown key '" + key + "'", error);
}

}  // namespace

const char* ModuleKindName(uint8_t kind) { return kind == kServerModule ? "server" : "client"; }

// Starts from a fresh config; after a failure it holds the settings accepted before the fault and
// is not fit for use.
bool ParseCatalogConfig(const std::string& text, CatalogConfig* config, std::string* error) {
  *config = CatalogConfig();
  size_t line = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string raw = text.substr(start, end - start);
    // Steps past the line feed. On the last line this reaches or passes size() and ends the loop.
    start = end + 1;
    ++line;
    // Trim leaves carriage returns alone, so the one from a CRLF line ending would otherwise end
    // up in the value.
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    if (raw.find('\0') != std::string::npos) return Fault(line, "zero byte", error);
    const std::string trimmed = Trim(raw);
    if (trimmed.empty() || trimmed[0] == '#') continue;
    // Only the first equals sign splits, so a message may contain more of them.
    const size_t eq = trimmed.find('=');
    if (eq == std::string::npos) return Fault(line, "expected key=value", error);
    if (!ParseLine(Trim(trimmed.substr(0, eq)), Trim(trimmed.substr(eq + 1)), line, config, error)) return false;
  }
  // Tested after the whole text, since keys may come in any order.
  for (uint8_t kind = 0; kind < kModuleKinds; ++kind) {
    if (!config->haveVersion[kind]) {
      *error = std::string(kCatalogFileName) + ": " + ModuleKindName(kind) + "_version missing";
      return false;
    }
  }
  return true;
}

// Lays out a length byte and text for each message, then a count byte and the entries for each
// list. With the server message "Hi" and nothing else the answer is 02 48 69 00 00 00. Detection
// entries need no separator because each carries its data length in its head. The one-byte casts
// rely on the limits ParseLine enforces.
Bytes BuildDataAnswer(const CatalogConfig& config) {
  Bytes out;
  for (const std::string* text : {&config.serverMessage, &config.clientMessage}) {
    out.push_back(static_cast<uint8_t>(text->size()));
    out.insert(out.end(), text->begin(), text->end());
  }
  out.push_back(static_cast<uint8_t>(config.checkEntries.size()));
  for (const Bytes& entry : config.checkEntries) out.insert(out.end(), entry.begin(), entry.end());
  out.push_back(static_cast<uint8_t>(config.detections.size()));
  for (const Bytes& entry : config.detections) out.insert(out.end(), entry.begin(), entry.end());
  return out;
}

bool BuildCatalog(const CatalogConfig& config, const std::string& folder, FileReader readFile,
                  const uint8_t publicKey[crypto::kP256PublicKeySize], MasterCatalog* catalog,
                  std::string* error) {
  *catalog = MasterCatalog();
  for (uint8_t kind = 0; kind < kModuleKinds; ++kind) {
    catalog->versions[kind] = config.versions[kind];
    const std::string& name = config.updateFiles[kind];
    // Without an update file the version is still announced, and updateAnswers stays null for this
    // kind.
    if (name.empty()) continue;
    const std::string path = folder + "/" + name;
    Bytes file;
    if (!readFile(path, master::protocol::kMaxUpdateSize, &file, error)) return false;
    // Refused here rather than by every module that downloads it: a module takes only a file
    // signed for its own kind and for the version this master announces.
    crypto::UpdateIdentity identity;
    if (!crypto::VerifyUpdateImage(file.data(), file.size(), publicKey, &identity)) {
      *error = path + ": no valid update signature for the configured public key (sign it with tovrel-sign)";
      return false;
    }
    // A valid signature alone is not enough: swapped server and client files, or a version raised
    // to 70 over a file signed as 69, would pass the check above.
    if (identity.kind != kind || identity.version != config.versions[kind]) {
      *error = path + ": signed as the " + crypto::UpdateKindName(identity.kind) + " module version " +
               std::to_string(identity.version) + ", but master.cfg publishes it as the " + ModuleKindName(kind) +
               " module version " + std::to_string(config.versions[kind]) + " (sign it with --kind " +
               ModuleKindName(kind) + " --version " + std::to_string(config.versions[kind]) + ")";
      return false;
    }
    auto answer = std::make_shared<Bytes>();
    answer->reserve(4 + file.size());
    const uint32_t size = static_cast<uint32_t>(file.size());
    // The size goes out lowest byte first: 300 is sent as 2C 01 00 00.
    for (int i = 0; i < 4; ++i) answer->push_back(static_cast<uint8_t>(size >> (8 * i)));
    answer->insert(answer->end(), file.begin(), file.end());
    catalog->updateAnswers[kind] = std::move(answer);
    catalog->updateFiles[kind] = name;
  }
  catalog->dataAnswer = std::make_shared<Bytes>(BuildDataAnswer(config));
  catalog->checkCount = config.checkEntries.size();
  catalog->detectionCount = config.detections.size();
  for (const Bytes& entry : config.detections) {
    // The number is stored low byte first, so 05 01 gives 261. ParseLine has made sure the head is
    // complete.
    const uint16_t number = static_cast<uint16_t>(entry[0] | entry[1] << 8);
    // emplace keeps the first entry when two share a number, though both are still sent and
    // counted.
    catalog->detectionNames.emplace(number, std::string(entry.begin() + master::kDetectionHeadSize, entry.end()));
  }
  return true;
}

namespace {

bool ReadDiskFile(const std::string& path, size_t maxSize, Bytes* out, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) { *error = "cannot read " + path; return false; }
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0 || static_cast<uint64_t>(size) > maxSize) {
    *error = path + ": larger than " + std::to_string(maxSize) + " bytes";
    return false;
  }
  in.seekg(0);
  out->resize(static_cast<size_t>(size));
  // An empty file skips the read and succeeds. A read that comes up short sets the stream's fail
  // state, which the next test catches.
  if (size > 0) in.read(reinterpret_cast<char*>(out->data()), size);
  if (!in) { *error = "cannot read " + path; return false; }
  return true;
}

}  // namespace

// The caller's pointer is replaced only after every step has succeeded, so a failed load leaves
// the previous catalog in place.
bool LoadCatalog(const std::string& folder, const uint8_t publicKey[crypto::kP256PublicKeySize],
                 std::shared_ptr<const MasterCatalog>* catalog, std::string* error) {
  Bytes text;
  if (!ReadDiskFile(folder + "/" + kCatalogFileName, kMaxConfigFileSize, &text, error)) return false;
  CatalogConfig config;
  if (!ParseCatalogConfig(std::string(text.begin(), text.end()), &config, error)) return false;
  auto loaded = std::make_shared<MasterCatalog>();
  if (!BuildCatalog(config, folder, &ReadDiskFile, publicKey, loaded.get(), error)) return false;
  *catalog = std::move(loaded);
  return true;
}

std::string DescribeCatalog(const MasterCatalog& catalog) {
  std::string out;
  for (uint8_t kind = 0; kind < kModuleKinds; ++kind) {
    out += std::string(ModuleKindName(kind)) + " version " + std::to_string(catalog.versions[kind]);
    const SharedBytes& update = catalog.updateAnswers[kind];
    // The 4 bytes taken off are the size prefix BuildCatalog put before the file.
    out += update ? " (update " + std::to_string(update->size() - 4) + " bytes), " : " (no update file), ";
  }
  out += std::to_string(catalog.checkCount) + " check entries, " + std::to_string(catalog.detectionCount) +
         " detections";
  return out;
}

}  // namespace tovrel::mastersrv
