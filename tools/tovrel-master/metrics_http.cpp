/*
 * Serves the metrics text over HTTP from a single thread, apart from the event loops. Start opens
 * the listening socket and launches Run, which waits on that socket and on an eventfd; Stop
 * signals the eventfd, joins the thread and only then closes both. Clients are handled one after
 * another: Serve collects bytes until ParseMetricsRequest reaches a verdict, then sends one
 * response. A single deadline covers a client's reading and sending, which limits how long a slow
 * one delays the next. The render callback runs on this thread, while the event loops may be
 * changing the figures.
 */
#include "metrics_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include "peer_limits.h"

namespace tovrel::mastersrv {

namespace {

// Waits until `fd` is ready for `events` or the deadline passes; false on the deadline or an error.
bool WaitReady(int fd, short events, int64_t deadlineMs) {
  for (;;) {
    // Worked out afresh in each round, so an interrupted wait does not start the time-out again.
    const int64_t left = deadlineMs - SteadyNowMs();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left));
    // An error or hang-up also counts as ready; the caller's recv or send then reports it.
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

std::string Response(const char* status, const char* contentType, const std::string& body) {
  return std::string("HTTP/1.0 ") + status + "\r\nContent-Type: " + contentType +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace

// Keeps no state: the caller passes everything received so far each time. The request line is
// judged as soon as it is complete, so a malformed one is refused without waiting for the headers.
MetricsRequest ParseMetricsRequest(const char* data, size_t size) {
  const std::string_view text(data, size);
  const size_t lineEnd = text.find('\n');
  if (lineEnd == std::string_view::npos) {
    // A full buffer cannot take the rest of the line, so waiting for more would be pointless.
    return size >= kMaxMetricsRequest ? MetricsRequest::kBad : MetricsRequest::kIncomplete;
  }
  std::string_view line = text.substr(0, lineEnd);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const size_t space1 = line.find(' ');
  // A missing first space is passed on as npos; npos + 1 would wrap to 0 and search from the
  // start.
  const size_t space2 = space1 == std::string_view::npos ? space1 : line.find(' ', space1 + 1);
  if (space2 == std::string_view::npos) return MetricsRequest::kBad;
  const std::string_view method = line.substr(0, space1);
  const std::string_view target = line.substr(space1 + 1, space2 - space1 - 1);
  // Takes everything after the second space, so a line with a third space fails the version
  // comparison.
  const std::string_view version = line.substr(space2 + 1);
  bool tokenMethod = !method.empty();
  for (const char c : method) tokenMethod = tokenMethod && c >= 'A' && c <= 'Z';
  if (!tokenMethod || target.empty() || target[0] != '/' || (version != "HTTP/1.0" && version != "HTTP/1.1")) {
    return MetricsRequest::kBad;
  }
  // The head ends with an empty line; the request is answered only once it has all come.
  const bool ended = text.find("\r\n\r\n") != std::string_view::npos || text.find("\n\n") != std::string_view::npos;
  if (!ended) return size >= kMaxMetricsRequest ? MetricsRequest::kBad : MetricsRequest::kIncomplete;
  if (method != "GET") return MetricsRequest::kNotAllowed;
  // The query string is ignored: /metrics?x=1 is served as /metrics. Without a question mark find
  // gives npos and the whole target is kept.
  const std::string_view path = target.substr(0, target.find('?'));
  return path == "/metrics" || path == "/" ? MetricsRequest::kMetrics : MetricsRequest::kNotFound;
}

bool ParseListenAddress(const std::string& text, std::string* address, uint16_t* port) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  const std::string digits = text.substr(colon + 1);
  uint32_t parsed = 0;
  // Five digits at most keep the value at or below 99999, so the sum below cannot overflow; 65536
  // to 99999 are refused after it.
  if (digits.empty() || digits.size() > 5 || !ParseIpv4(text.substr(0, colon), &parsed)) return false;
  unsigned long value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned long>(c - '0');
  }
  if (value > 65535) return false;
  *address = text.substr(0, colon);
  *port = static_cast<uint16_t>(value);
  return true;
}

MetricsServer::MetricsServer(Render render, MasterLog& log) : render_(std::move(render)), log_(log) {}

MetricsServer::~MetricsServer() { Stop(); }

// A failure may leave descriptors open; Stop, which the destructor calls, closes them.
bool MetricsServer::Start(const std::string& address, uint16_t port, std::string* error) {
  stopFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (stopFd_ < 0 || listenFd_ < 0) {
    *error = std::string("metrics: ") + std::strerror(errno);
    return false;
  }
  const int on = 1;
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_port = htons(port);
  inet_pton(AF_INET, address.c_str(), &sin.sin_addr);
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0 || ::listen(listenFd_, 16) != 0) {
    *error = "cannot listen for metrics on " + address + ":" + std::to_string(port) + ": " + std::strerror(errno);
    return false;
  }
  socklen_t size = sizeof sin;
  // With port 0 the kernel picks a free port, so the log line takes the real one from the socket.
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&sin), &size);
  log_.Line("metrics on http://" + address + ":" + std::to_string(ntohs(sin.sin_port)) + "/metrics");
  // The thread takes no signals: SIGHUP and SIGTERM are the event loops' (a signalfd), and a
  // thread that had them unblocked would take them with their default action, ending the process.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  thread_ = std::thread(&MetricsServer::Run, this);
  // A new thread inherits the mask of its creator, so the block is needed only while the thread is
  // created; the caller then gets its own mask back.
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return true;
}

