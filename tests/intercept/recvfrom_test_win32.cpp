// The real ws2_32!recvfrom intercepted and restored in the running process, and the same function reached
// through wsock32's export intercepted a second time, as both anti-cheat modules do.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "intercept.h"

namespace {

using RecvfromFn = int(WSAAPI*)(SOCKET, char*, int, int, sockaddr*, int*);

// Links a replacement to the test that installs it. A replacement must have exactly the signature
// of recvfrom, so it gets no context argument and has to find its trampoline and its counter in a
// global.
struct HookState {
  InterceptTrampoline* trampoline = nullptr;
  int calls = 0;
};
HookState g_ws2;
HookState g_wsock;

// Counts the call, then passes the same arguments on through the trampoline. Calling recvfrom by
// name here would enter the patched entry again and recurse without end.
int WSAAPI Ws2Replacement(SOCKET s, char* buf, int len, int flags, sockaddr* from, int* fromlen) {
  ++g_ws2.calls;
  return TrampolineAs<RecvfromFn>(g_ws2.trampoline)(s, buf, len, flags, from, fromlen);
}

int WSAAPI WsockReplacement(SOCKET s, char* buf, int len, int flags, sockaddr* from, int* fromlen) {
  ++g_wsock.calls;
  return TrampolineAs<RecvfromFn>(g_wsock.trampoline)(s, buf, len, flags, from, fromlen);
}

// Takes a copy, so a snapshot made before patching stays unchanged while the code at `p` is
// rewritten.
std::vector<unsigned char> BytesAt(const void* p, std::size_t n) {
  const auto* b = static_cast<const unsigned char*>(p);
  return std::vector<unsigned char>(b, b + n);
}

class RecvfromIntercept : public ::testing::Test {
 protected:
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    socket_ = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    ASSERT_NE(socket_, INVALID_SOCKET);
    sockaddr_in local{};
    // The port stays 0, so the system picks a free one; getsockname below reads it back into
    // self_, which RoundTrip uses as its destination.
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    int size = sizeof self_;
    ASSERT_EQ(getsockname(socket_, reinterpret_cast<sockaddr*>(&self_), &size), 0);
    ws2_recvfrom_ = reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ws2_32.dll"), "recvfrom"));
    ASSERT_NE(ws2_recvfrom_, nullptr);
    // The globals outlive a test while each test gets a new fixture, so counters and trampoline
    // pointers are set anew here.
    g_ws2 = HookState{ws2_trampoline_.get(), 0};
    g_wsock = HookState{wsock_trampoline_.get(), 0};
  }

  void TearDown() override {
    // TearDown also runs after a failed assertion in SetUp, when there may be no socket yet.
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
    WSACleanup();
  }

  // Sends `text` to our own socket and receives it with `receive`; returns what arrived and from where.
  std::string RoundTrip(RecvfromFn receive, const std::string& text, sockaddr_in* from) {
    // The datagram goes to the socket's own address and waits in its queue, so one thread can send
    // first and then make a blocking receive.
    EXPECT_EQ(sendto(socket_, text.data(), static_cast<int>(text.size()), 0, reinterpret_cast<sockaddr*>(&self_),
                     sizeof self_),
              static_cast<int>(text.size()));
    char buffer[256];
    int from_size = sizeof *from;
    const int got = receive(socket_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(from), &from_size);
    // The error code becomes part of the returned text, so the comparison in the test fails and
    // shows it.
    if (got < 0) return "error " + std::to_string(WSAGetLastError());
    return std::string(buffer, static_cast<std::size_t>(got));
  }

  SOCKET socket_ = INVALID_SOCKET;
  sockaddr_in self_{};
  void* ws2_recvfrom_ = nullptr;
  std::unique_ptr<InterceptTrampoline> ws2_trampoline_{new InterceptTrampoline()};
  std::unique_ptr<InterceptTrampoline> wsock_trampoline_{new InterceptTrampoline()};
};

