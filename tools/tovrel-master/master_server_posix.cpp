// The event loops: non-blocking sockets, epoll, signalfd for SIGHUP/SIGTERM/SIGINT, an eventfd per
// loop for the connections handed to it and for stopping.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "master_server.h"

namespace tovrel::mastersrv {

namespace {

constexpr size_t kReadChunk = 4096;
constexpr int kMaxEvents = 256;
constexpr int kSweepIntervalMs = 1000;
// Reads per readable event, so one fast peer cannot starve the others.
constexpr int kReadsPerEvent = 4;
// Descriptors besides the connections: standard streams, listener, epoll, signalfd, log, the
// report store's files or socket, and some room.
constexpr rlim_t kSpareDescriptors = 64;

int64_t NowMs() { return SteadyNowMs(); }

std::string PeerName(const sockaddr_in& sin) {
  char ip[INET_ADDRSTRLEN] = "?";
  inet_ntop(AF_INET, &sin.sin_addr, ip, sizeof ip);
  return std::string(ip) + ":" + std::to_string(ntohs(sin.sin_port));
}

}  // namespace

struct MasterServer::Handed {
  int fd = -1;
  std::string peer;   // "a.b.c.d:port"
  uint32_t address = 0;
};

struct MasterServer::Connection {
  int fd = -1;
  uint32_t address = 0;
  std::unique_ptr<MasterSession> session;
  int64_t openedMs = 0;
  int64_t lastProgressMs = 0;
  bool wantWrite = false;
};

struct MasterServer::Loop {
  int epollFd = -1;
  int wakeFd = -1;
  std::mutex handedMutex;
  std::vector<Handed> handed;  // accepted by the first loop, not yet taken
  std::unordered_map<int, Connection> connections;
  // The log lines of the connections' events in this pass, written together at its end (in
  // order: a connection is served by one loop).
  std::vector<std::string> lines;
};

MasterServer::MasterServer(MasterServerOptions options, CatalogLoader loader, MasterLog& log)
    : options_(std::move(options)),
      loader_(std::move(loader)),
      log_(log),
      metrics_(options_.metrics != nullptr ? *options_.metrics : ownMetrics_),
      perAddress_(options_.maxPerAddress == 0 ? options_.maxConnections : options_.maxPerAddress) {}

MasterServer::~MasterServer() {
  stop_ = true;
  for (auto& loop : loops_) Wake(*loop);
  for (std::thread& t : threads_) t.join();
  for (auto& loop : loops_) {
    for (auto& entry : loop->connections) ::close(entry.first);
    for (auto& handed : loop->handed) ::close(handed.fd);
    if (loop->epollFd >= 0) ::close(loop->epollFd);
    if (loop->wakeFd >= 0) ::close(loop->wakeFd);
  }
  if (listenFd_ >= 0) ::close(listenFd_);
  if (signalFd_ >= 0) ::close(signalFd_);
}

bool MasterServer::Start(std::string* error) {
  std::shared_ptr<const MasterCatalog> catalog;
  if (!loader_(&catalog, error)) return false;
  std::atomic_store(&catalog_, std::move(catalog));
  log_.Line("data loaded: " + DescribeCatalog(*catalog_));
  RaiseDescriptorLimit();

  // Blocked before any loop thread starts, so every thread inherits the mask and the signals
  // reach only the signalfd of the first loop.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGHUP);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  if (sigprocmask(SIG_BLOCK, &signals, nullptr) != 0) { *error = "cannot block signals"; return false; }
  signal(SIGPIPE, SIG_IGN);
  signalFd_ = signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
  if (signalFd_ < 0) { *error = "cannot set up the event loop"; return false; }

  size_t threads = options_.threads;
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  for (size_t i = 0; i < threads; ++i) {
    auto loop = std::make_unique<Loop>();
    loop->epollFd = epoll_create1(EPOLL_CLOEXEC);
    loop->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (loop->epollFd < 0 || loop->wakeFd < 0) {
      if (loop->epollFd >= 0) ::close(loop->epollFd);
      if (loop->wakeFd >= 0) ::close(loop->wakeFd);
      *error = "cannot set up the event loop";
      return false;
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = loop->wakeFd;
    epoll_ctl(loop->epollFd, EPOLL_CTL_ADD, loop->wakeFd, &ev);
    loops_.push_back(std::move(loop));
  }

  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) { *error = std::string("socket: ") + std::strerror(errno); return false; }
  const int on = 1;
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // Accepted sockets inherit it: every answer leaves at once.
  setsockopt(listenFd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_port = htons(options_.port);
  if (inet_pton(AF_INET, options_.bind.c_str(), &sin.sin_addr) != 1) {
    *error = "bad bind address " + options_.bind;
    return false;
  }
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0 || ::listen(listenFd_, 1024) != 0) {
    *error = "cannot listen on " + options_.bind + ":" + std::to_string(options_.port) + ": " + std::strerror(errno);
    return false;
  }
  socklen_t size = sizeof sin;
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&sin), &size);
  const unsigned port = ntohs(sin.sin_port);

  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = listenFd_;
  epoll_ctl(loops_[0]->epollFd, EPOLL_CTL_ADD, listenFd_, &ev);
  ev.data.fd = signalFd_;
  epoll_ctl(loops_[0]->epollFd, EPOLL_CTL_ADD, signalFd_, &ev);

  log_.Line("listening on " + options_.bind + ":" + std::to_string(port) + " (" + std::to_string(threads) +
            (threads == 1 ? " event loop)" : " event loops)"));
  if (!options_.portFile.empty()) {
    // Written under another name and renamed, so a reader never sees half a number.
    const std::string temp = options_.portFile + ".tmp";
    FILE* f = std::fopen(temp.c_str(), "w");
    if (f == nullptr) { *error = "cannot write " + options_.portFile; return false; }
    std::fprintf(f, "%u\n", port);
    std::fclose(f);
    std::rename(temp.c_str(), options_.portFile.c_str());
  }
  return true;
}

