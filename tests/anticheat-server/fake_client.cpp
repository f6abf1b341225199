// tovrel-fake-client: a scripted game client for the end-to-end session. It joins a tovrel-host
// server with the host's game protocol and answers the server module's frames like a client
// module would (or stays silent), printing one line per event for the test script to check.
//   tovrel-fake-client --server A.B.C.D:PORT [--bind A.B.C.D] [--name N] [--identity ID|-]
//                      [--mode answer|silent] [--ask-list] [--seconds N]
//                      [--check-crc HEX] [--cheat]
// Memory checks are answered with the CRC given by --check-crc (the value the master's check entry
// expects); --cheat reports a hit on the first detection-list entry instead.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame/byte_reader.h"
#include "frame/opcodes.h"
#include "frame/packet_frame.h"
#include "server/core/memory_check.h"

namespace {

using namespace tovrel;

// Plays one game client over a single UDP socket. main fills the options, and Run joins, then
// polls, pings and dispatches datagrams until the time is up or the server kicks it. Handle tries
// each datagram as a module frame first and as the host's text protocol second; HandleFrame
// replies according to the opcode. Events are printed through Say, and the exit code gives the
// outcome: 0 for a full run, 2 for bad arguments or setup, 3 for a kick.
struct Options {
  std::string server;
  std::string bind = "127.0.0.1";
  std::string name = "Fake";
  std::string identity = "-";
  bool silent = false;
  bool askList = false;
  int seconds = 60;
  uint32_t checkCrc = 0;
  bool cheat = false;
};

// Splits at the last colon and accepts only a numeric IPv4 address, since inet_pton does no name
// lookup. Returns false without a colon, which also covers an empty string.
bool ParseEndpoint(const std::string& text, sockaddr_in* out) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  *out = sockaddr_in{};
  out->sin_family = AF_INET;
  out->sin_port = htons(static_cast<uint16_t>(std::atoi(text.c_str() + colon + 1)));
  return inet_pton(AF_INET, text.substr(0, colon).c_str(), &out->sin_addr) == 1;
}

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  // Output to a pipe or file is normally held back in a buffer; flushing lets a reading script see
  // each event as it happens.
  std::fflush(stdout);
}

class FakeClient {
 public:
  explicit FakeClient(const Options& o) : o_(o) {}

