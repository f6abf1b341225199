// TovrelClient.dll loaded for real (win64 under wine): exports, Init with and without
// "wsock32.dll", frames from the server taken out of the game's own recvfrom (Winsock 2 and
// "wsock32.dll"), answers on the game's socket, the console request, a memory check over this
// program's code, and ModuleExit putting recvfrom back.
#ifdef _WIN32
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frame/byte_reader.h"
#include "frame/memory_check_codec.h"
#include "frame/opcodes.h"
#include "frame/packet_frame.h"
#include "frame_bytes.h"
#include "module_dll_harness_win32.h"
#include "tovrel_modules.h"

namespace {

using Bytes = std::vector<uint8_t>;
using RecvfromFn = int(WSAAPI*)(SOCKET, char*, int, int, sockaddr*, int*);

std::vector<std::string> g_printed;
void TOVREL_CALL Print(const char* text) { g_printed.emplace_back(text); }

struct EntryPoints {
  TovrelModuleExitFn exit = nullptr;
  TovrelModuleRunFn run = nullptr;
  TovrelModuleCommandFn command = nullptr;
  TovrelModuleReservedFn reserved = nullptr;
};

using tovrel::test_support::Frame;
using tovrel::test_support::Proc;
using tovrel::test_support::RecvfromEntryBytes;

// This program's code section as the module sees it: the first executable section of the .exe.
bool OwnCode(const uint8_t** start, uint32_t* size) {
  const auto* base = reinterpret_cast<const uint8_t*>(GetModuleHandleW(nullptr));
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const IMAGE_SECTION_HEADER* s = IMAGE_FIRST_SECTION(nt);
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++s) {
    if (s->Characteristics & IMAGE_SCN_MEM_EXECUTE) {
      *start = base + s->VirtualAddress;
      *size = s->Misc.VirtualSize;
      return true;
    }
  }
  return false;
}

// The game's socket and a stand-in game server on loopback.
struct Loopback {
  SOCKET game = INVALID_SOCKET;
  SOCKET server = INVALID_SOCKET;
  SOCKET stranger = INVALID_SOCKET;
  sockaddr_in gameAddr{}, serverAddr{};

  Loopback() {
    sockaddr_in strangerAddr{};
    game = tovrel::test_support::LoopbackUdpSocket(&gameAddr);
    server = tovrel::test_support::LoopbackUdpSocket(&serverAddr);
    stranger = tovrel::test_support::LoopbackUdpSocket(&strangerAddr);
    DWORD timeout = 3000;
    setsockopt(server, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
  }
  ~Loopback() {
    for (SOCKET s : {game, server, stranger}) closesocket(s);
  }
  // `from` sends bytes to the game, which receives them with `receive`; returns the length.
  int Deliver(SOCKET from, const Bytes& bytes, sockaddr_in* source, RecvfromFn receive = &recvfrom) {
    sendto(from, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), 0,
           reinterpret_cast<sockaddr*>(&gameAddr), sizeof gameAddr);
    char buffer[512];
    int length = sizeof *source;
    return receive(game, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(source), &length);
  }
  // The next frame the stand-in server gets from the game's socket; empty on time-out.
  Bytes ServerReceives() {
    char buffer[512];
    sockaddr_in from{};
    int length = sizeof from;
    const int n = recvfrom(server, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (n <= 0 || from.sin_port != gameAddr.sin_port) return {};
    const uint8_t* payload;
    size_t size;
    if (!tovrel::ParseFrame(reinterpret_cast<uint8_t*>(buffer), static_cast<size_t>(n), &payload, &size)) return {};
    return Bytes(payload, payload + size);
  }
};

class ClientModuleDll : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    module_ = tovrel::test_support::LoadModuleBesideTests("TovrelClient.dll");
  }
  static HMODULE module_;
  bool InitModule(const sockaddr_in& server, EntryPoints* e) {
    auto init = Proc<TovrelClientInitFn>(module_, "Init");
    return init && init(server.sin_addr.s_addr, server.sin_port, &Print, &e->exit, &e->run, &e->command, &e->reserved);
  }
};
HMODULE ClientModuleDll::module_ = nullptr;