int MasterServer::Run() {
  for (size_t i = 1; i < loops_.size(); ++i) threads_.emplace_back([this, i] { Serve(*loops_[i]); });
  Serve(*loops_[0]);
  for (auto& loop : loops_) Wake(*loop);
  for (std::thread& t : threads_) t.join();
  threads_.clear();
  log_.Line("stopped");
  return failed_ ? 1 : 0;
}

void MasterServer::Serve(Loop& loop) {
  epoll_event events[kMaxEvents];
  int64_t nextSweep = NowMs() + kSweepIntervalMs;
  const bool first = &loop == loops_[0].get();
  while (!stop_) {
    const int64_t wait = std::max<int64_t>(0, nextSweep - NowMs());
    const int n = epoll_wait(loop.epollFd, events, kMaxEvents, static_cast<int>(wait));
    if (n < 0 && errno != EINTR) {
      log_.Line(std::string("event loop failed: ") + std::strerror(errno));
      failed_ = true;
      break;
    }
    for (int i = 0; i < n; ++i) {
      const int fd = events[i].data.fd;
      if (fd == loop.wakeFd) {
        Adopt(loop);
        if (first) ResumeAccepting();  // woken because a connection closed elsewhere
        continue;
      }
      if (first && fd == listenFd_) { Accept(); continue; }
      if (first && fd == signalFd_) {
        WriteLines(loop);  // what was served before a reload is logged before it
        OnSignals();
        continue;
      }
      auto it = loop.connections.find(fd);
      if (it == loop.connections.end()) continue;
      Connection& c = it->second;
      if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
        OnReadable(loop, c);
        it = loop.connections.find(fd);  // OnReadable may close it
        if (it == loop.connections.end()) continue;
      }
      if (events[i].events & EPOLLOUT) Flush(loop, it->second);
    }
    if (NowMs() >= nextSweep) {
      DropStalled(loop);
      if (first) ResumeAccepting();  // descriptors may have been freed elsewhere
      nextSweep = NowMs() + kSweepIntervalMs;
    }
    WriteLines(loop);
  }
  WriteLines(loop);
  // A loop that failed stops the whole service.
  if (!stop_.exchange(true)) {
    for (auto& other : loops_) Wake(*other);
  }
}

void MasterServer::Wake(Loop& loop) {
  const uint64_t one = 1;
  if (::write(loop.wakeFd, &one, sizeof one) < 0) {
    // The counter is full: the loop is awake already.
  }
}

// The soft limit is raised as far as the hard limit allows; what is still missing is said once.
void MasterServer::RaiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  const rlim_t needed = static_cast<rlim_t>(options_.maxConnections) + kSpareDescriptors;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < needed) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? needed : std::min(needed, limit.rlim_max);
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < needed) {
    log_.Line("open-file limit " + std::to_string(limit.rlim_cur) + " is below the " + std::to_string(needed) +
              " that --max-connections " + std::to_string(options_.maxConnections) +
              " needs; further connections wait while it is reached");
  }
}

