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

// What the game's receiving thread got, by kind of datagram and by sender, and what the player
// could not send: a failure says where datagrams went.
struct ReceivedTally {
  std::atomic<int> framesBlanked{0}, framesFromPlayer{0}, gameFromPlayer{0}, gameBlanked{0}, unknown{0};
  std::atomic<int> receiveErrors{0}, lastReceiveError{0}, unsent{0};
  bool AllThere(int each) const {
    return framesBlanked + framesFromPlayer >= each && gameFromPlayer + gameBlanked >= each;
  }
  std::string Text() const {
    return "frames blanked " + std::to_string(framesBlanked) + ", frames from the player " +
           std::to_string(framesFromPlayer) + ", game datagrams from the player " + std::to_string(gameFromPlayer) +
           ", game datagrams blanked " + std::to_string(gameBlanked) + ", other datagrams " + std::to_string(unknown) +
           ", receive errors " + std::to_string(receiveErrors) + " (last " + std::to_string(lastReceiveError) +
           "), datagrams the player could not send " + std::to_string(unsent);
  }
};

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

  const uint8_t list[1] = {10};
  std::vector<uint8_t> frame(7);
  tovrel::WriteFrame(list, 1, frame.data());
  std::atomic<bool> stop{false};
  ReceivedTally seen;
  std::thread receiver([&] {
    while (!stop) {
      char buffer[256];
      sockaddr_in from{};
      int fromLength = sizeof from;
      const int n = recvfrom(game, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (n <= 0) {
        const int error = WSAGetLastError();
        if (error != WSAETIMEDOUT) {
          ++seen.receiveErrors;
          seen.lastReceiveError = error;
        }
        continue;
      }
      const bool isFrame = n == static_cast<int>(frame.size()) && std::memcmp(buffer, frame.data(), frame.size()) == 0;
      const bool isGame = n == 4 && std::memcmp(buffer, "game", 4) == 0;
      const bool blanked = from.sin_port == 0 && from.sin_addr.s_addr == 0;
      const bool fromPlayer = from.sin_port == playerAddr.sin_port && from.sin_addr.s_addr == playerAddr.sin_addr.s_addr;
      if (isFrame && blanked) ++seen.framesBlanked;
      else if (isFrame && fromPlayer) ++seen.framesFromPlayer;
      else if (isGame && fromPlayer) ++seen.gameFromPlayer;
      else if (isGame && blanked) ++seen.gameBlanked;
      else ++seen.unknown;
    }
  });
  for (int i = 0; i < 50; ++i) {
    if (sendto(player, reinterpret_cast<const char*>(frame.data()), static_cast<int>(frame.size()), 0,
               reinterpret_cast<sockaddr*>(&gameAddr), sizeof gameAddr) != static_cast<int>(frame.size()))
      ++seen.unsent;
    if (sendto(player, "game", 4, 0, reinterpret_cast<sockaddr*>(&gameAddr), sizeof gameAddr) != 4) ++seen.unsent;
    e.run();
    e.command("players");
    Sleep(2);
  }
  // The receiving thread may trail far behind when the machine is slow: wait for all of it.
  for (const DWORD start = GetTickCount(); !seen.AllThere(50) && GetTickCount() - start < 10000;) Sleep(10);
  Sleep(100);  // nothing more comes
  stop = true;
  receiver.join();
  EXPECT_EQ(seen.framesBlanked, 50) << seen.Text();   // every frame handled and blanked
  EXPECT_EQ(seen.gameFromPlayer, 50) << seen.Text();  // every game datagram untouched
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
