// Winsock and file back end of the master seam.
#include "tovrel/master/master_io.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "master_protocol.h"
#include "tovrel/crypto/update_signature.h"
#include "tovrel/master/master_settings.h"

namespace tovrel::master {
namespace {

std::wstring Widen(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
  return out;
}

std::string Narrow(const wchar_t* text, size_t length) {
  if (length == 0) return std::string();
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), &out[0], n, nullptr, nullptr);
  return out;
}

bool ReadWholeFile(const std::string& path, size_t maxBytes, std::string* out) {
  FILE* f = _wfopen(Widen(path).c_str(), L"rb");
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

class WinMasterIo final : public MasterIo {
 public:
  WinMasterIo(void* moduleHandle, const uint8_t* key) : module_(static_cast<HMODULE>(moduleHandle)) {
    // Reference-counted by Winsock: harmless when the module has started it already.
    WSADATA data;
    started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    if (key != nullptr) {
      std::memcpy(key_, key, sizeof key_);
      haveKey_ = true;
    } else {
      haveKey_ = crypto::ParsePublicKeyHex(kUpdatePublicKeyHex, key_);
    }
  }
  ~WinMasterIo() override {
    if (started_) WSACleanup();
  }

  uint32_t NowMs() override { return GetTickCount(); }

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
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return false;
    *out = static_cast<SocketId>(s);
    return true;
  }

  bool SetNonBlocking(SocketId socket) override {
    u_long on = 1;
    return ioctlsocket(static_cast<SOCKET>(socket), FIONBIO, &on) == 0;
  }

  ConnectStart StartConnect(SocketId socket, uint32_t addressNet, uint16_t port) override {
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(port);
    sin.sin_addr.s_addr = addressNet;
    if (::connect(static_cast<SOCKET>(socket), reinterpret_cast<sockaddr*>(&sin), sizeof sin) == 0) {
      return ConnectStart::Connected;
    }
    return WSAGetLastError() == WSAEWOULDBLOCK ? ConnectStart::InProgress : ConnectStart::Failed;
  }

  // A failed handshake shows in the exception set, a standing connection in the write set.
  ConnectPoll PollConnected(SocketId socket) override {
    const SOCKET s = static_cast<SOCKET>(socket);
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    timeval zero{0, 0};
    const int n = ::select(0, nullptr, &writable, &failed, &zero);
    if (n == SOCKET_ERROR) return ConnectPoll::Error;
    if (n == 0) return ConnectPoll::NotReady;
    return FD_ISSET(s, &writable) ? ConnectPoll::Connected : ConnectPoll::Refused;
  }

  long Send(SocketId socket, const uint8_t* data, size_t length) override {
    const int n = ::send(static_cast<SOCKET>(socket), reinterpret_cast<const char*>(data),
                         static_cast<int>(length), 0);
    if (n != SOCKET_ERROR) return n;
    return WSAGetLastError() == WSAEWOULDBLOCK ? kIoWouldBlock : kIoError;
  }

  long Recv(SocketId socket, uint8_t* buffer, size_t capacity) override {
    const int n = ::recv(static_cast<SOCKET>(socket), reinterpret_cast<char*>(buffer),
                         static_cast<int>(capacity), 0);
    if (n != SOCKET_ERROR) return n;
    return WSAGetLastError() == WSAEWOULDBLOCK ? kIoWouldBlock : kIoError;
  }

  bool CloseSocket(SocketId socket) override { return closesocket(static_cast<SOCKET>(socket)) == 0; }

  bool ModulePath(std::string* out) override {
    wchar_t path[1024];
    const DWORD n = GetModuleFileNameW(module_, path, 1024);
    if (n == 0 || n >= 1024) return false;
    wchar_t longPath[1024];
    const DWORD m = GetLongPathNameW(path, longPath, 1024);
    if (m == 0 || m >= 1024) return false;
    *out = Narrow(longPath, m);
    return true;
  }

  bool CreateUpdateFile(const std::string& path, FileId* out) override {
    FILE* f = _wfopen(Widen(path).c_str(), L"wb");
    if (f == nullptr) return false;
    *out = f;
    return true;
  }

  bool WriteUpdateFile(FileId file, const uint8_t* data, size_t length) override {
    return std::fwrite(data, 1, length, static_cast<FILE*>(file)) == length;
  }

  bool CloseUpdateFile(FileId file) override { return std::fclose(static_cast<FILE*>(file)) == 0; }

  bool DeleteUpdateFile(const std::string& path) override {
    return DeleteFileW(Widen(path).c_str()) != 0;
  }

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
  HMODULE module_;
  bool started_ = false;
  uint8_t key_[crypto::kP256PublicKeySize] = {};
  bool haveKey_ = false;
};

}  // namespace

std::unique_ptr<MasterIo> CreateSystemMasterIo(void* moduleHandle, const uint8_t* updatePublicKey) {
  return std::make_unique<WinMasterIo>(moduleHandle, updatePublicKey);
}

}  // namespace tovrel::master