// "tovrel.cfg" beside the module; removed again by the test that made it.
std::string ConfigPathBeside(HMODULE module) {
  char path[MAX_PATH];
  GetModuleFileNameA(module, path, sizeof path);
  std::string p(path);
  return p.substr(0, p.rfind('\\')) + "\\tovrel.cfg";
}

// Runs first: this process has not loaded "wsock32.dll" yet. A faulty "tovrel.cfg" beside the
// module does not make the failing Init print its complaint.
TEST_F(ClientModuleDll, InitWithoutWsock32FailsSilentlyAndLeavesRecvfromAlone) {
  ASSERT_NE(module_, nullptr);
  ASSERT_EQ(GetModuleHandleA("wsock32.dll"), nullptr);
  EXPECT_EQ(Proc<TovrelGetVerFn>(module_, "GetVer")(), TOVREL_CLIENT_MODULE_VERSION);
  FILE* config = std::fopen(ConfigPathBeside(module_).c_str(), "w");
  ASSERT_NE(config, nullptr);
  std::fputs("master_hots=master.example.org\n", config);
  std::fclose(config);
  const Bytes before = RecvfromEntryBytes();
  g_printed.clear();
  Loopback net;
  EntryPoints e;
  EXPECT_FALSE(InitModule(net.serverAddr, &e));
  EXPECT_TRUE(g_printed.empty());
  EXPECT_EQ(e.run, nullptr);  // entry points are written only on success
  EXPECT_EQ(RecvfromEntryBytes(), before);
}

// The complaint held back above comes once Init succeeds, before "Initialized"; this build trusts
// the development key and says so right after.
TEST_F(ClientModuleDll, ConfigComplaintsArePrintedWhenInitSucceeds) {
  ASSERT_NE(LoadLibraryA("wsock32.dll"), nullptr);
  g_printed.clear();
  Loopback net;
  EntryPoints e;
  const bool initialised = InitModule(net.serverAddr, &e);
  std::remove(ConfigPathBeside(module_).c_str());
  ASSERT_TRUE(initialised);
  EXPECT_EQ(g_printed, (std::vector<std::string>{"tovrel.cfg line 1: unknown key 'master_hots'", "Initialized (v1.130)",
                                                 "Warning: development update key: anybody can sign updates for this build"}));
  EXPECT_TRUE(e.exit());
}

