// The fake master's conversation: version queries, data, update download, detection reports.
#include "fake_master_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "tovrel/master/detection_report.h"
#include "update_signer.h"

namespace {

// Limit on each single recv through SO_RCVTIMEO, not on a whole connection: the wait starts again
// with each call.
constexpr int kReceiveTimeoutSeconds = 30;

// Reads exactly `length` bytes; false on close, error or time-out.
bool RecvAll(int fd, uint8_t* buffer, size_t length) {
  size_t have = 0;
  while (have < length) {
    // TCP may deliver less than asked for. With length 12 and 5 bytes arriving first, the next
    // recv asks for 7 at buffer + 5.
    const ssize_t n = ::recv(fd, buffer + have, length - have, 0);
    if (n <= 0) return false;
    have += static_cast<size_t>(n);
  }
  return true;
}

// Shifting puts the low byte first whatever the byte order of the machine: 130 becomes 82 00 00
// 00.
void PutLe32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// An empty path means stdout, flushed so that a reader on a pipe sees each line at once. A file is
// opened and closed per line for the same reason, and a line is dropped when the file cannot be
// opened. Event and Report call this with mutex_ held.
void AppendLine(const std::string& path, const std::string& line) {
  if (path.empty()) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    return;
  }
  FILE* f = std::fopen(path.c_str(), "a");
  if (f == nullptr) return;
  std::fprintf(f, "%s\n", line.c_str());
  std::fclose(f);
}

std::string Escaped(const char* text) {
  std::string out;
  for (const char* p = text; *p != '\0'; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    // The blank is escaped too, so a name stays one word in the report line: "a b" becomes a\x20b.
    // Escaping the backslash itself keeps a typed "\x20" distinct from an escaped blank.
    if (c > 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

}  // namespace

// Must succeed before Serve, which polls the socket opened here. The port file is written last,
// after listen, so whoever finds it can connect at once.
bool FakeMaster::Start(std::string* error) {
  if (!script_.updateFile.empty()) {
    std::ifstream in(script_.updateFile, std::ios::binary);
    if (!in) { *error = "cannot read update file " + script_.updateFile; return false; }
    update_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A trial signature, so a bad key shows at start rather than at the first download.
    std::vector<uint8_t> signedFile;
    if (!script_.signKey.empty() && !SignUpdate(update_, {}, script_.signKey, &signedFile, error)) return false;
  }

  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) { *error = "socket failed"; return false; }
  const int on = 1;
  // Lets a restarted server bind a fixed port while old connections on it are still in TIME_WAIT.
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_port = htons(script_.port);
  if (inet_pton(AF_INET, script_.bind.c_str(), &sin.sin_addr) != 1) { *error = "bad --bind address"; return false; }
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0 || ::listen(listenFd_, 16) != 0) {
    *error = "cannot listen on " + script_.bind + ":" + std::to_string(script_.port);
    return false;
  }
  socklen_t size = sizeof sin;
  // With port 0 the system has picked the port, so the real one is read back into sin for the
  // event line and the port file.
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&sin), &size);
  const unsigned port = ntohs(sin.sin_port);
  Event("listening on " + script_.bind + ":" + std::to_string(port));
  if (!script_.portFile.empty()) {
    // Written under another name and renamed, so a reader never sees half a number.
    const std::string temp = script_.portFile + ".tmp";
    FILE* f = std::fopen(temp.c_str(), "w");
    if (f == nullptr) { *error = "cannot write " + script_.portFile; return false; }
    std::fprintf(f, "%u\n", port);
    std::fclose(f);
    std::rename(temp.c_str(), script_.portFile.c_str());
  }
  return true;
}