// The join comes before the closes because Run still uses both descriptors. Resetting them to -1
// makes a second call harmless, such as the destructor's after an explicit Stop.
void MetricsServer::Stop() {
  if (thread_.joinable()) {
    const uint64_t one = 1;
    if (::write(stopFd_, &one, sizeof one) < 0) {
      // Cannot fail for a fresh counter; the thread would then be left waiting, and the join hang.
    }
    thread_.join();
  }
  if (listenFd_ >= 0) ::close(listenFd_);
  if (stopFd_ >= 0) ::close(stopFd_);
  listenFd_ = stopFd_ = -1;
}

void MetricsServer::Run() {
  for (;;) {
    pollfd p[2] = {{listenFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      log_.Line(std::string("metrics stopped: ") + std::strerror(errno));
      return;
    }
    // Tested before accepting, so stopping goes ahead of waiting clients. The eventfd is not read,
    // so a stop signalled during Serve is still seen here afterwards.
    if (p[1].revents != 0) return;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    // A connection that could not be taken keeps the socket readable, and without the pause below
    // this loop would spin.
    if (fd < 0) {
      // Out of descriptors: the modules come first; try again a little later.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) ::poll(nullptr, 0, 100);
      continue;
    }
    Serve(fd);
    ::close(fd);
  }
}

void MetricsServer::Serve(int fd) {
  const int64_t deadline = SteadyNowMs() + kMetricsClientMs;
  char request[kMaxMetricsRequest];
  size_t have = 0;
  MetricsRequest what = MetricsRequest::kIncomplete;
  while (what == MetricsRequest::kIncomplete) {
    if (!WaitReady(fd, POLLIN, deadline)) return;
    // The remaining room is not zero here, since a full buffer is never judged incomplete.
    const ssize_t n = ::recv(fd, request + have, sizeof request - have, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return;
    have += static_cast<size_t>(n);
    what = ParseMetricsRequest(request, have);
  }
  std::string response;
  switch (what) {
    case MetricsRequest::kMetrics:
      // Rendered only for a request that passed the checks, so refused ones cost no rendering.
      response = Response("200 OK", "text/plain; version=0.0.4; charset=utf-8", render_());
      break;
    case MetricsRequest::kNotFound:
      response = Response("404 Not Found", "text/plain", "only /metrics is served here\n");
      break;
    case MetricsRequest::kNotAllowed:
      response = Response("405 Method Not Allowed", "text/plain", "only GET is served here\n");
      break;
    default:
      response = Response("400 Bad Request", "text/plain", "not an HTTP request\n");
      break;
  }
  // One send may take only part of the response; `sent` marks where the next one continues. Time
  // spent reading the request is already gone from the deadline used here.
  for (size_t sent = 0; sent < response.size();) {
    if (!WaitReady(fd, POLLOUT, deadline)) return;
    const ssize_t n = ::send(fd, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
}

}  // namespace tovrel::mastersrv