TEST_F(ClientModuleDll, ServerFramesAreAnsweredAndReachTheGameFromNobody) {
  HMODULE ws1 = LoadLibraryA("wsock32.dll");
  ASSERT_NE(ws1, nullptr);
  const Bytes before = RecvfromEntryBytes();
  Loopback net;
  g_printed.clear();
  EntryPoints e;
  ASSERT_TRUE(InitModule(net.serverAddr, &e));
  EXPECT_EQ(g_printed, (std::vector<std::string>{
                           "Initialized (v1.130)",
                           "Warning: development update key: anybody can sign updates for this build"}));
  EXPECT_NE(RecvfromEntryBytes(), before);
  e.reserved(nullptr);

  sockaddr_in from{};
  const sockaddr_in zero{};
  // A frame from somebody else is the game's business.
  EXPECT_EQ(net.Deliver(net.stranger, Frame({tovrel::kOpHello}), &from), 7);
  EXPECT_NE(from.sin_port, 0);
  // The server's hello: the game still gets all 7 bytes, from an all-zero address; the answer
  // goes to the server from the game's own socket.
  EXPECT_EQ(net.Deliver(net.server, Frame({tovrel::kOpHello}), &from), 7);
  EXPECT_EQ(std::memcmp(&from, &zero, sizeof from), 0);
  EXPECT_EQ(net.ServerReceives(), (Bytes{tovrel::kOpHello, 0}));
  // The same through "wsock32.dll"'s recvfrom.
  const auto ws1Recvfrom = Proc<RecvfromFn>(ws1, "recvfrom");
  EXPECT_EQ(net.Deliver(net.server, Frame({tovrel::kOpGameBuild}), &from, ws1Recvfrom), 7);
  EXPECT_EQ(std::memcmp(&from, &zero, sizeof from), 0);
  EXPECT_EQ(net.ServerReceives(), (Bytes{tovrel::kOpGameBuild, 1}));
  // Game traffic from the server keeps its address.
  EXPECT_EQ(net.Deliver(net.server, {'P', 'O', 'N', 'G'}, &from), 4);
  EXPECT_EQ(from.sin_port, net.serverAddr.sin_port);

  // A memory check over this program's code: answered by the next ModuleRun with the CRC of
  // the range as it is in memory.
  const uint8_t* code;
  uint32_t codeSize;
  ASSERT_TRUE(OwnCode(&code, &codeSize));
  ASSERT_GE(codeSize, 96u);
  uint8_t body[tovrel::kMemoryCheckRequestBody] = {0};
  tovrel::StoreU32(body + tovrel::kCheckRequestOffset, 32);
  tovrel::StoreU32(body + tovrel::kCheckRequestLength, 64);
  tovrel::StoreU32(body + tovrel::kCheckRequestNonce, 0x01020304);
  tovrel::CipherCheckBody(body, sizeof body, 9, tovrel::kCheckKeyRequest);
  Bytes check = {tovrel::kOpMemoryCheck, 9};
  check.insert(check.end(), body, body + sizeof body);
  net.Deliver(net.server, Frame(check), &from);
  EXPECT_TRUE(e.run());
  Bytes answer = net.ServerReceives();
  ASSERT_EQ(answer.size(), tovrel::kMemoryCheckAnswerSize);
  EXPECT_EQ(answer[1], 9);
  tovrel::CipherCheckBody(answer.data() + 2, tovrel::kMemoryCheckAnswerBody, 9, tovrel::kCheckKeyAnswer);
  EXPECT_EQ(tovrel::ByteReader::LoadU32(answer.data() + 2), tovrel::Crc32(code + 32, 64));
  EXPECT_EQ(tovrel::ByteReader::LoadU32(answer.data() + 6), 0x01020304u);
  EXPECT_EQ(answer[2 + tovrel::kCheckAnswerScanFlag], tovrel::kScanClean);

  // Console: the GUID before the server sent one, then "players" sent by ModuleRun and the
  // list printed at the next call.
  g_printed.clear();
  e.command("guid");
  EXPECT_EQ(g_printed.back(), "My GUID: " + std::string(32, '0'));
  e.command("players");
  EXPECT_TRUE(e.run());
  EXPECT_EQ(net.ServerReceives(), (Bytes{tovrel::kOpPlayerList}));
  net.Deliver(net.server, Frame({tovrel::kOpPlayerList, 'L', 'i', 's', 't'}), &from);
  EXPECT_TRUE(e.run());
  EXPECT_EQ(g_printed.back(), "List");

  EXPECT_TRUE(e.exit());
  EXPECT_EQ(RecvfromEntryBytes(), before);
  // After ModuleExit frames reach the game untouched.
  EXPECT_EQ(net.Deliver(net.server, Frame({tovrel::kOpHello}), &from), 7);
  EXPECT_EQ(from.sin_port, net.serverAddr.sin_port);
}

TEST_F(ClientModuleDll, ReInitAfterExitWorks) {
  Loopback net;
  EntryPoints e;
  ASSERT_TRUE(InitModule(net.serverAddr, &e));
  EXPECT_TRUE(e.run());
  e.command("bogus");
  EXPECT_EQ(g_printed.back(), "Unknown command");
  EXPECT_TRUE(e.exit());
}

}  // namespace
#endif
