// TovrelServer.dll loaded for real (win64 under wine): exports, Init with and without
// "wsock32.dll", a frame from a joined player taken out of the game's own recvfrom, ModuleExit
// putting recvfrom back.
#ifdef _WIN32
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "frame/packet_frame.h"
#include "intercept.h"
#include "module_dll_harness_win32.h"
#include "tovrel_modules.h"

namespace {

std::vector<std::string> g_printed;
std::vector<std::string> g_kicked;
void TOVREL_CALL Print(const char* text) { g_printed.emplace_back(text); }
void TOVREL_CALL Kick(uint32_t id, const char* reason) { g_kicked.push_back(std::to_string(id) + " " + reason); }

struct EntryPoints {
  TovrelModuleExitFn exit = nullptr;
  TovrelModuleRunFn run = nullptr;
  TovrelModuleCommandFn command = nullptr;
  TovrelPlayerJoinedFn joined = nullptr;
  TovrelPlayerLeftFn left = nullptr;
};

using RecvfromFn = int(WSAAPI*)(SOCKET, char*, int, int, sockaddr*, int*);
using tovrel::test_support::LoopbackUdpSocket;
using tovrel::test_support::Proc;
using tovrel::test_support::RecvfromEntryBytes;

class ServerModuleDll : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    module_ = tovrel::test_support::LoadModuleBesideTests("TovrelServer.dll");
  }
  static HMODULE module_;
  bool InitModule(const char* variant, EntryPoints* e) {
    auto init = Proc<TovrelServerInitFn>(module_, "Init");
    return init && init(variant, &Print, &Kick, nullptr, &e->exit, &e->run, &e->command, &e->joined, &e->left);
  }
};
HMODULE ServerModuleDll::module_ = nullptr;

// Runs first: this process has not loaded "wsock32.dll" yet.
TEST_F(ServerModuleDll, InitWithoutWsock32FailsSilentlyAndLeavesRecvfromAlone) {
  ASSERT_NE(module_, nullptr);
  ASSERT_EQ(GetModuleHandleA("wsock32.dll"), nullptr);
  EXPECT_EQ(Proc<TovrelGetVerFn>(module_, "GetVer")(), 69u);
  const auto before = RecvfromEntryBytes();
  g_printed.clear();
  EntryPoints e;
  EXPECT_FALSE(InitModule("none", &e));
  EXPECT_TRUE(g_printed.empty());
  EXPECT_EQ(e.run, nullptr);  // entry points are written only on success
  EXPECT_EQ(RecvfromEntryBytes(), before);
}

TEST_F(ServerModuleDll, FrameFromAPlayerIsHandledAndReachesTheGameFromNobody) {
  ASSERT_NE(LoadLibraryA("wsock32.dll"), nullptr);
  const auto before = RecvfromEntryBytes();
  g_printed.clear();
  EntryPoints e;
  ASSERT_TRUE(InitModule("none", &e));
  // This build trusts the development key and says so right after "Initialized".
  EXPECT_EQ(g_printed, (std::vector<std::string>{
                           "Initialized (v1.069)",
                           "Warning: development update key: anybody can sign updates for this build"}));
  EXPECT_NE(RecvfromEntryBytes(), before);

  sockaddr_in gameAddr{}, playerAddr{};
  SOCKET game = LoopbackUdpSocket(&gameAddr);
  SOCKET player = LoopbackUdpSocket(&playerAddr);
  ASSERT_NE(game, INVALID_SOCKET);
  ASSERT_NE(player, INVALID_SOCKET);
  e.joined(42, playerAddr.sin_addr.s_addr, playerAddr.sin_port, "Dll", "id", 2);
  EXPECT_EQ(g_printed.back().rfind("Player #0 Dll (127.0.0.1:", 0), 0u);

  const auto receive = [&](const std::vector<uint8_t>& bytes, sockaddr_in* from) {
    sendto(player, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), 0,
           reinterpret_cast<sockaddr*>(&gameAddr), sizeof gameAddr);
    char buffer[256];
    int fromLength = sizeof *from;
    return recvfrom(game, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(from), &fromLength);
  };
  sockaddr_in from{};
  EXPECT_EQ(receive({'h', 'i'}, &from), 2);  // game traffic: untouched, teaches the socket
  EXPECT_EQ(from.sin_port, playerAddr.sin_port);

  // A frame is taken out whether or not it answers an outstanding request.
  const uint8_t hello[2] = {0, 0};
  std::vector<uint8_t> frame(8);
  tovrel::WriteFrame(hello, 2, frame.data());
  EXPECT_EQ(receive(frame, &from), 8);  // the game still gets the full datagram ...
  const sockaddr_in zero{};
  EXPECT_EQ(std::memcmp(&from, &zero, sizeof from), 0);  // ... from an all-zero address

  e.command("players");
  EXPECT_NE(g_printed.back().find("\n0 Dll 127.0.0.1:"), std::string::npos);
  e.left(42);
  EXPECT_TRUE(e.exit());
  EXPECT_EQ(RecvfromEntryBytes(), before);
  closesocket(game);
  closesocket(player);
}

