// libTovrelServer.so loaded for real with dlopen: its dynamic symbol table, Init intercepting the C
// library's recvfrom, frames taken out of the game's own recvfrom, bans read from the module's folder,
// ModuleExit putting recvfrom back, and a hook another party put on top of the module's.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "frame/packet_frame.h"
#include "intercept.h"
#include "tovrel_modules.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> g_printed;
std::vector<std::string> g_kicked;
void Print(const char* text) { g_printed.emplace_back(text); }
void Kick(uint32_t id, const char* reason) { g_kicked.push_back(std::to_string(id) + " " + reason); }

struct EntryPoints {
  TovrelModuleExitFn exit = nullptr;
  TovrelModuleRunFn run = nullptr;
  TovrelModuleCommandFn command = nullptr;
  TovrelPlayerJoinedFn joined = nullptr;
  TovrelPlayerLeftFn left = nullptr;
};

using RecvfromFn = ssize_t (*)(int, void*, size_t, int, sockaddr*, socklen_t*);

// out/host/libTovrelServer.so for a test in out/host/tests.
fs::path BuiltModule() { return fs::canonical("/proc/self/exe").parent_path().parent_path() / "libTovrelServer.so"; }

void* LibcRecvfrom() { return dlsym(RTLD_DEFAULT, "recvfrom"); }

std::vector<uint8_t> RecvfromEntryBytes() {
  const auto* f = static_cast<const uint8_t*>(LibcRecvfrom());
  return std::vector<uint8_t>(f, f + 16);
}

// A UDP socket bound to a free loopback port; `address` receives where it listens. -1 on failure.
int LoopbackUdpSocket(sockaddr_in* address) {
  const int s = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in loop{};
  loop.sin_family = AF_INET;
  loop.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&loop), sizeof loop) != 0) {
    if (s >= 0) close(s);
    return -1;
  }
  socklen_t n = sizeof *address;
  getsockname(s, reinterpret_cast<sockaddr*>(address), &n);
  timeval timeout{3, 0};  // a lost datagram fails the test instead of hanging it
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  return s;
}

// The game's socket and a player's on loopback, closed at the end.
struct LoopbackGame {
  sockaddr_in gameAddr{}, playerAddr{};
  int game = LoopbackUdpSocket(&gameAddr);
  int player = LoopbackUdpSocket(&playerAddr);
  ~LoopbackGame() {
    if (game >= 0) close(game);
    if (player >= 0) close(player);
  }
  bool Open() const { return game >= 0 && player >= 0; }
  // One datagram from the player to the game.
  void Send(const void* bytes, size_t size) const {
    sendto(player, bytes, size, 0, reinterpret_cast<const sockaddr*>(&gameAddr), sizeof gameAddr);
  }
};

// A module frame with the hello request's payload (opcode 0).
std::vector<uint8_t> HelloFrame() {
  const uint8_t hello[2] = {0, 0};
  std::vector<uint8_t> frame(8);
  tovrel::WriteFrame(hello, 2, frame.data());
  return frame;
}

std::set<std::string> DefinedDynamicSymbols(const fs::path& library) {
  std::set<std::string> names;
  const std::string command = "nm -D --defined-only '" + library.string() + "'";
  FILE* nm = popen(command.c_str(), "r");
  if (nm == nullptr) return names;
  char line[512];
  while (std::fgets(line, sizeof line, nm) != nullptr) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    names.insert(text.substr(text.rfind(' ') + 1));
  }
  pclose(nm);
  return names;
}

// The module runs from a folder of its own, with its settings and ban files beside it.
class ServerModuleSo : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/tovrel-so-XXXXXX";
    folder_ = mkdtemp(pattern);
    fs::copy_file(BuiltModule(), folder_ / "libTovrelServer.so");
    // A master that refuses at once: the session never waits for a name or a network.
    std::ofstream(folder_ / "tovrel.cfg") << "master_host=127.0.0.1\nmaster_port=1\n";
    std::ofstream(folder_ / "ipbans.txt") << "10.9.8.7\n";
    module_ = dlopen((folder_ / "libTovrelServer.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  static void TearDownTestSuite() {
    if (module_) dlclose(module_);
    fs::remove_all(folder_);
  }
  template <typename Fn>
  static Fn Proc(const char* name) {
    return reinterpret_cast<Fn>(dlsym(module_, name));
  }
  bool InitModule(const char* variant, EntryPoints* e) {
    auto init = Proc<TovrelServerInitFn>(TOVREL_EXPORT_INIT);
    return init && init(variant, &Print, &Kick, nullptr, &e->exit, &e->run, &e->command, &e->joined, &e->left);
  }
  static fs::path folder_;
  static void* module_;
};
fs::path ServerModuleSo::folder_;
void* ServerModuleSo::module_ = nullptr;