TEST_F(RecvfromIntercept, DatagramsArriveThroughTheTrampolineAndTheOriginalBytesComeBack) {
  const std::vector<unsigned char> original = BytesAt(ws2_recvfrom_, 32);
  ASSERT_TRUE(InterceptFunction(ws2_recvfrom_, reinterpret_cast<void*>(&Ws2Replacement), ws2_trampoline_.get()))
      << "last error " << InterceptLastError();
  // 0xE9 is the opcode of a near jump with a 32-bit displacement.
  EXPECT_EQ(BytesAt(ws2_recvfrom_, 1)[0], 0xE9);

  sockaddr_in from{};
  EXPECT_EQ(RoundTrip(&recvfrom, "ping through the trampoline", &from), "ping through the trampoline");
  EXPECT_EQ(g_ws2.calls, 1);
  EXPECT_EQ(from.sin_port, self_.sin_port);
  EXPECT_EQ(from.sin_addr.s_addr, htonl(INADDR_LOOPBACK));

  ASSERT_TRUE(RestoreFunction(ws2_trampoline_.get(), reinterpret_cast<void*>(&Ws2Replacement)));
  EXPECT_EQ(BytesAt(ws2_recvfrom_, 32), original);
  EXPECT_EQ(RoundTrip(&recvfrom, "after restore", &from), "after restore");
  // Still 1 from the first round trip: the restored function no longer passes through the
  // replacement.
  EXPECT_EQ(g_ws2.calls, 1);
}

TEST_F(RecvfromIntercept, Wsock32ExportInterceptedOnTopOfTheWinsock2One) {
  HMODULE wsock32 = LoadLibraryW(L"wsock32.dll");
  ASSERT_NE(wsock32, nullptr);
  void* wsock_recvfrom = reinterpret_cast<void*>(GetProcAddress(wsock32, "recvfrom"));
  ASSERT_NE(wsock_recvfrom, nullptr);
  const std::vector<unsigned char> ws2_original = BytesAt(ws2_recvfrom_, 32);
  const std::vector<unsigned char> wsock_original = BytesAt(wsock_recvfrom, 32);

  // The Winsock 2 export first, then whatever wsock32 exports (a forwarder to the same function, where the
  // entry now begins with the first interception's jump).
  ASSERT_TRUE(InterceptFunction(ws2_recvfrom_, reinterpret_cast<void*>(&Ws2Replacement), ws2_trampoline_.get()));
  ASSERT_TRUE(InterceptFunction(wsock_recvfrom, reinterpret_cast<void*>(&WsockReplacement), wsock_trampoline_.get()))
      << "last error " << InterceptLastError();

  sockaddr_in from{};
  EXPECT_EQ(RoundTrip(reinterpret_cast<RecvfromFn>(wsock_recvfrom), "through wsock32", &from), "through wsock32");
  EXPECT_EQ(g_wsock.calls, 1);
  // With a shared entry the call runs through WsockReplacement and then Ws2Replacement, giving 1
  // here and 2 after the next round trip. With separate entries this call leaves g_ws2 at 0 and
  // the next one makes it 1.
  EXPECT_EQ(g_ws2.calls, wsock_recvfrom == ws2_recvfrom_ ? 1 : 0);
  EXPECT_EQ(RoundTrip(&recvfrom, "through ws2_32", &from), "through ws2_32");
  EXPECT_EQ(g_ws2.calls, wsock_recvfrom == ws2_recvfrom_ ? 2 : 1);

  // Undone in reverse order: on a shared entry the second interception sits on the first one's
  // jump, which has to be back in place before the first is removed.
  ASSERT_TRUE(RestoreFunction(wsock_trampoline_.get(), reinterpret_cast<void*>(&WsockReplacement)));
  ASSERT_TRUE(RestoreFunction(ws2_trampoline_.get(), reinterpret_cast<void*>(&Ws2Replacement)));
  EXPECT_EQ(BytesAt(ws2_recvfrom_, 32), ws2_original);
  EXPECT_EQ(BytesAt(wsock_recvfrom, 32), wsock_original);
  EXPECT_EQ(RoundTrip(reinterpret_cast<RecvfromFn>(wsock_recvfrom), "restored", &from), "restored");
  // Unloaded last, as wsock_recvfrom points into this module and is read and called just above.
  FreeLibrary(wsock32);
}

}  // namespace
