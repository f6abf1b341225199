// BSD-socket and stdio back end of the master seam (Linux hosts: tests, tools, fuzzing).
#include "tovrel/master/master_io.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "master_protocol.h"
#include "tovrel/crypto/update_signature.h"
#include "tovrel/master/master_settings.h"

namespace tovrel::master {
namespace {

bool ReadWholeFile(const std::string& path, size_t maxBytes, std::string* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  out->clear();
  char buffer[4096];
  bool ok = true;
  for (;;) {
    const size_t got = std::fread(buffer, 1, sizeof buffer, f);
    if (got == 0) break;
    if (out->size() + got > maxBytes) {
      ok = false;
      break;
    }
    out->append(buffer, got);
  }
  if (std::ferror(f)) ok = false;
  std::fclose(f);
  return ok;
}

class PosixMasterIo final : public MasterIo {
 public:
  PosixMasterIo(void* moduleHandle, const uint8_t* key) : moduleHandle_(moduleHandle) {
    if (key != nullptr) {
      std::memcpy(key_, key, sizeof key_);
      haveKey_ = true;
    } else {
      haveKey_ = crypto::ParsePublicKeyHex(kUpdatePublicKeyHex, key_);
    }
  }

  uint32_t NowMs() override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                                 static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
  }

  bool ResolveIpv4(const char* host, uint32_t* addressNet) override {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &result) != 0 || result == nullptr) return false;
    bool found = false;
    for (addrinfo* ai = result; ai != nullptr; ai = ai->ai_next) {
      if (ai->ai_family == AF_INET && ai->ai_addrlen >= sizeof(sockaddr_in)) {
        sockaddr_in sin;
        std::memcpy(&sin, ai->ai_addr, sizeof sin);
        *addressNet = sin.sin_addr.s_addr;
        found = true;
        break;
      }
    }
    freeaddrinfo(result);
    return found;
  }

  bool OpenTcpSocket(SocketId* out) override {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    *out = fd;
    return true;
  }

  bool SetNonBlocking(SocketId socket) override {
    const int fd = static_cast<int>(socket);
    const int flags = fcntl(fd, F_GETFL, 0);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
  }

  ConnectStart StartConnect(SocketId socket, uint32_t addressNet, uint16_t port) override {
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(port);
    sin.sin_addr.s_addr = addressNet;
    if (::connect(static_cast<int>(socket), reinterpret_cast<sockaddr*>(&sin), sizeof sin) == 0) {
      return ConnectStart::Connected;
    }
    return errno == EINPROGRESS ? ConnectStart::InProgress : ConnectStart::Failed;
  }

  // poll() in place of select(): the same zero-time-out check without the FD_SETSIZE limit.
  ConnectPoll PollConnected(SocketId socket) override {
    pollfd p{};
    p.fd = static_cast<int>(socket);
    p.events = POLLOUT;
    const int n = ::poll(&p, 1, 0);
    if (n < 0) return errno == EINTR ? ConnectPoll::NotReady : ConnectPoll::Error;
    if (n == 0) return ConnectPoll::NotReady;
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
      return ConnectPoll::Refused;
    }
    return (p.revents & POLLOUT) ? ConnectPoll::Connected : ConnectPoll::Refused;
  }

  long Send(SocketId socket, const uint8_t* data, size_t length) override {
    const ssize_t n = ::send(static_cast<int>(socket), data, length, MSG_NOSIGNAL);
    if (n >= 0) return static_cast<long>(n);
    return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? kIoWouldBlock : kIoError;
  }

  long Recv(SocketId socket, uint8_t* buffer, size_t capacity) override {
    const ssize_t n = ::recv(static_cast<int>(socket), buffer, capacity, 0);
    if (n >= 0) return static_cast<long>(n);
    return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? kIoWouldBlock : kIoError;
  }

  bool CloseSocket(SocketId socket) override { return ::close(static_cast<int>(socket)) == 0; }

  bool ModulePath(std::string* out) override {
    char path[PATH_MAX];
    if (moduleHandle_ != nullptr) {
      Dl_info info{};
      if (dladdr(moduleHandle_, &info) == 0 || info.dli_fname == nullptr) return false;
      if (realpath(info.dli_fname, path) == nullptr) return false;
    } else {
      const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
      if (n <= 0) return false;
      path[n] = '\0';
    }
    *out = path;
    return true;
  }

  bool CreateUpdateFile(const std::string& path, FileId* out) override {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    *out = f;
    return true;
  }

  bool WriteUpdateFile(FileId file, const uint8_t* data, size_t length) override {
    return std::fwrite(data, 1, length, static_cast<FILE*>(file)) == length;
  }

  bool CloseUpdateFile(FileId file) override { return std::fclose(static_cast<FILE*>(file)) == 0; }

  bool DeleteUpdateFile(const std::string& path) override { return std::remove(path.c_str()) == 0; }

  bool VerifyUpdateFile(const std::string& path) override {
    if (!haveKey_) return false;
    std::string bytes;
    if (!ReadWholeFile(path, protocol::kMaxUpdateSize, &bytes)) return false;
    return crypto::VerifyUpdateImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), key_);
  }

  bool ReadSmallFile(const std::string& path, size_t maxBytes, std::string* out) override {
    return ReadWholeFile(path, maxBytes, out);
  }

 private:
  void* moduleHandle_;
  uint8_t key_[crypto::kP256PublicKeySize] = {};
  bool haveKey_ = false;
};

}  // namespace

std::unique_ptr<MasterIo> CreateSystemMasterIo(void* moduleHandle, const uint8_t* updatePublicKey) {
  return std::make_unique<PosixMasterIo>(moduleHandle, updatePublicKey);
}

}  // namespace tovrel::master
