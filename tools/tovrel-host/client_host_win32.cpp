/*
 * Plays the client side of the host's game protocol over UDP and runs the anti-cheat module beside
 * it. Each round of the loop passes on console lines, handles incoming datagrams, gives the module
 * one run and sends a ping when it is due. All of it happens on one thread except the reading of
 * stdin. The server address must be parsed first, since joining, filtering senders and the
 * module's Init all use it.
 */
#include "client_host.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "console_input.h"
#include "game_protocol.h"
#include "hosted_module.h"
#include "tovrel_modules.h"
#include "udp_socket.h"

namespace tovrel::host {

namespace {

// Filled by the module's Init. HostedModule resets it to nulls on unload and checks exit, run and
// command before calling them, so the loop also works without a module.
struct ClientModule {
  TovrelModuleExitFn exit = nullptr;
  TovrelModuleRunFn run = nullptr;
  TovrelModuleCommandFn command = nullptr;
  TovrelModuleReservedFn reserved = nullptr;
};

class ClientHost {
 public:
  explicit ClientHost(const ClientOptions& options) : options_(options) {}

  // Returns 1 when the start fails, 3 after a kick, and 0 after "quit" or when the run time is
  // over.
  int Run() {
    if (!ParseEndpoint(options_.server, &server_)) return HostFailure("bad --server address (a.b.c.d:port)");
    if (!UdpSocket::StartSockets(options_.wsock32Receive)) return HostFailure("cannot start the sockets");
    if (!socket_.Bind(INADDR_ANY, 0)) return HostFailure("cannot bind the game socket");
    socket_.SendTo(server_, std::string(kJoin) + " " + options_.name + " " + options_.identity);
    if (!options_.module.empty() && !module_.Load(options_.module)) {
      return HostFailure("cannot load the anti-cheat module");
    }

    console_.Start();
    const auto start = std::chrono::steady_clock::now();
    auto lastPing = start;
    int pings = 0;
    for (;;) {
      if (module_.PassConsoleLines(console_)) break;
      Datagram d;
      while (socket_.Receive(&d, options_.frameMs)) {
        if (!HandleDatagram(d)) {
          // A kicked client leaves without sending LEAVE, since the server has already dropped it.
          module_.Unload();
          std::printf("[game] %d pongs, %d bad\n", pongs_, badPongs_);
          return 3;  // kicked
        }
      }
      // If the restart fails, the entry points are null and Run returns true from then on, so this
      // is not retried each frame.
      if (!module_.Run()) module_.Restart();
      const auto now = std::chrono::steady_clock::now();
      if (options_.pingMs > 0 && now - lastPing >= std::chrono::milliseconds(options_.pingMs)) {
        socket_.SendTo(server_, std::string(kPing) + " " + std::to_string(++pings));
        pingsSent_ = pings;
        // Set to now rather than moved on by pingMs, so a long frame is not followed by a burst of
        // pings.
        lastPing = now;
      }
      if (options_.runSeconds > 0 && now - start > std::chrono::seconds(options_.runSeconds)) break;
    }
    socket_.SendTo(server_, kLeave);
    module_.Unload();
    std::printf("[game] %d pongs, %d bad\n", pongs_, badPongs_);
    std::printf("[host] stopped\n");
    return 0;
  }

 private:
  // Init with the server's address.
  bool CallInit(TovrelClientInitFn init, ClientModule* e) {
    // Address and port are passed as stored in sockaddr_in, in network byte order. Restart comes
    // through here again, so a new module gets the same server.
    return init(server_.sin_addr.s_addr, server_.sin_port, &PrintFromModule, &e->exit, &e->run, &e->command,
                &e->reserved);
  }

  // False when the server kicked us.
  bool HandleDatagram(const Datagram& d) {
    // An all-zero sender marks a datagram that the module has consumed; it must not reach the game
    // parser.
    if (d.from.sin_family == 0 && d.from.sin_port == 0 && d.from.sin_addr.s_addr == 0) {
      // A module frame the module took out; the opcode is logged so a session can follow the protocol.
      const bool frame = d.bytes.size() > 6 && d.bytes[0] == 'Q' && d.bytes[1] == 'V';
      if (frame) {
        std::printf("[game] %zu-byte datagram from 0.0.0.0:0 ignored (opcode %u)\n", d.bytes.size(),
                    static_cast<unsigned>(static_cast<uint8_t>(d.bytes[6])));
      } else {
        std::printf("[game] %zu-byte datagram from 0.0.0.0:0 ignored\n", d.bytes.size());
      }
      std::fflush(stdout);
      return true;
    }
    // Only the joined server may speak to the game; datagrams from other senders are dropped
    // without a log line.
    if (d.from.sin_addr.s_addr != server_.sin_addr.s_addr || d.from.sin_port != server_.sin_port) return true;
    std::string word, rest;
    SplitCommand(d.bytes, &word, &rest);
    if (word == kWelcome) {
      std::printf("[game] joined as player %s\n", rest.c_str());
    } else if (word == kKicked) {
      std::printf("[game] kicked: %s\n", rest.c_str());
      std::fflush(stdout);
      return false;
    } else if (word == kPong) {
      CheckPong(rest);
    } else {
      std::printf("[game] unknown %zu-byte datagram from the server\n", d.bytes.size());
    }
    std::fflush(stdout);
    return true;
  }

  // The game's own traffic must come back exactly as sent: each pong echoes a ping we sent, in order.
  void CheckPong(const std::string& echo) {
    char* end = nullptr;
    const long n = std::strtol(echo.c_str(), &end, 10);
    // Numbers must rise but may skip, as UDP can lose datagrams. With lastPong_ 3 and pingsSent_
    // 5, "5" is accepted and a later "4" is bad.
    if (echo.empty() || *end != '\0' || n <= lastPong_ || n > pingsSent_) {
      ++badPongs_;
      std::printf("[game] bad pong '%s'\n", echo.c_str());
      return;
    }
    lastPong_ = n;
    if (++pongs_ == 1) std::printf("[game] first pong\n");
  }

  ClientOptions options_;
  sockaddr_in server_{};
  UdpSocket socket_;
  // The lambda reads server_ only when a module is loaded, by which time Run has parsed the
  // address.
  HostedModule<ClientModule, TovrelClientInitFn> module_{
      [this](TovrelClientInitFn init, ClientModule* e) { return CallInit(init, e); }};
  ConsoleInput console_;
  int pongs_ = 0;
  int badPongs_ = 0;
  long lastPong_ = 0;
  long pingsSent_ = 0;
};

}  // namespace

int RunClient(const ClientOptions& options) {
  ClientHost host(options);
  return host.Run();
}

}  // namespace tovrel::host
