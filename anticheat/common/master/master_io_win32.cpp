// Winsock and file back end of the master seam.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cstring>
#include <vector>

#include "socket_api.h"
#include "system_master_io.h"

namespace tovrel::master {
namespace {

// Implements the master seam with Winsock, the system tick counter and Win32 file handles. Paths
// are UTF-8 at the interface and are converted to UTF-16 just before each wide-character call,
// while the module path is converted the other way. The object holds a Winsock reference for its
// lifetime, so its sockets should be used and closed before it is destroyed. An update file is
// created, written, renamed through its open handle and then closed, the rename relying on access
// requested at creation.
std::wstring Widen(const std::string& text) {
  if (text.empty()) return std::wstring();
  // The first call only measures and the second fills the string. With an explicit length no
  // terminator is counted: "é.cfg" is 6 bytes in UTF-8 and gives n = 5.
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
  return out;
}

std::string Narrow(const wchar_t* text, size_t length) {
  // An empty text returns early because the conversion call treats a length of zero as an error.
  if (length == 0) return std::string();
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), &out[0], n, nullptr, nullptr);
  return out;
}

}  // namespace

std::FILE* OpenUtf8FileForReading(const std::string& path) { return _wfopen(Widen(path).c_str(), L"rb"); }

namespace {

class WinMasterIo final : public SystemMasterIo {
 public:
  WinMasterIo(void* moduleHandle, const uint8_t* key)
      : SystemMasterIo(key), module_(static_cast<HMODULE>(moduleHandle)) {
    // Reference-counted by Winsock: harmless when the module has started it already.
    WSADATA data;
    // The outcome is remembered because each WSACleanup must match a successful WSAStartup; an
    // extra one would take away a reference held by other code in the process.
    started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  ~WinMasterIo() override {
    if (started_) WSACleanup();
  }

  // Milliseconds since system start, wrapping after about 49.7 days, so intervals must be taken by
  // unsigned subtraction.
  uint32_t NowMs() override { return GetTickCount(); }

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
    sockaddr_in sin = Ipv4SocketAddress(addressNet, port);
    if (::connect(static_cast<SOCKET>(socket), reinterpret_cast<sockaddr*>(&sin), sizeof sin) == 0) {
      return ConnectStart::Connected;
    }
    // Winsock reports a nonblocking connect still under way as WSAEWOULDBLOCK. The socket must
    // therefore be nonblocking before this call, or connect would wait.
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
    // Winsock ignores the first argument. The zero time-out makes select return at once, with n ==
    // 0 while the handshake is undecided.
    const int n = ::select(0, nullptr, &writable, &failed, &zero);
    if (n == SOCKET_ERROR) return ConnectPoll::Error;
    if (n == 0) return ConnectPoll::NotReady;
    // Here at least one set is marked, so a socket that is not writable must be in the exception
    // set.
    return FD_ISSET(s, &writable) ? ConnectPoll::Connected : ConnectPoll::Refused;
  }

  long Send(SocketId socket, const uint8_t* data, size_t length) override {
    const int n = ::send(static_cast<SOCKET>(socket), reinterpret_cast<const char*>(data),
                         static_cast<int>(length), 0);
    // The count may be smaller than `length`, so callers have to compare it.
    if (n != SOCKET_ERROR) return n;
    return WSAGetLastError() == WSAEWOULDBLOCK ? kIoWouldBlock : kIoError;
  }

  long Recv(SocketId socket, uint8_t* buffer, size_t capacity) override {
    const int n = ::recv(static_cast<SOCKET>(socket), reinterpret_cast<char*>(buffer),
                         static_cast<int>(capacity), 0);
    // Zero is returned unchanged and, for a nonzero capacity, means the peer closed the connection
    // in an orderly way.
    if (n != SOCKET_ERROR) return n;
    return WSAGetLastError() == WSAEWOULDBLOCK ? kIoWouldBlock : kIoError;
  }

  bool CloseSocket(SocketId socket) override { return closesocket(static_cast<SOCKET>(socket)) == 0; }

  bool ModulePath(std::string* out) override {
    wchar_t path[1024];
    // A null module handle yields the executable's path. A path that does not fit is cut and
    // returns the buffer size, which is why n >= 1024 is refused.
    const DWORD n = GetModuleFileNameW(module_, path, 1024);
    if (n == 0 || n >= 1024) return false;
    wchar_t longPath[1024];
    // Expands short 8.3 components to their long names. If the buffer is too small the call
    // returns the size it needs, so m >= 1024 is a failure as well.
    const DWORD m = GetLongPathNameW(path, longPath, 1024);
    if (m == 0 || m >= 1024) return false;
    *out = Narrow(longPath, m);
    return true;
  }

  // CREATE_NEW fails on any name already there; FILE_FLAG_OPEN_REPARSE_POINT keeps it from
  // creating the target of a planted link. No sharing: nobody else opens the file while we hold
  // it, so it holds exactly the bytes written through this handle. DELETE access lets the handle
  // rename the file.
  bool CreateUpdateFile(const std::string& path, FileId* out) override {
    const HANDLE h = CreateFileW(Widen(path).c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    *out = h;
    return true;
  }

  bool WriteUpdateFile(FileId file, const uint8_t* data, size_t length) override {
    DWORD written = 0;
    // A short write counts as failure even when WriteFile itself reports success.
    return WriteFile(static_cast<HANDLE>(file), data, static_cast<DWORD>(length), &written, nullptr) != 0 &&
           written == length;
  }

  // Renamed through the handle: whatever a name points to, the file that gets `to` is the one
  // written and checked.
  bool StoreUpdateFile(FileId file, const std::string&, const std::string& to) override {
    const HANDLE h = static_cast<HANDLE>(file);
    // Flushed before the rename, so the final name is not given to data that is still only in the
    // cache.
    if (!FlushFileBuffers(h)) return false;
    const std::wstring name = Widen(to);
    const size_t nameBytes = name.size() * sizeof(wchar_t);
    // The structure already includes one wchar_t of the name, so adding nameBytes leaves room for
    // a terminator, which the zero-filled vector supplies.
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    // Lets a file already carrying the final name be replaced; otherwise its presence would make
    // the rename fail.
    info->ReplaceIfExists = TRUE;
    info->RootDirectory = nullptr;
    // The length is in bytes and excludes the terminator: a 10-unit name gives 20.
    info->FileNameLength = static_cast<DWORD>(nameBytes);
    std::memcpy(info->FileName, name.c_str(), nameBytes);
    return SetFileInformationByHandle(h, FileRenameInfo, info, static_cast<DWORD>(buffer.size())) != 0;
  }

  bool CloseUpdateFile(FileId file) override { return CloseHandle(static_cast<HANDLE>(file)) != 0; }

  // An update file is opened without sharing, so deleting it by name fails until its handle is
  // closed. Callers must close first.
  bool DeleteUpdateFile(const std::string& path) override {
    return DeleteFileW(Widen(path).c_str()) != 0;
  }

 private:
  HMODULE module_;
  bool started_ = false;
};

}  // namespace

std::unique_ptr<MasterIo> CreateSystemMasterIo(void* moduleHandle, const uint8_t* updatePublicKey) {
  return std::make_unique<WinMasterIo>(moduleHandle, updatePublicKey);
}

}  // namespace tovrel::master
