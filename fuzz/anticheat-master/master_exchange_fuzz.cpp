// Feeds the master exchange arbitrary master byte streams through a scripted seam.
// Input: byte 0 chooses the module kind, how the stream is cut, whether the master closes at
// the end and whether verification is the real one; the rest is what the master sends.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/scripted_master_io.h"
#include "tovrel/crypto/update_signature.h"
#include "tovrel/master/master_exchange.h"
#include "tovrel/master/master_settings.h"

namespace {

using tovrel::master::testing::ScriptedMasterIo;

// Verification over the downloaded bytes with the build's key, so the trailer parser sees
// whatever the stream carried.
class FuzzIo : public ScriptedMasterIo {
 public:
  bool VerifyUpdate(const uint8_t* image, size_t length, tovrel::crypto::UpdateIdentity* signedFor) override {
    verified.emplace_back(image, image + length);
    uint8_t key[tovrel::crypto::kP256PublicKeySize];
    if (!tovrel::crypto::ParsePublicKeyHex(tovrel::master::kUpdatePublicKeyHex, key)) return false;
    return tovrel::crypto::VerifyUpdateImage(image, length, key, signedFor);
  }
};

void Check(bool condition) {
  if (!condition) std::abort();
}

void PrintNothing(void*, const char* text) { Check(std::strlen(text) < 128); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  FuzzIo io;
  io.maxRecvChunk = flags & 0x07;  // 0 = whole events
  std::vector<uint8_t> stream(data + 1, data + size);
  if (flags & 0x08) {
    io.Feed(stream);
  } else {
    // Every byte its own segment with a would-block after it.
    for (uint8_t b : stream) {
      io.Feed({b});
      io.FeedWouldBlock();
    }
  }
  if (flags & 0x10) io.FeedClose();

  tovrel::master::ExchangeConfig config =
      (flags & 0x20) ? tovrel::master::ClientExchangeConfig(130, "fuzz", 2313)
                     : tovrel::master::ServerExchangeConfig(69, "fuzz", 2313);
  config.print = &PrintNothing;
  tovrel::master::MasterExchange exchange(io, config);
  tovrel::master::MasterResult result = tovrel::master::MasterResult::Pending;
  for (int i = 0; i < 4 * static_cast<int>(size) + 16 && result == tovrel::master::MasterResult::Pending; ++i) {
    result = exchange.Run(static_cast<uint32_t>(i));
  }
  if (result != tovrel::master::MasterResult::Pending) {
    Check(io.openSockets == 0 && io.openFiles == 0 && exchange.AtStart());
  }
  if (result == tovrel::master::MasterResult::Updated) Check(!io.verified.empty());
  // Only a verified file is ever stored under the ".new" name; a download never outlives a failure.
  if (result == tovrel::master::MasterResult::Failed) Check(io.files.count(io.modulePath + ".part") == 0);
  if (result != tovrel::master::MasterResult::Updated) Check(io.files.count(io.modulePath + ".new") == 0);

  const tovrel::master::MasterData& d = exchange.Data();
  Check(d.checkEntryCount <= tovrel::master::kMaxCheckEntries);
  Check(d.detectionCount <= tovrel::master::kMaxDetectionEntries);
  Check(std::strlen(d.serverMessage) < tovrel::master::kMessageCapacity);
  Check(std::strlen(d.clientMessage) < tovrel::master::kMessageCapacity);
  for (uint32_t i = 0; i < d.detectionCount; ++i) Check(d.detections[i].length <= tovrel::master::kMaxDetectionDataSize);

  exchange.Shutdown();
  Check(io.openSockets == 0 && io.openFiles == 0);
  return 0;
}