// A connection that failed before we took it is skipped; any other error (out of descriptors
// above all) leaves the listening socket readable, so it is taken out of the loop until a
// connection closes or the next sweep, instead of being polled at full speed.
void MasterServer::Accept() {
  for (;;) {
    sockaddr_in sin{};
    socklen_t size = sizeof sin;
    const int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&sin), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      const int e = errno;
      if (e == EAGAIN || e == EWOULDBLOCK) {
        acceptTroubleLogged_ = false;  // the queue is drained: the shortage is over
        return;
      }
      if (e == EINTR || e == ECONNABORTED || e == EPROTO || e == ENETDOWN || e == ENOPROTOOPT || e == EHOSTDOWN ||
          e == ENONET || e == EHOSTUNREACH || e == EOPNOTSUPP || e == ENETUNREACH || e == EPERM) {
        continue;
      }
      PauseAccepting(e);
      return;
    }
    std::string peer = PeerName(sin);
    const uint32_t address = ntohl(sin.sin_addr.s_addr);
    std::vector<std::string>& lines = loops_[0]->lines;
    if (open_ >= options_.maxConnections) {
      ::close(fd);
      metrics_.Refused(RefusalKind::kMaxConnections);
      connectionLimitLine_.Add("connection limit reached (--max-connections " +
                                   std::to_string(options_.maxConnections) + "); refused " + peer,
                               NowMs(), &lines);
      continue;
    }
    // One address cannot take every slot: the rest stay free for everybody else.
    if (!perAddress_.TryOpen(address)) {
      ::close(fd);
      metrics_.Refused(RefusalKind::kMaxPerAddress);
      perAddressLine_.Add(peer + ": refused: " + std::to_string(perAddress_.Limit()) + " connections open from " +
                              peer.substr(0, peer.rfind(':')) + " (--max-per-address)",
                          NowMs(), &lines);
      continue;
    }
    ++open_;
    metrics_.Accepted();
    Hand(Handed{fd, std::move(peer), address});
  }
}

// Connections go to the loops in turn; the first loop takes its own at once.
void MasterServer::Hand(Handed handed) {
  Loop& loop = *loops_[nextLoop_++ % loops_.size()];
  {
    std::lock_guard<std::mutex> hold(loop.handedMutex);
    loop.handed.push_back(std::move(handed));
  }
  if (&loop == loops_[0].get()) Adopt(loop);
  else Wake(loop);
}

void MasterServer::Adopt(Loop& loop) {
  uint64_t count = 0;
  if (::read(loop.wakeFd, &count, sizeof count) < 0) {
    // Nothing signalled: a direct call from the first loop.
  }
  std::vector<Handed> handed;
  {
    std::lock_guard<std::mutex> hold(loop.handedMutex);
    handed.swap(loop.handed);
  }
  if (handed.empty()) return;
  const std::shared_ptr<const MasterCatalog> catalog = std::atomic_load(&catalog_);
  for (Handed& h : handed) {
    const int fd = h.fd;
    Connection& c = loop.connections[fd];
    c.fd = fd;
    c.address = h.address;
    c.session = std::make_unique<MasterSession>(catalog, options_.scramble, std::move(h.peer), options_.reports,
                                                options_.reportGate, &metrics_);
    c.openedMs = NowMs();
    c.lastProgressMs = c.openedMs;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    if (epoll_ctl(loop.epollFd, EPOLL_CTL_ADD, fd, &ev) != 0) Close(loop, fd);
  }
}

void MasterServer::OnReadable(Loop& loop, Connection& c) {
  const int fd = c.fd;
  uint8_t buffer[kReadChunk];
  for (int i = 0; i < kReadsPerEvent; ++i) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
    if (n <= 0) {
      c.session->PeerClosed(&loop.lines);
      Close(loop, fd);
      return;
    }
    c.lastProgressMs = NowMs();
    const bool more = c.session->Feed(buffer, static_cast<size_t>(n), &loop.lines);
    // A short read took all there was: the loop reports the socket again when more comes.
    if (!more || static_cast<size_t>(n) < sizeof buffer) break;
  }
  if (c.session->Failed()) {
    Close(loop, fd);
    return;
  }
  Flush(loop, c);
}