TEST_F(ServerModuleSo, ExportsExactlyInitAndGetVer) {
  ASSERT_NE(module_, nullptr) << dlerror();
  EXPECT_EQ(DefinedDynamicSymbols(BuiltModule()), (std::set<std::string>{"GetVer", "Init"}));
  EXPECT_EQ(Proc<TovrelGetVerFn>(TOVREL_EXPORT_GETVER)(), 69u);  // also before Init
}

TEST_F(ServerModuleSo, FrameFromAPlayerIsTakenOutOfTheGamesRecvfromAndExitRestoresIt) {
  ASSERT_NE(module_, nullptr) << dlerror();
  const auto before = RecvfromEntryBytes();
  g_printed.clear();
  EntryPoints e;
  ASSERT_TRUE(InitModule("none", &e));
  EXPECT_EQ(g_printed, (std::vector<std::string>{
                           "Initialized (v1.069)",
                           "Warning: development update key: anybody can sign updates for this build"}));
  EXPECT_NE(RecvfromEntryBytes(), before);

  LoopbackGame net;
  ASSERT_TRUE(net.Open());
  e.joined(42, net.playerAddr.sin_addr.s_addr, net.playerAddr.sin_port, "So", "id", 2);
  EXPECT_EQ(g_printed.back().rfind("Player #0 So (127.0.0.1:", 0), 0u);

  // Through the game's own call of the C library's recvfrom, as a game binary makes it.
  const auto gameRecvfrom = reinterpret_cast<RecvfromFn>(LibcRecvfrom());
  const auto receive = [&](const std::vector<uint8_t>& bytes, sockaddr_in* from) {
    net.Send(bytes.data(), bytes.size());
    char buffer[256];
    socklen_t fromLength = sizeof *from;
    return gameRecvfrom(net.game, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(from), &fromLength);
  };
  sockaddr_in from{};
  EXPECT_EQ(receive({'h', 'i'}, &from), 2);  // game traffic: untouched
  EXPECT_EQ(from.sin_port, net.playerAddr.sin_port);

  EXPECT_EQ(receive(HelloFrame(), &from), 8);  // the game still gets the full datagram ...
  const sockaddr_in zero{};
  EXPECT_EQ(std::memcmp(&from, &zero, sizeof from), 0);  // ... from an all-zero address

  e.command("players");
  EXPECT_NE(g_printed.back().find("\n0 So 127.0.0.1:"), std::string::npos);
  e.left(42);
  EXPECT_TRUE(e.exit());
  EXPECT_EQ(RecvfromEntryBytes(), before);
}

// A game built with _FORTIFY_SOURCE receives through the C library's __recvfrom_chk, which ends in
// the same recvfrom: its frames are taken out as well.
TEST_F(ServerModuleSo, FortifiedGameReceivesAreSeenToo) {
  using RecvfromChkFn = ssize_t (*)(int, void*, size_t, size_t, int, sockaddr*, socklen_t*);
  const auto fortified = reinterpret_cast<RecvfromChkFn>(dlsym(RTLD_DEFAULT, "__recvfrom_chk"));
  if (fortified == nullptr) GTEST_SKIP() << "this C library has no __recvfrom_chk";
  EntryPoints e;
  ASSERT_TRUE(InitModule("none", &e));
  LoopbackGame net;
  ASSERT_TRUE(net.Open());
  e.joined(9, net.playerAddr.sin_addr.s_addr, net.playerAddr.sin_port, "Fortified", nullptr, 0);
  const auto frame = HelloFrame();
  net.Send(frame.data(), frame.size());
  char buffer[256];
  sockaddr_in from{};
  socklen_t fromLength = sizeof from;
  EXPECT_EQ(fortified(net.game, buffer, sizeof buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength),
            8);
  EXPECT_EQ(from.sin_port, 0);  // taken out: the game sees it from 0.0.0.0:0
  EXPECT_EQ(from.sin_addr.s_addr, 0u);
  EXPECT_TRUE(e.exit());
}

// The ban files are found beside the module (its folder from the dynamic linker): the first
// ModuleRun loads them, a banned address is kicked at the next one.
TEST_F(ServerModuleSo, BannedAddressFromTheModulesFolderIsKicked) {
  EntryPoints e;
  ASSERT_TRUE(InitModule("ctf", &e));
  EXPECT_TRUE(e.run());
  g_kicked.clear();
  in_addr banned{}, innocent{};
  inet_pton(AF_INET, "10.9.8.7", &banned);
  inet_pton(AF_INET, "10.9.8.8", &innocent);
  e.joined(5, banned.s_addr, htons(27000), "Banned", nullptr, 0);
  e.joined(6, innocent.s_addr, htons(27000), "Innocent", nullptr, 0);
  EXPECT_TRUE(e.run());
  EXPECT_EQ(g_kicked, (std::vector<std::string>{"5 IP Ban"}));
  e.command("bogus");
  EXPECT_EQ(g_printed.back(), "Unknown command");
  EXPECT_TRUE(e.exit());
}

