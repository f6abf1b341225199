// A MasterIo that plays a master from a script of receive events and records what the
// exchange sends and writes. Shared by the unit tests and the fuzz target.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "tovrel/master/master_io.h"

namespace tovrel::master::testing {

class ScriptedMasterIo : public MasterIo {
 public:
  // What the next Recv calls meet, in order. Data may be consumed over several calls.
  struct RecvEvent {
    enum Kind { Data, WouldBlock, Close, Error } kind;
    std::vector<uint8_t> bytes;
  };

  void Feed(const std::vector<uint8_t>& bytes) { events.push_back({RecvEvent::Data, bytes}); }
  void FeedWouldBlock() { events.push_back({RecvEvent::WouldBlock, {}}); }
  void FeedClose() { events.push_back({RecvEvent::Close, {}}); }
  void FeedError() { events.push_back({RecvEvent::Error, {}}); }

  // --- knobs
  bool resolveOk = true;
  uint32_t address = 0x0100007F;  // 127.0.0.1 in network order on little-endian hosts
  bool openOk = true;
  bool nonBlockingOk = true;
  ConnectStart connectStart = ConnectStart::InProgress;
  std::deque<ConnectPoll> polls;  // then Connected
  long sendLimit = -1;            // >= 0: every Send sends at most this many bytes
  bool closeSocketOk = true;
  size_t maxRecvChunk = 0;        // > 0: every Recv hands out at most this many bytes
  std::string modulePath = "/games/server/TovrelServer.dll";
  bool modulePathOk = true;
  bool createOk = true;
  bool writeOk = true;
  bool closeFileOk = true;
  bool verifyOk = true;
  crypto::UpdateIdentity signedAs{crypto::kUpdateKindServer, 70};  // what a verified file is signed for
  bool storeOk = true;
  std::map<std::string, std::string> smallFiles;

  // --- records
  std::deque<RecvEvent> events;
  std::vector<std::vector<uint8_t>> sent;
  int resolves = 0;
  int openSockets = 0;
  int socketsOpened = 0;
  int openFiles = 0;
  std::map<std::string, std::vector<uint8_t>> files;
  std::vector<std::string> deleted;               // names that were there and were removed
  std::vector<std::vector<uint8_t>> verified;     // the images handed to VerifyUpdate
  std::vector<std::pair<std::string, std::string>> stored;  // (from, to)
  uint32_t now = 0;

  uint32_t NowMs() override { return now; }

