// Options and script files of the fake master.
#include "fake_master_script.h"

#include <cstdlib>
#include <fstream>
#include <sstream>


namespace {

// Accepts a whole number between low and high, both included. Base 0 lets the prefix choose the
// notation: "0x10" is 16 and "010" is octal 8. On failure *out keeps its old value.
bool ParseNumber(const std::string& text, int64_t low, int64_t high, int64_t* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  // A number too large for long long comes back as the largest one, which lies above every limit
  // passed in this file and so fails the range check.
  const long long value = std::strtoll(text.c_str(), &end, 0);
  if (*end != '\0' || value < low || value > high) return false;
  *out = value;
  return true;
}

// Reads numbers separated by commas: "1,0x20" gives 1 and 32. An empty item, as in "1,,2", or an
// empty text fails.
bool ParseVersionList(const std::string& text, std::vector<uint32_t>* out) {
  out->clear();
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    int64_t v = 0;
    if (!ParseNumber(item, 0, 0xFFFFFFFFll, &v)) return false;
    out->push_back(static_cast<uint32_t>(v));
  }
  return !out->empty();
}

}  // namespace

// Spaces and colons are dropped before the digits are paired, so "DE:AD 01" gives three bytes. An
// odd number of digits fails, while an empty text succeeds with no bytes.
bool ParseHex(const std::string& text, std::vector<uint8_t>* out) {
  out->clear();
  std::string digits;
  for (char c : text) {
    if (c != ' ' && c != ':') digits += c;
  }
  if (digits.size() % 2 != 0) return false;
  for (size_t i = 0; i < digits.size(); i += 2) {
    char* end = nullptr;
    const std::string pair = digits.substr(i, 2);
    const long v = std::strtol(pair.c_str(), &end, 16);
    if (*end != '\0') return false;
    out->push_back(static_cast<uint8_t>(v));
  }
  return true;
}

// Applies the options from left to right: a repeated single value replaces the earlier one, while
// --check-entry and --detection add to their lists. Options before a faulty one have already been
// stored, so the script is usable only when this returns true.
bool ParseFakeMasterOptions(const std::vector<std::string>& args, FakeMasterScript* s,
                            std::string* error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    if (name == "--script") {
      if (i + 1 >= args.size()) { *error = "--script needs a file"; return false; }
      // The file's options take effect at this point of the command line, so later arguments can
      // override them.
      if (!LoadFakeMasterScriptFile(args[++i], s, error)) return false;
      continue;
    }
    if (i + 1 >= args.size()) { *error = "option " + name + " needs a value"; return false; }
    const std::string& value = args[++i];
    int64_t n = 0;
    std::vector<uint8_t> bytes;
    bool ok = true;
    if (name == "--bind") s->bind = value;
    else if (name == "--port") { ok = ParseNumber(value, 0, 65535, &n); s->port = static_cast<uint16_t>(n); }
    else if (name == "--port-file") s->portFile = value;
    else if (name == "--report-log") s->reportLog = value;
    else if (name == "--event-log") s->eventLog = value;
    else if (name == "--server-version") ok = ParseVersionList(value, &s->serverVersions);
    else if (name == "--client-version") ok = ParseVersionList(value, &s->clientVersions);
    else if (name == "--server-message") s->serverMessage = value;
    else if (name == "--client-message") s->clientMessage = value;
    else if (name == "--check-entry") { ok = ParseHex(value, &bytes); s->checkEntries.push_back(bytes); }
    else if (name == "--check-count") { ok = ParseNumber(value, 0, 255, &n); s->checkCount = static_cast<int>(n); }
    else if (name == "--detection") { ok = ParseHex(value, &bytes); s->detections.push_back(bytes); }
    else if (name == "--detection-count") { ok = ParseNumber(value, 0, 255, &n); s->detectionCount = static_cast<int>(n); }
    else if (name == "--update") s->updateFile = value;
    else if (name == "--sign-key") s->signKey = value;
    else if (name == "--sign-kind") {
      ok = value == "server" || value == "client";
      s->signKind = value == "client" ? 1 : 0;
    }
    else if (name == "--sign-version") { ok = ParseNumber(value, 0, 0xFFFFFFFFll, &n); s->signVersion = n; }
    else if (name == "--update-size") { ok = ParseNumber(value, 0, 0xFFFFFFFFll, &n); s->updateSize = n; }
    else if (name == "--fault") {
      ok = value == "none" || value == "close-after-query" || value == "stall" ||
           value == "truncate-data" || value == "truncate-update";
      s->fault = value;
    }
    else if (name == "--split") { ok = ParseNumber(value, 0, 65536, &n); s->split = static_cast<size_t>(n); }
    else if (name == "--scramble") { ok = ParseNumber(value, 0, 255, &n); s->scramble = static_cast<uint8_t>(n); }
    else if (name == "--max-connections") { ok = ParseNumber(value, 0, 1000000, &n); s->maxConnections = static_cast<int>(n); }
    else if (name == "--quit-file") s->quitFile = value;
    else if (name == "--lifetime") { ok = ParseNumber(value, 0, 86400, &n); s->lifetimeSeconds = static_cast<int>(n); }
    else { *error = "unknown option " + name; return false; }
    // The branches only set `ok`, so every malformed value is reported here, with the option's
    // name.
    if (!ok) { *error = "bad value for " + name + ": " + value; return false; }
  }
  return true;
}

// Turns each line into the arguments it would be on the command line and hands them to
// ParseFakeMasterOptions. The line "port 0x1F90" becomes "--port" and "0x1F90", which sets port
// 8080.
bool LoadFakeMasterScriptFile(const std::string& path, FakeMasterScript* script, std::string* error) {
  std::ifstream in(path);
  if (!in) { *error = "cannot read script " + path; return false; }
  std::vector<std::string> args;
  std::string line;
  while (std::getline(in, line)) {
    // Lines ending in CR LF would otherwise leave the CR at the end of the value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t start = line.find_first_not_of(" \t");
    // A # starts a comment only as the first character after the indent; further on it belongs to
    // the value.
    if (start == std::string::npos || line[start] == '#') continue;
    const size_t space = line.find_first_of(" \t", start);
    args.push_back("--" + line.substr(start, space == std::string::npos ? std::string::npos : space - start));
    if (space != std::string::npos) {
      const size_t valueStart = line.find_first_not_of(" \t", space);
      // The value is the whole rest of the line, inner spaces included, so "check-entry 01 02 03"
      // passes "01 02 03" to ParseHex. A name followed only by blanks gets an empty value.
      args.push_back(valueStart == std::string::npos ? std::string() : line.substr(valueStart));
    }
  }
  return ParseFakeMasterOptions(args, script, error);
}