void MasterServer::Flush(Loop& loop, Connection& c) {
  const int fd = c.fd;
  while (c.session->HasOutput()) {
    const ssize_t n = ::send(fd, c.session->OutputData(), c.session->OutputSize(), MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
    if (n <= 0) {
      Close(loop, fd);
      return;
    }
    c.session->Consumed(static_cast<size_t>(n));
    c.lastProgressMs = NowMs();
  }
  if (!c.session->HasOutput() && c.session->Finished()) {
    // Everything is in the kernel's hands; it still delivers it after the close.
    Close(loop, fd);
    return;
  }
  UpdateInterest(loop, c);
}

void MasterServer::UpdateInterest(Loop& loop, Connection& c) {
  const bool want = c.session->HasOutput();
  if (want == c.wantWrite) return;
  c.wantWrite = want;
  epoll_event ev{};
  // A finished session reads no more: its input is ignored until the output has gone.
  ev.events = (want ? EPOLLOUT : 0u) | (c.session->Finished() ? 0u : static_cast<uint32_t>(EPOLLIN));
  ev.data.fd = c.fd;
  epoll_ctl(loop.epollFd, EPOLL_CTL_MOD, c.fd, &ev);
}

void MasterServer::Close(Loop& loop, int fd) {
  ::close(fd);  // also takes it out of the loop's epoll set: nothing else holds the socket
  const auto it = loop.connections.find(fd);
  if (it != loop.connections.end()) {
    perAddress_.Closed(it->second.address);
    loop.connections.erase(it);
  }
  --open_;
  if (acceptPaused_) {
    if (&loop == loops_[0].get()) ResumeAccepting();
    else Wake(*loops_[0]);
  }
}

void MasterServer::PauseAccepting(int error) {
  if (!acceptPaused_) {
    epoll_event ev{};
    ev.events = 0;
    ev.data.fd = listenFd_;
    epoll_ctl(loops_[0]->epollFd, EPOLL_CTL_MOD, listenFd_, &ev);
    acceptPaused_ = true;
  }
  if (!acceptTroubleLogged_) {
    log_.Line(std::string("cannot accept connections: ") + std::strerror(error) + " (" +
              std::to_string(open_.load()) + " open); waiting until one closes");
    acceptTroubleLogged_ = true;
  }
}

void MasterServer::ResumeAccepting() {
  if (!acceptPaused_) return;
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = listenFd_;
  epoll_ctl(loops_[0]->epollFd, EPOLL_CTL_MOD, listenFd_, &ev);
  acceptPaused_ = false;
}

// A connection ends when it made no progress for the idle time-out, and in any case at its
// deadline: a byte now and then restarts the idle timer but cannot hold a slot for longer.
void MasterServer::DropStalled(Loop& loop) {
  const int64_t now = NowMs();
  struct Dropped {
    int fd;
    DropKind kind;
    std::string why;
  };
  std::vector<Dropped> dropped;
  for (const auto& [fd, c] : loop.connections) {
    if (now - c.openedMs >= options_.deadlineMs) {
      dropped.push_back({fd, DropKind::kDeadline,
                         "open for " + std::to_string(options_.deadlineMs / 1000) + " s (--deadline); dropped"});
    } else if (now - c.lastProgressMs >= options_.idleTimeoutMs) {
      dropped.push_back({fd, DropKind::kIdle,
                         "no progress for " + std::to_string(options_.idleTimeoutMs / 1000) + " s; dropped"});
    }
  }
  for (const auto& [fd, kind, why] : dropped) {
    metrics_.Dropped(kind);
    loop.lines.push_back(loop.connections[fd].session->Peer() + ": " + why);
    Close(loop, fd);
  }
}

void MasterServer::OnSignals() {
  signalfd_siginfo info;
  while (::read(signalFd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    if (info.ssi_signo == SIGHUP) {
      Reload();
    } else {
      log_.Line("signal " + std::to_string(info.ssi_signo) + ": stopping");
      stop_ = true;
    }
  }
}

void MasterServer::Reload() {
  if (!log_.Reopen()) log_.Line("cannot reopen the log file; still writing to the old one");
  std::shared_ptr<const MasterCatalog> fresh;
  std::string error;
  if (!loader_(&fresh, &error)) {
    log_.Line("reload failed, still serving the previous data: " + error);
    metrics_.Reloaded(false);
    return;
  }
  // One pointer swap: every loop hands out the new data from its next connection on; connections
  // already open finish with the data they started with.
  log_.Line("data reloaded: " + DescribeCatalog(*fresh));
  std::atomic_store(&catalog_, std::shared_ptr<const MasterCatalog>(std::move(fresh)));
  metrics_.Reloaded(true);
}

void MasterServer::WriteLines(Loop& loop) {
  log_.Lines(loop.lines);
  loop.lines.clear();
}

}  // namespace tovrel::mastersrv