  int Run() {
    sockaddr_in local{};
    // The port stays 0, so the system picks a free one and several clients can share an address.
    local.sin_family = AF_INET;
    if (!ParseEndpoint(o_.server, &server_) || inet_pton(AF_INET, o_.bind.c_str(), &local.sin_addr) != 1) {
      Say("error bad address");
      return 2;
    }
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      Say("error cannot bind");
      return 2;
    }
    SendText("JOIN " + o_.name + " " + o_.identity);
    // The steady clock keeps the run length and ping spacing unaffected by changes to the system
    // time.
    const auto start = std::chrono::steady_clock::now();
    auto lastPing = start;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(o_.seconds)) {
      pollfd p{fd_, POLLIN, 0};
      // The 20 ms timeout keeps the loop turning for the pings and the deadline even when nothing
      // arrives.
      if (poll(&p, 1, 20) > 0) {
        uint8_t buffer[65536];
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        // A kick ends the run here, so neither LEAVE nor the pong total follows.
        if (n > 0 && !Handle(buffer, static_cast<size_t>(n))) return 3;
      }
      if (std::chrono::steady_clock::now() - lastPing > std::chrono::milliseconds(500)) {
        SendText("PING x");
        lastPing = std::chrono::steady_clock::now();
      }
    }
    SendText("LEAVE");
    Say("pongs " + std::to_string(pongs_));
    return 0;
  }

 private:
  void SendText(const std::string& text) {
    sendto(fd_, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&server_), sizeof server_);
  }
  void SendPayload(const std::vector<uint8_t>& payload) {
    // Leaves room for the header that WriteFrame puts with the payload.
    std::vector<uint8_t> frame(payload.size() + kFrameHeaderSize);
    WriteFrame(payload.data(), payload.size(), frame.data());
    sendto(fd_, frame.data(), frame.size(), 0, reinterpret_cast<const sockaddr*>(&server_), sizeof server_);
  }

  // False when kicked.
  bool Handle(const uint8_t* data, size_t size) {
    const uint8_t* payload;
    size_t n;
    if (ParseFrame(data, size, &payload, &n)) {
      HandleFrame(payload, n);
      return true;
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (text.rfind("WELCOME ", 0) == 0) {
      // The welcome is announced once, however often the server repeats it.
      if (!welcomed_) Say("joined " + text.substr(8));
      welcomed_ = true;
    } else if (text.rfind("KICKED ", 0) == 0) {
      Say("kicked " + text.substr(7));
      return false;
    } else if (text.rfind("PONG", 0) == 0) {
      if (++pongs_ == 1) Say("pong");  // the game's own traffic gets through
    }
    // Text with no known prefix is ignored and the session goes on.
    return true;
  }

  void HandleFrame(const uint8_t* p, size_t n) {
    Say("frame " + std::to_string(p[0]) + " " + std::to_string(n));
    if (p[0] == kOpPlayerList) {
      std::string text(reinterpret_cast<const char*>(p + 1), n - 1);
      // Newlines become bars so that the whole list stays one line of output.
      for (auto& c : text) c = c == '\n' ? '|' : c;
      Say("list " + text);
      return;
    }
    // Silent mode stops only the answers: the frame line and the player list above are still
    // printed.
    if (o_.silent) return;
    switch (p[0]) {
      case kOpHello: SendPayload({kOpHello, 0}); break;
      case kOpVersion: SendPayload({kOpVersion, 1}); break;
      case kOpGuid:
        // A request of another size prints no GUID but is still answered.
        if (n == kGuidRequestSize) {
          char hex[33];
          // Each call writes two digits and a terminator that the next pair overwrites; the last
          // terminator lands in hex[32].
          for (size_t i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", p[1 + i]);
          Say(std::string("guid ") + hex);
        }
        SendPayload({kOpGuid});
        break;
      case kOpGameBuild:
        SendPayload({kOpGameBuild, 1});
        // The answer to this opcode counts as the end of the handshake. The line is printed once,
        // while the answer and the optional list request go out every time.
        if (!handshakeDone_) Say("handshake complete");
        handshakeDone_ = true;
        if (o_.askList) SendPayload({kOpPlayerList});
        break;
      case kOpDetectionList: SendPayload({kOpDetectionList}); break;
      case kOpMemoryCheck:
        // A request of the wrong size gets no answer, because AnswerCheck reads fixed positions in
        // it.
        if (n == kMemoryCheckRequestSize) AnswerCheck(p);
        break;
      case kOpMessage:
        Say("message " + std::string(reinterpret_cast<const char*>(p + 1), n - 1));
        SendPayload({kOpMessage});
        break;
      default: break;
    }
  }

  // The client module's answer as docs/anticheat-server.md lays it out.
  void AnswerCheck(const uint8_t* p) {
    using server::CheckKeyByte;
    // The counter travels in the clear and selects the key bytes, so both sides can derive the
    // same ones.
    const uint8_t counter = p[1];
    uint8_t body[kMemoryCheckRequestBody];
    // XOR with the key byte for each position restores the body: the offset is at 1, the length at
    // 5 and the nonce at 9.
    for (size_t i = 0; i < sizeof body; ++i) body[i] = p[2 + i] ^ CheckKeyByte(counter, i, server::kCheckKeyRequest);
    uint8_t plain[kMemoryCheckAnswerBody] = {};
    // The CRC fills bytes 0 to 3 and the request's nonce bytes 4 to 7, which ties the answer to
    // this request. The option's CRC is sent as it is; no memory is read.
    StoreU32(plain, o_.checkCrc);
    std::memcpy(plain + 4, body + 9, 4);  // the nonce
    // Byte 8 flags a hit and byte 9 is the index of the entry, 0 being the first.
    plain[8] = o_.cheat ? 1 : 0;
    plain[9] = 0;
    std::vector<uint8_t> answer = {kOpMemoryCheck, counter};
    // The same counter is used with the answer's own key constant, not the request's.
    for (size_t i = 0; i < sizeof plain; ++i) answer.push_back(plain[i] ^ CheckKeyByte(counter, i, server::kCheckKeyAnswer));
    Say("check " + std::to_string(counter) + " offset " + std::to_string(ByteReader::LoadU32(body + 1)) + " length " +
        std::to_string(ByteReader::LoadU32(body + 5)));
    SendPayload(answer);
  }

  Options o_;
  int fd_ = -1;
  sockaddr_in server_{};
  bool welcomed_ = false;
  bool handshakeDone_ = false;
  int pongs_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    // These two flags take no value; the options below consume the next argument too, and a
    // missing value or unknown name exits with 2.
    if (name == "--ask-list" || name == "--cheat") {
      (name == "--cheat" ? o.cheat : o.askList) = true;
      continue;
    }
    if (i + 1 >= argc) return 2;
    const std::string value = argv[++i];
    if (name == "--server") o.server = value;
    else if (name == "--bind") o.bind = value;
    else if (name == "--name") o.name = value;
    else if (name == "--identity") o.identity = value;
    else if (name == "--mode") o.silent = value == "silent";
    else if (name == "--seconds") o.seconds = std::atoi(value.c_str());
    else if (name == "--check-crc") o.checkCrc = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 16));
    else return 2;
  }
  // Without --server the address is empty, so Run reports a bad address and returns 2.
  return FakeClient(o).Run();
}