TEST_F(ServerModuleDll, GameReceivingOnAnotherThreadWhileTheEntryPointsRun) {
  EntryPoints e;
  ASSERT_TRUE(InitModule("none", &e));
  sockaddr_in gameAddr{}, playerAddr{};
  SOCKET game = LoopbackUdpSocket(&gameAddr);
  SOCKET player = LoopbackUdpSocket(&playerAddr);
  ASSERT_NE(game, INVALID_SOCKET);
  ASSERT_NE(player, INVALID_SOCKET);
  const DWORD timeoutMs = 20;  // the receive holds the module lock; keep it short
  setsockopt(game, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeoutMs), sizeof timeoutMs);
  e.joined(7, playerAddr.sin_addr.s_addr, playerAddr.sin_port, "Threaded", nullptr, 0);

  std::atomic<bool> stop{false};
  std::atomic<int> blanked{0}, fromPlayer{0};
  std::thread receiver([&] {
    while (!stop) {
      char buffer[256];
      sockaddr_in from{};
      int fromLength = sizeof from;
      if (recvfrom(game, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength) <= 0) continue;
      if (from.sin_port == 0 && from.sin_addr.s_addr == 0) ++blanked;
      else if (from.sin_port == playerAddr.sin_port) ++fromPlayer;
    }
  });
  const uint8_t list[1] = {10};
  std::vector<uint8_t> frame(7);
  tovrel::WriteFrame(list, 1, frame.data());
  for (int i = 0; i < 50; ++i) {
    sendto(player, reinterpret_cast<const char*>(frame.data()), static_cast<int>(frame.size()), 0,
           reinterpret_cast<sockaddr*>(&gameAddr), sizeof gameAddr);
    sendto(player, "game", 4, 0, reinterpret_cast<sockaddr*>(&gameAddr), sizeof gameAddr);
    e.run();
    e.command("players");
    Sleep(2);
  }
  Sleep(200);
  stop = true;
  receiver.join();
  EXPECT_EQ(blanked.load(), 50);     // every frame handled and blanked
  EXPECT_EQ(fromPlayer.load(), 50);  // every game datagram untouched
  EXPECT_TRUE(e.exit());
  closesocket(game);
  closesocket(player);
}

TEST_F(ServerModuleDll, ReInitAfterExitWorks) {
  EntryPoints e;
  ASSERT_TRUE(InitModule("ctf", &e));
  EXPECT_TRUE(e.run());
  e.command("bogus");
  EXPECT_EQ(g_printed.back(), "Unknown command");
  EXPECT_TRUE(e.exit());
}

// Another party that hooks recvfrom on top of the module's interception.
InterceptTrampoline* g_topTrampoline = nullptr;
int g_topHookCalls = 0;
int WSAAPI TopHook(SOCKET s, char* buf, int len, int flags, sockaddr* from, int* fromlen) {
  ++g_topHookCalls;
  return TrampolineAs<RecvfromFn>(g_topTrampoline)(s, buf, len, flags, from, fromlen);
}

// ModuleExit cannot undo an interception with another hook on top (it keeps the trampoline and pins
// the module). The next Init takes the kept interception over instead of intercepting recvfrom once
// more, which would put the other hook behind the module and send every receive round in a circle.
TEST_F(ServerModuleDll, InitAfterAnExitThatKeptItsInterceptionReusesIt) {
  const auto original = RecvfromEntryBytes();
  EntryPoints first;
  ASSERT_TRUE(InitModule("ctf", &first));
  void* target = reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ws2_32.dll"), "recvfrom"));
  g_topTrampoline = NewTrampoline();
  ASSERT_TRUE(InterceptFunction(target, reinterpret_cast<void*>(&TopHook), g_topTrampoline));
  EXPECT_TRUE(first.exit());  // its interception stays under the other hook

  EntryPoints second;
  ASSERT_TRUE(InitModule("ctf", &second));
  sockaddr_in gameAddr{}, peerAddr{};
  SOCKET game = LoopbackUdpSocket(&gameAddr);
  SOCKET peer = LoopbackUdpSocket(&peerAddr);
  DWORD timeout = 3000;
  setsockopt(game, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
  sendto(peer, "game", 4, 0, reinterpret_cast<sockaddr*>(&gameAddr), sizeof gameAddr);
  char buffer[64];
  sockaddr_in from{};
  int fromLength = sizeof from;
  g_topHookCalls = 0;
  EXPECT_EQ(recvfrom(game, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength), 4);
  EXPECT_EQ(g_topHookCalls, 1);
  EXPECT_EQ(from.sin_port, peerAddr.sin_port);
  EXPECT_TRUE(second.run());
  EXPECT_TRUE(second.exit());
  closesocket(game);
  closesocket(peer);

  // Once the other party is gone, the module's interception comes off at its next exit.
  ASSERT_TRUE(RestoreFunction(g_topTrampoline, reinterpret_cast<void*>(&TopHook)));
  DeleteTrampoline(g_topTrampoline);
  EntryPoints third;
  ASSERT_TRUE(InitModule("ctf", &third));
  EXPECT_TRUE(third.exit());
  EXPECT_EQ(RecvfromEntryBytes(), original);
}

}  // namespace
#endif