  bool ResolveIpv4(const char*, uint32_t* addressNet) override {
    ++resolves;
    if (!resolveOk) return false;
    *addressNet = address;
    return true;
  }
  bool OpenTcpSocket(SocketId* out) override {
    if (!openOk) return false;
    ++openSockets;
    *out = 100 + socketsOpened++;
    return true;
  }
  bool SetNonBlocking(SocketId) override { return nonBlockingOk; }
  ConnectStart StartConnect(SocketId, uint32_t, uint16_t) override { return connectStart; }
  ConnectPoll PollConnected(SocketId) override {
    if (polls.empty()) return ConnectPoll::Connected;
    const ConnectPoll p = polls.front();
    polls.pop_front();
    return p;
  }
  long Send(SocketId, const uint8_t* data, size_t length) override {
    const size_t n = sendLimit >= 0 && static_cast<size_t>(sendLimit) < length ? static_cast<size_t>(sendLimit) : length;
    sent.emplace_back(data, data + n);
    return static_cast<long>(n);
  }
  long Recv(SocketId, uint8_t* buffer, size_t capacity) override {
    if (events.empty()) return kIoWouldBlock;
    RecvEvent& e = events.front();
    switch (e.kind) {
      case RecvEvent::WouldBlock: events.pop_front(); return kIoWouldBlock;
      case RecvEvent::Close: return 0;
      case RecvEvent::Error: return kIoError;
      case RecvEvent::Data: break;
    }
    size_t n = e.bytes.size() < capacity ? e.bytes.size() : capacity;
    if (maxRecvChunk > 0 && n > maxRecvChunk) n = maxRecvChunk;
    for (size_t i = 0; i < n; ++i) buffer[i] = e.bytes[i];
    e.bytes.erase(e.bytes.begin(), e.bytes.begin() + static_cast<long>(n));
    if (e.bytes.empty()) events.pop_front();
    return static_cast<long>(n);
  }
  bool CloseSocket(SocketId) override {
    --openSockets;
    return closeSocketOk;
  }
  bool ModulePath(std::string* out) override {
    if (!modulePathOk) return false;
    *out = modulePath;
    return true;
  }
  bool CreateUpdateFile(const std::string& path, FileId* out) override {
    if (!createOk || files.count(path) != 0) return false;  // only where nothing is
    files[path].clear();
    current_ = path;
    ++openFiles;
    *out = &current_;
    return true;
  }
  bool WriteUpdateFile(FileId, const uint8_t* data, size_t length) override {
    if (!writeOk) return false;
    files[current_].insert(files[current_].end(), data, data + length);
    return true;
  }
  bool CloseUpdateFile(FileId) override {
    --openFiles;
    return closeFileOk;
  }
  bool DeleteUpdateFile(const std::string& path) override {
    if (files.erase(path) == 0) return false;
    deleted.push_back(path);
    return true;
  }
  bool VerifyUpdate(const uint8_t* image, size_t length, crypto::UpdateIdentity* signedFor) override {
    verified.emplace_back(image, image + length);
    *signedFor = signedAs;
    return verifyOk;
  }
  bool StoreUpdateFile(FileId, const std::string& from, const std::string& to) override {
    stored.emplace_back(from, to);
    if (!storeOk || files.count(from) == 0) return false;
    files[to] = files[from];
    files.erase(from);
    return true;
  }
  bool ReadSmallFile(const std::string& path, size_t maxBytes, std::string* out) override {
    auto it = smallFiles.find(path);
    if (it == smallFiles.end() || it->second.size() > maxBytes) return false;
    *out = it->second;
    return true;
  }

 private:
  std::string current_;
};

// Builders of master answers.
inline void PutLe32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline std::vector<uint8_t> Le32(uint32_t v) {
  std::vector<uint8_t> out;
  PutLe32(&out, v);
  return out;
}

struct DataAnswer {
  std::string serverMessage;
  std::string clientMessage;
  std::vector<std::vector<uint8_t>> checks;      // wire bytes each
  std::vector<std::vector<uint8_t>> detections;  // wire bytes each
  int checkCount = -1;
  int detectionCount = -1;

  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> out;
    for (const std::string* t : {&serverMessage, &clientMessage}) {
      out.push_back(static_cast<uint8_t>(t->size()));
      out.insert(out.end(), t->begin(), t->end());
    }
    out.push_back(static_cast<uint8_t>(checkCount >= 0 ? checkCount : static_cast<int>(checks.size())));
    for (const auto& c : checks) out.insert(out.end(), c.begin(), c.end());
    out.push_back(static_cast<uint8_t>(detectionCount >= 0 ? detectionCount : static_cast<int>(detections.size())));
    for (const auto& d : detections) out.insert(out.end(), d.begin(), d.end());
    return out;
  }
};

// A check entry: kind byte and 28 bytes of `fill`.
inline std::vector<uint8_t> CheckEntryBytes(uint8_t kind, uint8_t fill) {
  std::vector<uint8_t> out(29, fill);
  out[0] = kind;
  return out;
}

// A detection entry: head a, b, c, d, 4 bytes x, length L, then `length` bytes of data.
inline std::vector<uint8_t> DetectionEntryBytes(uint16_t id, uint8_t kind, uint32_t length,
                                                size_t dataBytes, uint8_t fill = 0x5A) {
  std::vector<uint8_t> out = {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), kind, 0, 1, 2, 3, 4};
  PutLe32(&out, length);
  out.insert(out.end(), dataBytes, fill);
  return out;
}

}  // namespace tovrel::master::testing
