#include "client_host_win32.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "console_input.h"
#include "game_protocol.h"
#include "module_file_win32.h"
#include "tovrel_modules.h"
#include "udp_socket_win32.h"

namespace tovrel::host {

namespace {

struct ClientModule {
  TovrelModuleExitFn exit = nullptr;
  TovrelModuleRunFn run = nullptr;
  TovrelModuleCommandFn command = nullptr;
  TovrelModuleReservedFn reserved = nullptr;
};

void TOVREL_CALL PrintFromModule(const char* text) {
  std::printf("[module] %s\n", text);
  std::fflush(stdout);
}

class ClientHost {
 public:
  explicit ClientHost(const ClientOptions& options) : options_(options) {}

  int Run() {
    if (!ParseEndpoint(options_.server, &server_)) return Fail("bad --server address (a.b.c.d:port)");
    if (!UdpSocket::StartWinsock(options_.wsock32Receive)) return Fail("cannot start Winsock");
    if (!socket_.Bind(INADDR_ANY, 0)) return Fail("cannot bind the game socket");
    socket_.SendTo(server_, std::string(kJoin) + " " + options_.name + " " + options_.identity);
    if (!options_.module.empty() && !LoadModule(options_.module)) return Fail("cannot load the anti-cheat module");

    console_.Start();
    const auto start = std::chrono::steady_clock::now();
    auto lastPing = start;
    int pings = 0;
    for (;;) {
      std::string line;
      bool quit = false;
      while (console_.Next(&line)) {
        if (line == "quit") quit = true;
        else if (module_.command) module_.command(line.c_str());
      }
      if (quit) break;
      Datagram d;
      while (socket_.Receive(&d, options_.frameMs)) {
        if (!HandleDatagram(d)) {
          UnloadModule();
          std::printf("[game] %d pongs, %d bad\n", pongs_, badPongs_);
          return 3;  // kicked
        }
      }
      if (module_.run && !module_.run()) Restart();
      const auto now = std::chrono::steady_clock::now();
      if (options_.pingMs > 0 && now - lastPing >= std::chrono::milliseconds(options_.pingMs)) {
        socket_.SendTo(server_, std::string(kPing) + " " + std::to_string(++pings));
        pingsSent_ = pings;
        lastPing = now;
      }
      if (options_.runSeconds > 0 && now - start > std::chrono::seconds(options_.runSeconds)) break;
    }
    socket_.SendTo(server_, kLeave);
    UnloadModule();
    std::printf("[game] %d pongs, %d bad\n", pongs_, badPongs_);
    std::printf("[host] stopped\n");
    return 0;
  }

 private:
  int Fail(const char* what) {
    std::printf("[host] %s\n", what);
    return 1;
  }

  bool LoadModule(const std::string& path) {
    if (!file_.Load(path)) return false;
    auto getVer = file_.Proc<TovrelGetVerFn>(TOVREL_EXPORT_GETVER);
    auto init = file_.Proc<TovrelClientInitFn>(TOVREL_EXPORT_INIT);
    if (!getVer || !init) return false;
    std::printf("[host] loaded %s (version %u)\n", file_.Path().c_str(), getVer());
    module_ = ClientModule{};
    if (!init(server_.sin_addr.s_addr, server_.sin_port, &PrintFromModule, &module_.exit, &module_.run,
              &module_.command, &module_.reserved)) {
      std::printf("[host] Init failed\n");
      module_ = ClientModule{};
      return false;
    }
    return true;
  }

  void UnloadModule() {
    if (module_.exit) module_.exit();
    module_ = ClientModule{};
    file_.Unload();
  }

  void Restart() {
    std::printf("[host] restarting the module\n");
    const std::string path = file_.Path();
    UnloadModule();
    if (!file_.PutNewVersionInPlace()) std::printf("[host] cannot put %s.new in place\n", path.c_str());
    if (!LoadModule(path)) std::printf("[host] the module did not come back; playing on without it\n");
  }

  // False when the server kicked us.
  bool HandleDatagram(const Datagram& d) {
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
  ModuleFile file_;
  ClientModule module_;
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