// The stop conditions are checked once per round. The poll below waits at most 100 ms, so a quit
// file or the end of the lifetime is noticed soon even when nobody connects.
int FakeMaster::Serve() {
  const auto start = std::chrono::steady_clock::now();
  int accepted = 0;
  for (;;) {
    // Counts connections that ended, not those accepted, so the loop does not stop on a
    // conversation that has only begun. With a limit of 1, a second client can still be accepted
    // while the first is being served.
    if (script_.maxConnections > 0 && finished_.load() >= script_.maxConnections) break;
    if (script_.lifetimeSeconds > 0 &&
        std::chrono::steady_clock::now() - start >= std::chrono::seconds(script_.lifetimeSeconds)) {
      Event("lifetime over");
      break;
    }
    if (!script_.quitFile.empty() && ::access(script_.quitFile.c_str(), F_OK) == 0) {
      Event("quit file found");
      break;
    }
    pollfd p{listenFd_, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    const int id = ++accepted;
    // fd and id are copied because they go out of scope with this round. HandleConnection returns
    // from many places without closing fd, so the one close is here, and the connection counts as
    // finished only after it.
    std::thread([this, fd, id] {
      HandleConnection(fd, id);
      ::close(fd);
      ++finished_;
    }).detach();
  }
  ::close(listenFd_);
  return 0;
}

// The first byte picks the conversation: the report opcode leads to HandleReports, and any other
// value is taken as the kind of a version query, whose second byte must be 0.
void FakeMaster::HandleConnection(int fd, int id) {
  timeval timeout{kReceiveTimeoutSeconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  const int on = 1;
  // Without this, Nagle's algorithm could merge the small pieces that SendAll sends when split is
  // set.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  const std::string tag = "connection " + std::to_string(id) + ": ";

  uint8_t first = 0;
  if (!RecvAll(fd, &first, 1)) { Event(tag + "closed before a request"); return; }
  if (first == tovrel::master::kDetectionReportOpcode) { HandleReports(fd, id, first); return; }

  uint8_t second = 0;
  if (!RecvAll(fd, &second, 1)) { Event(tag + "closed inside the version query"); return; }
  uint8_t kind = first;
  // Each round answers one version query and reads the request after it. Only a further version
  // query loops; a data or update request ends the conversation. An update therefore goes with the
  // kind and version of the latest query.
  for (;;) {
    // The check on kind also keeps the index into versionQueries_ within its two elements.
    if (kind > 1 || second != 0) { Event(tag + "bad version query"); return; }
    if (script_.fault == "close-after-query") { Event(tag + "fault: closed after the query"); return; }
    if (script_.fault == "stall") {
      Event(tag + "fault: stalling");
      uint8_t ignored;
      // Drops what arrives and answers nothing, until the client closes, an error occurs or the
      // receive time-out passes.
      while (::recv(fd, &ignored, 1, 0) > 0) {}
      return;
    }
    const uint32_t version = NextVersion(kind);
    Event(tag + "version query kind " + std::to_string(kind) + " -> " + std::to_string(version));
    std::vector<uint8_t> answer;
    PutLe32(&answer, version);
    if (!SendAll(fd, answer)) return;

    uint8_t request = 0;
    if (!RecvAll(fd, &request, 1)) { Event(tag + "closed"); return; }
    if (request == 1) {  // a version query of the client kind follows
      kind = 1;
      // The request byte just read was already the first byte of the new query, so only its second
      // byte is still to come.
      if (!RecvAll(fd, &second, 1)) { Event(tag + "closed inside the version query"); return; }
      continue;
    }
    if (request == 2) {
      std::vector<uint8_t> data = DataAnswer();
      if (script_.fault == "truncate-data" && !data.empty()) {
        // One missing byte is enough: the client waits for the rest of the last field and meets
        // the close instead.
        data.pop_back();
        Event(tag + "data request (fault: truncated)");
        SendAll(fd, data);
        return;
      }
      Event(tag + "data request -> " + std::to_string(data.size()) + " bytes");
      SendAll(fd, data);
    } else if (request == 0) {
      std::vector<uint8_t> file;
      std::string error;
      if (!UpdateFor(kind, version, &file, &error)) { Event(tag + "cannot sign: " + error); return; }
      std::vector<uint8_t> bytes;
      // The announced size is independent of the bytes sent, so a script can announce more or less
      // than the file holds.
      const uint32_t size = script_.updateSize >= 0 ? static_cast<uint32_t>(script_.updateSize)
                                                    : static_cast<uint32_t>(file.size());
      PutLe32(&bytes, size);
      size_t body = file.size();
      // The size field keeps its full value. For a 1001-byte file, 1001 is announced and 500 bytes
      // follow.
      if (script_.fault == "truncate-update") body /= 2;
      bytes.insert(bytes.end(), file.begin(), file.begin() + static_cast<long>(body));
      Event(tag + "update request -> size " + std::to_string(size) + ", " + std::to_string(body) + " bytes sent");
      SendAll(fd, bytes);
      if (script_.fault == "truncate-update") return;  // the download breaks off
    } else {
      Event(tag + "unknown request " + std::to_string(request));
      return;
    }
    // Wait for the module to close its end.
    uint8_t ignored;
    // Closing with unread bytes could reset the connection and cost the client the end of the
    // answer, so they are read and dropped. The time-out ends the wait if the client stays silent.
    while (::recv(fd, &ignored, 1, 0) > 0) {}
    return;
  }
}

// HandleConnection has already taken the first byte off the stream, so it is put back at the front
// of the buffer and only the rest is read.
void FakeMaster::HandleReports(int fd, int id, uint8_t first) {
  uint8_t bytes[tovrel::master::kDetectionReportSize];
  bytes[0] = first;
  for (;;) {
    if (!RecvAll(fd, bytes + 1, sizeof bytes - 1)) return;
    tovrel::master::DetectionReport report;
    char name[tovrel::master::kReportNameSize + 1];
    // Reports have a fixed size, so after a bad one the next still starts at a known place and the
    // loop can go on.
    if (!tovrel::master::ParseDetectionReport(bytes, script_.scramble, &report, name)) {
      Report("bad report on connection " + std::to_string(id));
    } else {
      char ip[INET_ADDRSTRLEN] = "";
      in_addr address{};
      address.s_addr = report.playerAddressNet;
      inet_ntop(AF_INET, &address, ip, sizeof ip);
      char line[256];
      std::snprintf(line, sizeof line, "report local_port=%u detection=%u ip=%s port=%u name=%s",
                    ntohs(report.localPortNet), report.detection, ip, ntohs(report.playerPortNet),
                    Escaped(name).c_str());
      Report(line);
    }
    // The first byte of the next report is read alone, because a close at this point is the normal
    // end of the connection.
    if (!RecvAll(fd, bytes, 1)) return;
  }
}

bool FakeMaster::SendAll(int fd, const std::vector<uint8_t>& bytes) {
  // Without split everything goes in one piece. With split 4, 10 bytes go out as 4, 4 and 2 with
  // two pauses between them.
  const size_t piece = script_.split == 0 ? bytes.size() : script_.split;
  size_t sent = 0;
  while (sent < bytes.size()) {
    const size_t want = std::min(piece, bytes.size() - sent);
    // MSG_NOSIGNAL turns a send to a closed peer into an error return; otherwise SIGPIPE would end
    // the whole process.
    const ssize_t n = ::send(fd, bytes.data() + sent, want, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
    if (script_.split != 0 && sent < bytes.size()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

bool FakeMaster::UpdateFor(uint8_t kind, uint32_t version, std::vector<uint8_t>* file, std::string* error) const {
  if (script_.signKey.empty()) {
    *file = update_;
    return true;
  }
  tovrel::crypto::UpdateIdentity identity;
  // -1 means not set, so 0 is a real override and can force the server kind.
  identity.kind = static_cast<uint8_t>(script_.signKind >= 0 ? script_.signKind : kind);
  identity.version = script_.signVersion >= 0 ? static_cast<uint32_t>(script_.signVersion) : version;
  return SignUpdate(update_, identity, script_.signKey, file, error);
}

// The counters belong to the server, not to a connection, so the sequence runs on across clients
// and needs the lock. With {69, 70} the answers are 69, 70, 70 and so on. The list must hold at
// least one value.
uint32_t FakeMaster::NextVersion(uint8_t kind) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::vector<uint32_t>& list = kind == 0 ? script_.serverVersions : script_.clientVersions;
  size_t& n = versionQueries_[kind];
  const uint32_t v = list[std::min(n, list.size() - 1)];
  ++n;
  return v;
}

// Layout: two texts with a length byte each, then a count byte and the check entries, then a count
// byte and the detections. The entries are copied raw.
std::vector<uint8_t> FakeMaster::DataAnswer() const {
  std::vector<uint8_t> out;
  for (const std::string* text : {&script_.serverMessage, &script_.clientMessage}) {
    // The length has one byte, so a longer text is cut to 255.
    const size_t n = std::min<size_t>(text->size(), 255);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), text->begin(), text->begin() + static_cast<long>(n));
  }
  // An override changes only the count byte: checkCount 5 with two entries sends 5 followed by
  // those two.
  out.push_back(static_cast<uint8_t>(script_.checkCount >= 0 ? script_.checkCount : static_cast<int>(script_.checkEntries.size())));
  for (const auto& entry : script_.checkEntries) out.insert(out.end(), entry.begin(), entry.end());
  out.push_back(static_cast<uint8_t>(script_.detectionCount >= 0 ? script_.detectionCount : static_cast<int>(script_.detections.size())));
  for (const auto& entry : script_.detections) out.insert(out.end(), entry.begin(), entry.end());
  return out;
}

// Takes mutex_, which is not recursive, so it must not be called with the lock held, as inside
// NextVersion.
void FakeMaster::Event(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  AppendLine(script_.eventLog, line);
}

// Shares the lock with Event because both logs may go to stdout or to the same file.
void FakeMaster::Report(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  AppendLine(script_.reportLog, line);
}
