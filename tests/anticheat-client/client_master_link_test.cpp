// The client's self-update wired through the core: an out-of-date answer sets the update flag,
// ModuleRun steps the shared exchange in its client form against a scripted master.
#include <gtest/gtest.h>

#include "client/core/client_master_link.h"
#include "client_fakes.h"
#include "frame/opcodes.h"
#include "support/scripted_master_io.h"

namespace tovrel::client::testing {
namespace {

using master::testing::Le32;
using master::testing::ScriptedMasterIo;

struct LinkFixture {
  FakeSeam seam;
  FakeChecks checks;
  ScriptedMasterIo io;
  ClientMasterLink link{io, master::MasterEndpoint{"master.test", 2313}, &LinkFixture::PrintThrough, this};
  ClientCore core{seam, checks, link};

  LinkFixture() {
    io.modulePath = "C:\\game\\TovrelClient.dll";
    core.SetServer(kServerAddress, kServerPort);
  }
  static void PrintThrough(void* self, const char* text) { static_cast<LinkFixture*>(self)->seam.Print(text); }

  void AskVersion(uint32_t v) {
    const std::vector<uint8_t> request = {kOpVersion, static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), 0, 0};
    core.ReceiveFilter(kGameSocket, Frame(request).data(), request.size() + kFrameHeaderSize,
                       SourceAddress().data(), 16);
  }
  // Calls ModuleRun every 10 ms until it returns false or `until` is reached; returns the last result.
  bool RunUntil(uint32_t from, uint32_t until) {
    for (uint32_t now = from; now <= until; now += 10) {
      io.now = now;
      if (!core.Run(now)) return false;
    }
    return true;
  }
};

TEST(ClientMasterLink, SameVersionAtTheMasterEndsAtOnceWithoutDownload) {
  LinkFixture f;
  f.AskVersion(131);
  ASSERT_TRUE(f.link.UpdateWanted());
  f.io.Feed(Le32(kModuleVersion));
  EXPECT_TRUE(f.RunUntil(0, 200));
  EXPECT_FALSE(f.link.UpdateWanted());
  ASSERT_EQ(f.io.sent.size(), 1u);
  EXPECT_EQ(f.io.sent[0], (std::vector<uint8_t>{1, 0}));  // version query of the client kind
  EXPECT_TRUE(f.io.files.empty());
  EXPECT_EQ(f.io.openSockets, 0);
}

TEST(ClientMasterLink, NewerVersionIsDownloadedVerifiedAndRestarts) {
  LinkFixture f;
  f.io.signedAs = {crypto::kUpdateKindClient, 131};
  f.AskVersion(131);
  const std::vector<uint8_t> module(3000, 0x4D);
  f.io.Feed(Le32(131));
  f.io.Feed(Le32(static_cast<uint32_t>(module.size())));
  f.io.Feed(module);
  f.seam.printed.clear();
  EXPECT_FALSE(f.RunUntil(0, 500));
  EXPECT_EQ(f.io.sent, (std::vector<std::vector<uint8_t>>{{1, 0}, {0}}));
  EXPECT_EQ(f.io.files.at("C:\\game\\TovrelClient.dll.new"), module);
  EXPECT_EQ(f.io.verified.size(), 1u);
  EXPECT_FALSE(f.link.UpdateWanted());
  ASSERT_FALSE(f.seam.printed.empty());
  EXPECT_EQ(f.seam.printed.back(), "Update successfully completed. Restarting...");
}

// The download must be the version the server asked for, even when the master announces another.
TEST(ClientMasterLink, DownloadMustBeTheVersionTheServerRequires) {
  LinkFixture f;
  f.io.signedAs = {crypto::kUpdateKindClient, 132};
  f.AskVersion(131);
  f.io.Feed(Le32(132));
  f.io.Feed(Le32(10));
  f.io.Feed(std::vector<uint8_t>(10, 0x4D));
  f.seam.printed.clear();
  EXPECT_TRUE(f.RunUntil(0, 500));
  EXPECT_EQ(f.seam.printed, (std::vector<std::string>{"Server requiring client version 1.131. Updating...",
                                                      "Update file rejected: signed for version 132, not 131",
                                                      "Update attempt failed"}));
  EXPECT_TRUE(f.io.files.empty());
  EXPECT_TRUE(f.link.UpdateWanted());
}

TEST(ClientMasterLink, FailureRepeatsEvery15SecondsWhileChecksStayOff) {
  LinkFixture f;
  f.io.resolveOk = false;
  f.AskVersion(0);
  f.seam.printed.clear();
  EXPECT_TRUE(f.RunUntil(0, 14990));
  EXPECT_EQ(f.io.resolves, 1);  // the client resolves at every attempt, and only then
  EXPECT_EQ(f.seam.printed, (std::vector<std::string>{"Server requiring client version 1.000. Updating...",
                                                      "Failed to resolve QV Master 'master.test'",
                                                      "Update attempt failed"}));
  EXPECT_TRUE(f.RunUntil(15000, 15000));
  EXPECT_EQ(f.io.resolves, 2);
  EXPECT_TRUE(f.link.UpdateWanted());
  EXPECT_EQ(f.checks.crcCalls + f.checks.moduleWalks, 0);
}

}  // namespace
}  // namespace tovrel::client::testing