TEST_F(ServerModuleSo, GameReceivingOnAnotherThreadWhileTheEntryPointsRun) {
  EntryPoints e;
  ASSERT_TRUE(InitModule("none", &e));
  LoopbackGame net;
  ASSERT_TRUE(net.Open());
  timeval shortWait{0, 20000};  // the receive holds the module lock; keep it short
  setsockopt(net.game, SOL_SOCKET, SO_RCVTIMEO, &shortWait, sizeof shortWait);
  e.joined(7, net.playerAddr.sin_addr.s_addr, net.playerAddr.sin_port, "Threaded", nullptr, 0);

  const uint8_t list[1] = {10};
  std::vector<uint8_t> frame(7);
  tovrel::WriteFrame(list, 1, frame.data());
  std::atomic<bool> stop{false};
  std::atomic<int> framesBlanked{0}, gameFromPlayer{0}, other{0};
  std::thread receiver([&] {
    while (!stop) {
      char buffer[256];
      sockaddr_in from{};
      socklen_t fromLength = sizeof from;
      const ssize_t n = recvfrom(net.game, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (n <= 0) continue;
      const bool isFrame = n == static_cast<ssize_t>(frame.size()) && std::memcmp(buffer, frame.data(), frame.size()) == 0;
      const bool blanked = from.sin_port == 0 && from.sin_addr.s_addr == 0;
      if (isFrame && blanked) ++framesBlanked;
      else if (n == 4 && std::memcmp(buffer, "game", 4) == 0 && from.sin_port == net.playerAddr.sin_port) ++gameFromPlayer;
      else ++other;
    }
  });
  for (int i = 0; i < 50; ++i) {
    net.Send(frame.data(), frame.size());
    net.Send("game", 4);
    e.run();
    e.command("players");
    usleep(2000);
  }
  for (int waited = 0; (framesBlanked < 50 || gameFromPlayer < 50) && waited < 10000; waited += 10) usleep(10000);
  stop = true;
  receiver.join();
  EXPECT_EQ(framesBlanked, 50);
  EXPECT_EQ(gameFromPlayer, 50);
  EXPECT_EQ(other, 0);
  EXPECT_TRUE(e.exit());
}

// Another party that hooks recvfrom on top of the module's interception.
InterceptTrampoline* g_topTrampoline = nullptr;
int g_topHookCalls = 0;
ssize_t TopHook(int s, void* buf, size_t len, int flags, sockaddr* from, socklen_t* fromlen) {
  ++g_topHookCalls;
  return TrampolineAs<RecvfromFn>(g_topTrampoline)(s, buf, len, flags, from, fromlen);
}

// ModuleExit cannot undo an interception with another hook on top: it keeps it (and the module
// mapped), and the next Init takes it over instead of intercepting once more.
TEST_F(ServerModuleSo, InitAfterAnExitThatKeptItsInterceptionReusesIt) {
  const auto original = RecvfromEntryBytes();
  EntryPoints first;
  ASSERT_TRUE(InitModule("ctf", &first));
  g_topTrampoline = NewTrampoline();
  ASSERT_TRUE(InterceptFunction(LibcRecvfrom(), reinterpret_cast<void*>(&TopHook), g_topTrampoline));
  EXPECT_TRUE(first.exit());  // its interception stays under the other hook

  EntryPoints second;
  ASSERT_TRUE(InitModule("ctf", &second));
  LoopbackGame net;
  ASSERT_TRUE(net.Open());
  net.Send("game", 4);
  char buffer[64];
  sockaddr_in from{};
  socklen_t fromLength = sizeof from;
  g_topHookCalls = 0;
  EXPECT_EQ(recvfrom(net.game, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength), 4);
  EXPECT_EQ(g_topHookCalls, 1);
  EXPECT_EQ(from.sin_port, net.playerAddr.sin_port);
  EXPECT_TRUE(second.exit());

  ASSERT_TRUE(RestoreFunction(g_topTrampoline, reinterpret_cast<void*>(&TopHook)));
  DeleteTrampoline(g_topTrampoline);
  EntryPoints third;
  ASSERT_TRUE(InitModule("ctf", &third));
  EXPECT_TRUE(third.exit());
  EXPECT_EQ(RecvfromEntryBytes(), original);
}

}  // namespace
