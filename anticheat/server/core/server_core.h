// The portable heart of the server module: the player table and its protocol, the ban lists, the
// console command, the deferred log and the order of work inside ModuleRun. It owns no lock and
// no socket; the module glue holds the lock around every call and supplies the seam.
#pragma once
#include <cstddef>
#include <cstdint>

#include "server/core/ban_lists.h"
#include "server/core/deferred_log.h"
#include "server/core/endpoint_index.h"
#include "server/core/player_record.h"
#include "server/core/server_seam.h"
#include "frame/tick_timer.h"

namespace tovrel::server {

constexpr uint32_t kModuleVersion = 69;
constexpr uint32_t kResendIntervalMs = 2000;
constexpr uint32_t kMainRequestSends = 15;
constexpr uint32_t kSideRequestSends = 5;  // detection list and message
constexpr uint32_t kUpdateWaitMs = 150000;
constexpr uint32_t kDetectionListRepeatMs = 300000;
constexpr uint32_t kBanReloadMs = 300000;
constexpr uint32_t kBroadcastMs = 3600000;

constexpr const char kIpBanFile[] = "ipbans.txt";
constexpr const char kGuidBanFile[] = "guidbans.txt";

class ServerCore {
 public:
  ServerCore(ServerSeam& seam, MasterPort& master);

  // Init: every slot Free, the variant flag from the host's text ("none" exactly).
  void Reset(const char* variant);
  bool VariantFlag() const { return variantFlag_; }

  // ModuleRun steps 2 to 7 with the tick read by the caller. False: restart for an update.
  bool Run(uint32_t now);

  void PlayerJoined(uint32_t playerId, uint32_t addressNet, uint16_t portNet, const char* name,
                    const void* identity, int32_t identityLength);
  void PlayerLeft(uint32_t playerId);
  void Command(const char* command);

  // Called by both receive replacements after every successful receive. `source` is the caller's
  // address buffer (may be null) and sourceLength what the platform wrote into it.
  void ReceiveFilter(SocketHandle socket, const uint8_t* buffer, size_t received, uint8_t* source,
                     size_t sourceLength);

  // The master announced a different required client version.
  void SetRequiredClientVersion(uint32_t version);

  // Reload both ban files and kick matching players at once (ModuleRun, every 5 minutes).
  void ReloadBans();

  const PlayerRecord& Player(size_t slot) const { return table_[slot]; }
  PlayerRecord& MutablePlayer(size_t slot) { return table_[slot]; }
  const BanLists& Bans() const { return bans_; }
  DeferredLog& Log() { return log_; }

  // Print helper: printf-style, cut at 127 characters, straight to the host.
  void Print(const char* format, ...) TOVREL_PRINTF(2, 3);

 private:
  void HandlePacket(size_t slot, const uint8_t* p, size_t n);
  void HandleMainAnswer(PlayerRecord& r, const uint8_t* p, size_t n);
  bool PlayerPass(uint32_t now);
  // Returns false when the player was kicked.
  bool ServeMain(PlayerRecord& r, uint32_t now);
  bool ServeDetectionList(PlayerRecord& r, uint32_t now);
  bool ServeMessage(PlayerRecord& r, uint32_t now);
  void Broadcast();
  void SendToPlayer(const PlayerRecord& r, const uint8_t* payload, size_t size);
  void SendClientList(const PlayerRecord& r);
  void DeferKick(PlayerRecord& r, const char* format, ...) TOVREL_PRINTF(3, 4);
  void KickNow(PlayerRecord& r, const char* reason);
  void SetMainRequest(PlayerRecord& r, PlayerState state, const uint8_t* payload, size_t size);
  void SetVersionRequest(PlayerRecord& r);
  size_t BuildDetectionPayload(uint8_t* out, size_t capacity) const;
  PlayerRecord* FindById(uint32_t playerId);
  // The slot becomes Free; its endpoint leaves the receive filter's search.
  void FreeSlot(PlayerRecord& r);
  bool LoadBanFile(const char* fileName, bool ipList);

  ServerSeam& seam_;
  MasterPort& master_;
  bool variantFlag_ = false;
  PlayerRecord table_[kMaxPlayers];
  // The address and port of every used slot, for the receive filter (which runs for every
  // datagram the game receives). Kept in step with the records by Reset, PlayerJoined and FreeSlot.
  EndpointIndex endpoints_;
  static_assert(EndpointIndex::kSlots == kMaxPlayers, "one index entry per player slot");
  BanLists bans_;
  DeferredLog log_;
  TickTimer banTimer_;
  TickTimer broadcastTimer_;
  TickTimer reportTimer_;
};

}  // namespace tovrel::server
