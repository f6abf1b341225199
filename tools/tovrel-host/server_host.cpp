#include "server_host.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>

#include "console_input.h"
#include "game_protocol.h"
#include "hosted_module.h"
#include "tovrel_modules.h"
#include "udp_socket.h"

namespace tovrel::host {

namespace {

struct Player {
  sockaddr_in address{};
  std::string name;      // kept alive for the module until the player leaves or is kicked
  std::string identity;  // empty = none
};

struct ServerModule {
  TovrelModuleExitFn exit = nullptr;
  TovrelModuleRunFn run = nullptr;
  TovrelModuleCommandFn command = nullptr;
  TovrelPlayerJoinedFn joined = nullptr;
  TovrelPlayerLeftFn left = nullptr;
};

class ServerHost;
ServerHost* g_host = nullptr;

class ServerHost {
 public:
  explicit ServerHost(const ServerOptions& options) : options_(options) {}

  int Run() {
    if (!UdpSocket::StartSockets(options_.wsock32Receive)) return HostFailure("cannot start the sockets");
    in_addr bindAddress{};
    if (inet_pton(AF_INET, options_.bind.c_str(), &bindAddress) != 1) return HostFailure("bad --bind address");
    if (!socket_.Bind(bindAddress.s_addr, options_.port)) return HostFailure("cannot bind the game socket");
    std::printf("[host] game server on port %u\n", socket_.LocalPort());
    std::fflush(stdout);
    if (!options_.portFile.empty()) std::ofstream(options_.portFile) << socket_.LocalPort() << "\n";
    if (!module_.Load(options_.module)) return HostFailure("cannot load the anti-cheat module");

    console_.Start();
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
      if (module_.PassConsoleLines(console_)) break;
      Datagram d;
      while (socket_.Receive(&d, options_.frameMs)) HandleDatagram(d);
      if (!module_.Run()) Restart();
      const auto elapsed = std::chrono::steady_clock::now() - start;
      if (options_.runSeconds > 0 && elapsed > std::chrono::seconds(options_.runSeconds)) break;
    }
    module_.Unload();
    std::printf("[host] stopped\n");
    return 0;
  }

  void Kick(uint32_t playerId, const char* reason) {
    auto it = players_.find(playerId);
    std::printf("[game] kicked player %u: %s\n", playerId, reason);
    std::fflush(stdout);
    if (it == players_.end()) return;
    socket_.SendTo(it->second.address, std::string(kKicked) + " " + reason);
    players_.erase(it);
  }

 private:
  // Init with the game's variant.
  bool CallInit(TovrelServerInitFn init, ServerModule* e) {
    return init(options_.variant.c_str(), &PrintFromModule, &KickFromModule, nullptr, &e->exit, &e->run,
                &e->command, &e->joined, &e->left);
  }

  // After a restart the new module hears of everybody still playing.
  void Restart() {
    if (!module_.Restart()) return;
    for (auto& [id, p] : players_) Joined(id, p);
  }

  void Joined(uint32_t id, const Player& p) {
    if (!module_.entries().joined) return;
    module_.entries().joined(id, p.address.sin_addr.s_addr, p.address.sin_port, p.name.c_str(),
                             p.identity.empty() ? nullptr : p.identity.data(), static_cast<int32_t>(p.identity.size()));
  }

  Player* FindByAddress(const sockaddr_in& a, uint32_t* id) {
    for (auto& [pid, p] : players_) {
      if (p.address.sin_addr.s_addr == a.sin_addr.s_addr && p.address.sin_port == a.sin_port) {
        *id = pid;
        return &p;
      }
    }
    return nullptr;
  }

  void HandleDatagram(const Datagram& d) {
    if (d.fromLength >= static_cast<int>(sizeof d.from) && d.from.sin_family == 0 && d.from.sin_port == 0 &&
        d.from.sin_addr.s_addr == 0) {
      std::printf("[game] %zu-byte datagram from 0.0.0.0:0 ignored\n", d.bytes.size());
      std::fflush(stdout);
      return;
    }
    std::string word, rest;
    SplitCommand(d.bytes, &word, &rest);
    uint32_t id = 0;
    Player* known = FindByAddress(d.from, &id);
    if (word == kJoin) {
      if (known == nullptr) {
        std::string name, identity;
        SplitCommand(rest, &name, &identity);
        if (name.empty() || name.size() > kMaxNameLength) return;
        Player p;
        p.address = d.from;
        p.name = name;
        p.identity = identity == kNoIdentity ? std::string() : identity;
        id = nextId_++;
        known = &players_.emplace(id, p).first->second;
        std::printf("[game] player %u %s joined from %s\n", id, name.c_str(), FormatAddress(d.from).c_str());
        std::fflush(stdout);
        Joined(id, *known);
      }
      socket_.SendTo(d.from, std::string(kWelcome) + " " + std::to_string(id));
    } else if (word == kLeave && known) {
      if (module_.entries().left) module_.entries().left(id);
      players_.erase(id);
      socket_.SendTo(d.from, kBye);
      std::printf("[game] player %u left\n", id);
    } else if (word == kPing) {
      socket_.SendTo(d.from, std::string(kPong) + " " + rest);
    } else {
      std::printf("[game] unknown %zu-byte datagram from %s\n", d.bytes.size(), FormatAddress(d.from).c_str());
    }
    std::fflush(stdout);
  }

  static void TOVREL_CALL KickFromModule(uint32_t playerId, const char* reason) {
    if (g_host) g_host->Kick(playerId, reason);
  }

  ServerOptions options_;
  UdpSocket socket_;
  HostedModule<ServerModule, TovrelServerInitFn> module_{
      [this](TovrelServerInitFn init, ServerModule* e) { return CallInit(init, e); }};
  ConsoleInput console_;
  std::map<uint32_t, Player> players_;
  uint32_t nextId_ = 1;
};

}  // namespace

int RunServer(const ServerOptions& options) {
  ServerHost host(options);
  g_host = &host;
  const int rc = host.Run();
  g_host = nullptr;
  return rc;
}

}  // namespace tovrel::host
