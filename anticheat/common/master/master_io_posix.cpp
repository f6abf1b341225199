// BSD-socket and stdio back end of the master seam (Linux hosts: tests, tools, fuzzing).
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "socket_api.h"
#include "system_master_io.h"

namespace tovrel::master {

// Implements the master seam with POSIX sockets, descriptors and the monotonic clock. Sockets and
// update files are bare descriptors that the caller must close; the object itself keeps only the
// module handle. Socket calls report "try again later" separately from real errors, which lets a
// caller poll without waiting. An update file is created, written, stored under its final name and
// then closed, and storing needs the descriptor still open to check which file received the name.
std::FILE* OpenUtf8FileForReading(const std::string& path) { return std::fopen(path.c_str(), "rb"); }

namespace {

class PosixMasterIo final : public SystemMasterIo {
 public:
  PosixMasterIo(void* moduleHandle, const uint8_t* key) : SystemMasterIo(key), moduleHandle_(moduleHandle) {}

  uint32_t NowMs() override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The monotonic clock ignores changes to the system time. 5 s and 250000000 ns give 5250; the
    // 32-bit result wraps after about 49.7 days, so intervals must be taken by unsigned
    // subtraction.
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                                 static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
  }

  bool OpenTcpSocket(SocketId* out) override {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    *out = fd;
    return true;
  }

  bool SetNonBlocking(SocketId socket) override {
    const int fd = static_cast<int>(socket);
    // The current flags are read first so that adding O_NONBLOCK does not clear the others.
    const int flags = fcntl(fd, F_GETFL, 0);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
  }

  ConnectStart StartConnect(SocketId socket, uint32_t addressNet, uint16_t port) override {
    sockaddr_in sin = Ipv4SocketAddress(addressNet, port);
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
    // An interrupted poll says nothing about the connection, so it is reported as not ready and
    // the caller asks again.
    if (n < 0) return errno == EINTR ? ConnectPoll::NotReady : ConnectPoll::Error;
    if (n == 0) return ConnectPoll::NotReady;
    // A socket also becomes ready when its handshake fails. SO_ERROR holds the outcome, and zero
    // means the connection stands.
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
      return ConnectPoll::Refused;
    }
    return (p.revents & POLLOUT) ? ConnectPoll::Connected : ConnectPoll::Refused;
  }

  long Send(SocketId socket, const uint8_t* data, size_t length) override {
    // Without MSG_NOSIGNAL, sending to a connection the peer has closed would raise SIGPIPE and by
    // default end the host process. The count returned may be smaller than `length`.
    const ssize_t n = ::send(static_cast<int>(socket), data, length, MSG_NOSIGNAL);
    if (n >= 0) return static_cast<long>(n);
    return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? kIoWouldBlock : kIoError;
  }

  long Recv(SocketId socket, uint8_t* buffer, size_t capacity) override {
    const ssize_t n = ::recv(static_cast<int>(socket), buffer, capacity, 0);
    // Zero is passed on as it is: for a nonzero capacity it means the peer has closed its side.
    if (n >= 0) return static_cast<long>(n);
    return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? kIoWouldBlock : kIoError;
  }

  bool CloseSocket(SocketId socket) override { return ::close(static_cast<int>(socket)) == 0; }

  bool ModulePath(std::string* out) override {
    char path[PATH_MAX];
    // The handle must be an address dladdr can place inside a loaded module. Without a handle, the
    // running executable's path is used instead.
    if (moduleHandle_ != nullptr) {
      Dl_info info{};
      if (dladdr(moduleHandle_, &info) == 0 || info.dli_fname == nullptr) return false;
      if (realpath(info.dli_fname, path) == nullptr) return false;
    } else {
      // readlink does not terminate its result, so one byte is held back for the '\0' written
      // below.
      const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
      if (n <= 0) return false;
      path[n] = '\0';
    }
    *out = path;
    return true;
  }

  // O_EXCL with O_NOFOLLOW: a name already there, a dangling link included, makes it fail.
  bool CreateUpdateFile(const std::string& path, FileId* out) override {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    *out = FileFromFd(fd);
    return true;
  }

  bool WriteUpdateFile(FileId file, const uint8_t* data, size_t length) override {
    // write() may take only part of the data, so the loop advances until all is written. A result
    // of zero counts as failure, which keeps the loop from spinning.
    while (length > 0) {
      const ssize_t n = ::write(FdOf(file), data, length);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data += n;
      length -= static_cast<size_t>(n);
    }
    return true;
  }

  // POSIX renames names, not handles: after the rename the new name must lead to the file the
  // handle holds, or somebody swapped "from" in between and what now carries `to` is theirs.
  bool StoreUpdateFile(FileId file, const std::string& from, const std::string& to) override {
    const int fd = FdOf(file);
    struct stat held {};
    struct stat named {};
    // The data is flushed before the rename, so a crash should not leave the final name on
    // unwritten contents. fstat records the identity of the open file for the comparison below.
    if (::fsync(fd) != 0 || ::fstat(fd, &held) != 0) return false;
    if (std::rename(from.c_str(), to.c_str()) != 0) return false;
    // lstat looks at the name itself and does not follow a link. Device and inode are compared
    // together because inode numbers are unique only within one file system.
    if (::lstat(to.c_str(), &named) != 0 || named.st_dev != held.st_dev || named.st_ino != held.st_ino) {
      ::unlink(to.c_str());
      return false;
    }
    return true;
  }

  bool CloseUpdateFile(FileId file) override { return ::close(FdOf(file)) == 0; }

  bool DeleteUpdateFile(const std::string& path) override { return ::unlink(path.c_str()) == 0; }

 private:
  // A descriptor travels as FileId: fd + 1, so that descriptor 0 is not kNoFile.
  static FileId FileFromFd(int fd) { return reinterpret_cast<FileId>(static_cast<intptr_t>(fd) + 1); }
  // Undoes FileFromFd: descriptor 0 travels as 1 and comes back as 0.
  static int FdOf(FileId file) { return static_cast<int>(reinterpret_cast<intptr_t>(file) - 1); }

  void* moduleHandle_;
};

}  // namespace

std::unique_ptr<MasterIo> CreateSystemMasterIo(void* moduleHandle, const uint8_t* updatePublicKey) {
  return std::make_unique<PosixMasterIo>(moduleHandle, updatePublicKey);
}

}  // namespace tovrel::master
