/*
 * Leads each player from joining through hello, version, GUID and build questions to repeated
 * memory checks, and kicks those who fail or stay silent. Run sends the requests, counts the
 * attempts and carries out kicks; ReceiveFilter takes the answers, moves the player to the next
 * state and leaves kicks and texts for a later Run. Both work on table_, whose slots endpoints_
 * mirrors, so a slot's state and its endpoint have to change together. An attempt count of 0 means
 * that the current request has not gone out yet, and answers to it are then ignored.
 */
#include "server/core/server_core.h"

#include <cstdarg>
#include <cstring>
#include <memory>
#include <new>

#include "frame/byte_reader.h"
#include "frame/opcodes.h"
#include "frame/packet_frame.h"
#include "server/core/guid.h"
#include "server/core/player_lists.h"

namespace tovrel::server {

namespace {

constexpr const char kClientNotResponding[] = "Client not responding";
constexpr const char kBadPacket[] = "Bad Packet";

bool EqualsIgnoreCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char x = *a;
    char y = *b;
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
    if (x == '\0') return true;
  }
}

// Detection list and messages wait until the hello, version and GUID steps are behind the player.
bool ServesSideRequests(PlayerState s) { return s == PlayerState::BuildQuery || s == PlayerState::Checking; }

// An interval of 0 makes the report timer due again at once, so a pending exchange is stepped
// without delay; a finished one leaves a second before the next, any other result two minutes.
uint32_t ReportInterval(master::MasterResult result) {
  switch (result) {
    case master::MasterResult::Pending: return 0;
    case master::MasterResult::Done: return 1000;
    default: return 120000;
  }
}

}  // namespace

ServerCore::ServerCore(ServerSeam& seam, MasterPort& master) : seam_(seam), master_(master) {}

void ServerCore::Reset(const char* variant) {
  // The comparison is exact, case included; a null variant leaves the flag false.
  variantFlag_ = variant != nullptr && std::strcmp(variant, "none") == 0;
  for (auto& r : table_) r = PlayerRecord{};
  endpoints_.Clear();
  bans_.Clear();
  log_ = DeferredLog{};
  banTimer_ = TickTimer{};
  broadcastTimer_ = TickTimer{};
  reportTimer_ = TickTimer{};
}

void ServerCore::Print(const char* format, ...) {
  char text[kTextBufferSize];
  va_list args;
  va_start(args, format);
  FormatTextV(text, sizeof text, format, args);
  va_end(args);
  seam_.Print(text);
}

// ---------------------------------------------------------------------------------------------
// ModuleRun

bool ServerCore::Run(uint32_t now) {
  master_.MarkDue(now);
  // Bans are reloaded ahead of PlayerPass, so a newly banned player is gone before any request is
  // served.
  if (banTimer_.Due(now)) {
    ReloadBans();
    banTimer_.Set(now, kBanReloadMs);
  }
  // The timer is set only after a broadcast, so one that falls due while the master is busy goes
  // out in the first idle pass.
  if (master_.Idle() && broadcastTimer_.Due(now)) {
    Broadcast();
    broadcastTimer_.Set(now, kBroadcastMs);
  }
  // Texts that PlayerPass adds to the log below wait for the next Run.
  log_.Flush([this](const char* text) { seam_.Print(text); });
  const bool present = PlayerPass(now);
  return master_.Advance(now, present);
}

void ServerCore::Broadcast() {
  const master::MasterData& data = master_.Data();
  char text[master::kMessageCapacity];
  std::memcpy(text, data.serverMessage, sizeof text);
  // The copied field may be filled to its last byte, so the end is forced before the text is
  // printed.
  text[sizeof text - 1] = '\0';
  if (text[0] != '\0') seam_.Print(text);

  // Counting at most size - 1 characters leaves room for the opcode within the same total size.
  const size_t clientLength = strnlen(data.clientMessage, sizeof data.clientMessage - 1);
  if (clientLength == 0) return;
  for (auto& r : table_) {
    if (!r.Used()) continue;
    r.message.payload[0] = kOpMessage;
    std::memcpy(r.message.payload + 1, data.clientMessage, clientLength);
    r.message.length = static_cast<uint32_t>(clientLength + 1);
    // A message still waiting for its acknowledgement is replaced, and the new one starts with a
    // full set of attempts.
    r.message.Restart();
  }
}

bool ServerCore::PlayerPass(uint32_t now) {
  bool present = false;
  // Read once, so that one pass treats all slots alike even if a report step changes the master's
  // state.
  const bool masterIdle = master_.Idle();
  for (auto& r : table_) {
    // Tested before Used(), because a kicked player's slot is already free while its report is
    // still to be sent. All slots share the one report timer.
    if (r.pendingReport > 0 && reportTimer_.Due(now)) {
      reportTimer_.Set(now, ReportInterval(master_.StepReport(now)));
    }
    if (!r.Used()) continue;
    // Placed before the master test, so deferred kicks are carried out even while a master
    // exchange holds up the requests.
    if (r.KickPending()) {
      KickNow(r, r.kickMessage);
      continue;
    }
    if (!masterIdle) {
      present = true;  // a master exchange is due or running: no requests, no time-outs
      continue;
    }
    // Without variantFlag_ the build question is not sent. The player then stays in BuildQuery,
    // with detection list and messages still served, and gets no memory check.
    const bool mainServed = !(r.state == PlayerState::BuildQuery && !variantFlag_);
    // Each Serve function returns false when it has kicked the player; the slot is then free and
    // must not be served further or counted as present.
    if (mainServed && r.main.timer.Due(now) && !ServeMain(r, now)) continue;
    if (!ServeDetectionList(r, now)) continue;
    if (!ServeMessage(r, now)) continue;
    present = true;
  }
  return present;
}

bool ServerCore::ServeMain(PlayerRecord& r, uint32_t now) {
  // Reached only when the timer is due, so the last send also gets its full interval to be
  // answered.
  if (r.main.attempts == kMainRequestSends) {
    KickNow(r, kClientNotResponding);
    return false;
  }
  // A check is prepared for its first send only. Resends repeat the same bytes, so an answer to an
  // earlier send still matches counter and nonce.
  if (r.state == PlayerState::Checking && r.main.attempts == 0) {
    // Two statements fix the order of the draws, which the evaluation order of function arguments
    // would not.
    const uint32_t pick = seam_.Random();
    const uint32_t nonce = seam_.Random();
    // Without a usable entry the player stays, and the untouched timer lets the next pass try
    // again.
    if (!PrepareMemoryCheck(r.memoryCheck, master_.Data(), pick, nonce, r.main.payload)) return true;
    r.main.length = kMemoryCheckRequestSize;
  }
  // The socket is known once the filter has seen a datagram from this player. Until then nothing
  // is sent but the attempt counts, so a player who never sends anything is kicked as well.
  if (r.socket != kUnknownSocket) SendToPlayer(r, r.main.payload, r.main.length);
  ++r.main.attempts;
  r.main.timer.Set(now, kResendIntervalMs);
  return true;
}

bool ServerCore::ServeDetectionList(PlayerRecord& r, uint32_t now) {
  if (master_.Data().detectionCount == 0 || !ServesSideRequests(r.state) || !r.detectionList.timer.Due(now)) {
    return true;
  }
  if (r.detectionList.attempts == kSideRequestSends) {
    KickNow(r, kClientNotResponding);
    return false;
  }
  // Built from the master's current list at the first send of a round; the resends repeat these
  // bytes.
  if (r.detectionList.attempts == 0) {
    r.detectionList.length =
        static_cast<uint32_t>(BuildDetectionPayload(r.detectionList.payload, sizeof r.detectionList.payload));
  }
  if (r.socket != kUnknownSocket) SendToPlayer(r, r.detectionList.payload, r.detectionList.length);
  ++r.detectionList.attempts;
  r.detectionList.timer.Set(now, kResendIntervalMs);
  return true;
}

bool ServerCore::ServeMessage(PlayerRecord& r, uint32_t now) {
  // An acknowledgement sets the length to 0, which ends the resending.
  if (r.message.length == 0 || !ServesSideRequests(r.state) || !r.message.timer.Due(now)) return true;
  if (r.message.attempts == kSideRequestSends) {
    KickNow(r, kClientNotResponding);
    return false;
  }
  if (r.socket != kUnknownSocket) SendToPlayer(r, r.message.payload, r.message.length);
  ++r.message.attempts;
  r.message.timer.Set(now, kResendIntervalMs);
  return true;
}

// The relayed list: opcode 5, then each entry without its third head byte (the detection kind,
// which only the server uses). Only whole entries that fit the 1024-byte buffer go out; the
// client's hit index therefore always names the same entry on both sides.
size_t ServerCore::BuildDetectionPayload(uint8_t* out, size_t capacity) const {
  const master::MasterData& data = master_.Data();
  const uint32_t count =
      data.detectionCount < master::kMaxDetectionEntries ? data.detectionCount : master::kMaxDetectionEntries;
  size_t pos = 0;
  out[pos++] = kOpDetectionList;
  for (uint32_t i = 0; i < count; ++i) {
    const master::DetectionEntry& e = data.detections[i];
    const size_t length = e.length <= master::kMaxDetectionDataSize ? e.length : master::kMaxDetectionDataSize;
    const size_t need = master::kDetectionHeadSize - 1 + length;
    // Stops instead of skipping: leaving out one entry and going on would shift the index of all
    // that follow.
    if (pos + need > capacity) break;
    out[pos++] = e.head[0];
    out[pos++] = e.head[1];
    std::memcpy(out + pos, e.head + 3, master::kDetectionHeadSize - 3);
    pos += master::kDetectionHeadSize - 3;
    std::memcpy(out + pos, e.data, length);
    pos += length;
  }
  return pos;
}

// ---------------------------------------------------------------------------------------------
// Players

PlayerRecord* ServerCore::FindById(uint32_t playerId) {
  for (auto& r : table_) {
    // Freed records keep their playerId, so the Used() test is needed to avoid finding a player
    // who has left.
    if (r.Used() && r.playerId == playerId) return &r;
  }
  return nullptr;
}

void ServerCore::PlayerJoined(uint32_t playerId, uint32_t addressNet, uint16_t portNet, const char* name,
                              const void* identity, int32_t identityLength) {
  // A playerId already in the table gets its own slot again and starts over, so one player never
  // holds two slots.
  PlayerRecord* slot = FindById(playerId);
  if (slot == nullptr) {
    for (auto& r : table_) {
      if (!r.Used()) {
        slot = &r;
        break;
      }
    }
  }
  if (slot == nullptr) return;  // all 128 slots in use: the player is not tracked

  PlayerRecord& r = *slot;
  r = PlayerRecord{};
  r.state = PlayerState::Hello;
  r.playerId = playerId;
  r.addressNet = addressNet;
  r.portNet = portNet;
  // Set replaces the slot's former endpoint, so after a repeated join from another port the old
  // one no longer leads here.
  endpoints_.Set(static_cast<size_t>(&r - table_), addressNet, portNet);
  r.name = name ? name : "";
  // The record was just zeroed, so the 37th byte ends the text even when the name has 36
  // characters or more.
  std::strncpy(r.reportName, r.name, sizeof r.reportName - 1);
  // A player who brings an identity has a GUID and goes through its steps and ban check. Should
  // the hash fail, the GUID is unknown and cannot be checked against the bans: such a player is
  // kicked rather than let in unchecked.
  bool guidFailed = false;
  if (identity != nullptr) {
    // A negative length counts as 0; the player then still has a GUID, made from no identity
    // bytes.
    const size_t length = identityLength > 0 ? static_cast<size_t>(identityLength) : 0;
    r.hasGuid = true;
    guidFailed = !seam_.HashIdentity(identity, length, r.guid);
  }
  r.main.payload[0] = kOpHello;
  r.main.length = 1;

  const unsigned slotNumber = static_cast<unsigned>(&r - table_);
  char ip[16];
  FormatIpv4(addressNet, ip);
  const unsigned port = PortToHost(portNet);
  if (r.hasGuid && !guidFailed) {
    char guid[33];
    FormatGuid(r, guid);
    Print("Player #%u %s (%s:%u) - %s", slotNumber, r.name, ip, port, guid);
  } else {
    Print("Player #%u %s (%s:%u)", slotNumber, r.name, ip, port);
  }

  const int64_t now = seam_.UnixTime();
  // Kicks from here are deferred to the next PlayerPass, so the host is not asked to drop a player
  // inside its own join call. The address is tested first: someone on both lists gets "IP Ban".
  if (guidFailed) {
    Print("Failed to compute the GUID of player #%u", slotNumber);
    DeferKick(r, "GUID check failed");
  } else if (bans_.MatchIp(addressNet, now)) {
    DeferKick(r, "IP Ban");
  } else if (r.hasGuid && bans_.MatchGuid(r.guid, now)) {
    DeferKick(r, "GUID Ban");
  }
}

void ServerCore::PlayerLeft(uint32_t playerId) {
  if (PlayerRecord* r = FindById(playerId)) FreeSlot(*r);
}

// Clearing the state and the endpoint together keeps the filter from leading a datagram to a free
// slot.
void ServerCore::FreeSlot(PlayerRecord& r) {
  r.state = PlayerState::Free;
  endpoints_.Free(static_cast<size_t>(&r - table_));
}

// The first reason stands: a join starts with an empty message, and ReceiveFilter handles no more
// packets once a kick is pending.
void ServerCore::DeferKick(PlayerRecord& r, const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatTextV(r.kickMessage, sizeof r.kickMessage, format, args);
  va_end(args);
}

// The slot is Free before the host hears of the kick, so a PlayerLeft from inside KickPlayer
// finds nothing. The rest of the record stays for a detection report still to be sent.
void ServerCore::KickNow(PlayerRecord& r, const char* reason) {
  // A copy is needed because reason may be r.kickMessage itself, which is emptied before the host
  // is called.
  char text[kKickMessageSize];
  std::strncpy(text, reason, sizeof text - 1);
  text[sizeof text - 1] = '\0';
  FreeSlot(r);
  r.kickMessage[0] = '\0';
  seam_.Kick(r.playerId, text);
}

void ServerCore::SetMainRequest(PlayerRecord& r, PlayerState state, const uint8_t* payload, size_t size) {
  r.state = state;
  std::memcpy(r.main.payload, payload, size);
  r.main.length = static_cast<uint32_t>(size);
  // With attempts and interval at 0 the request goes out in the next pass that serves it, and a
  // late answer is ignored until then.
  r.main.Restart();
}

void ServerCore::SetVersionRequest(PlayerRecord& r) {
  uint8_t request[kVersionRequestSize] = {kOpVersion};
  StoreU32(request + 1, master_.Data().requiredClientVersion);
  SetMainRequest(r, PlayerState::VersionCheck, request, sizeof request);
}

void ServerCore::SetRequiredClientVersion(uint32_t version) {
  for (auto& r : table_) {
    // Relies on the order of PlayerState. Free slots have nobody to ask, and players in Hello get
    // the version question once they answer; everyone further on repeats all steps from the
    // version question.
    if (r.state < PlayerState::VersionCheck) continue;
    uint8_t request[kVersionRequestSize] = {kOpVersion};
    StoreU32(request + 1, version);
    SetMainRequest(r, PlayerState::VersionCheck, request, sizeof request);
    r.pendingReport = 0;
  }
}

// ---------------------------------------------------------------------------------------------
// Receive path (inside the game's recvfrom; texts go to the deferred log, kicks are deferred)

void ServerCore::ReceiveFilter(SocketHandle socket, const uint8_t* buffer, size_t received, uint8_t* source,
                               size_t sourceLength) {
  if (source == nullptr || sourceLength < kSockaddrSize || buffer == nullptr || received == 0) return;
  if (static_cast<uint16_t>(source[0] | (source[1] << 8)) != kFamilyIpv4) return;
  uint16_t portNet;
  uint32_t addressNet;
  // Copied byte for byte, the values keep network order, as the endpoint index expects, and source
  // needs no alignment.
  std::memcpy(&portNet, source + 2, 2);
  std::memcpy(&addressNet, source + 4, 4);

  const int found = endpoints_.Find(addressNet, portNet);
  if (found == EndpointIndex::kNone) return;
  const size_t slot = static_cast<size_t>(found);
  PlayerRecord& r = table_[slot];
  if (!r.Used()) return;
  // Taken from every datagram of the player, framed or not, so requests leave through the socket
  // the game last received on.
  r.socket = socket;
  const uint8_t* payload;
  size_t size;
  // Datagrams without a valid frame go on to the game unchanged. While a kick is pending, framed
  // ones are still hidden but no longer handled.
  if (ParseFrame(buffer, received, &payload, &size)) {
    if (!r.KickPending()) HandlePacket(slot, payload, size);
    std::memset(source, 0, kSockaddrSize);  // the game sees the datagram from nobody
  }
}

void ServerCore::HandlePacket(size_t slot, const uint8_t* p, size_t n) {
  PlayerRecord& r = table_[slot];
  const uint8_t opcode = p[0];

  // With no list sent in the current round the packet falls through to HandleMainAnswer, which
  // drops it as not matching. This also absorbs a second acknowledgement of the same list.
  if (r.detectionList.attempts > 0 && opcode == kOpDetectionList) {
    if (n == kAcknowledgeSize) {
      r.detectionList.Restart(kDetectionListRepeatMs);  // rebuilt and sent again in 5 minutes
    } else {
      DeferKick(r, "%s", kBadPacket);
    }
    return;
  }
  if (r.message.length != 0 && opcode == kOpMessage) {
    // The queued message has not been sent yet, so this acknowledges an earlier one and must not
    // cancel it.
    if (r.message.attempts == 0) return;
    if (n == kAcknowledgeSize) {
      r.message.length = 0;
    } else {
      DeferKick(r, "%s", kBadPacket);
    }
    return;
  }
  // Answered at once from within the receive path, over the socket that was just recorded.
  if (n == kAcknowledgeSize && opcode == kOpPlayerList) {
    SendClientList(r);
    return;
  }
  HandleMainAnswer(r, p, n);
}

void ServerCore::HandleMainAnswer(PlayerRecord& r, const uint8_t* p, size_t n) {
  if (r.state == PlayerState::Checking) {
    // Resends can bring several answers to one check. The first that passes clears outstanding, so
    // later ones are dropped here and do not reach the nonce test; answers with an older counter
    // are dropped likewise.
    if (n < 2 || p[0] != kOpMemoryCheck || p[1] != r.memoryCheck.counter || !r.memoryCheck.outstanding) return;
    if (n != kMemoryCheckAnswerSize) {
      DeferKick(r, "%s", kBadPacket);
      return;
    }
    const CheckOutcome outcome = EvaluateMemoryAnswer(r.memoryCheck, master_.Data(), p);
    switch (outcome.verdict) {
      case CheckVerdict::Passed:
        r.memoryCheck.outstanding = false;
        // The timer keeps its interval, unlike after Restart, so the next check goes out no sooner
        // than 2000 ms after the last send.
        r.main.attempts = 0;  // the next pass prepares the next check
        break;
      case CheckVerdict::Detected:
        DeferKick(r, "%s #%u", DetectionName(outcome.kind), static_cast<unsigned>(outcome.number));
        // Stored plus one because 0 means no report: detection 41 becomes 42. A report already
        // waiting or made is not replaced.
        if (outcome.reportNumber >= 0 && r.pendingReport == 0) {
          r.pendingReport = static_cast<int16_t>(outcome.reportNumber + 1);
        }
        break;
      case CheckVerdict::BadPacket:
        DeferKick(r, "%s", kBadPacket);
        break;
    }
    return;
  }

  // An answer to an earlier question, or to one not sent yet, is ignored without a kick, since
  // resends make such strays normal.
  if (r.state == PlayerState::Free || p[0] != r.main.payload[0] || r.main.attempts == 0) return;
  switch (r.state) {
    case PlayerState::Hello:
      if (n != kHelloAnswerSize) return DeferKick(r, "%s", kBadPacket);
      SetVersionRequest(r);
      return;
    case PlayerState::VersionCheck:
    case PlayerState::AwaitingUpdate:
      if (n != kVersionAnswerSize) return DeferKick(r, "%s", kBadPacket);
      if (p[1] == 0) {
        // The first "not up to date" starts the wait, the second ends in a kick. Restart clears
        // attempts, so a duplicate of the first one during the wait is ignored and not taken as
        // the second.
        if (r.state == PlayerState::AwaitingUpdate) return DeferKick(r, "Failed to update");
        r.state = PlayerState::AwaitingUpdate;  // ask again in 2.5 minutes while the client updates
        r.main.Restart(kUpdateWaitMs);
        return;
      }
      // A player without an identity has no GUID to be told and goes straight to the build
      // question.
      if (r.hasGuid) {
        uint8_t request[kGuidRequestSize] = {kOpGuid};
        std::memcpy(request + 1, r.guid, kGuidSize);
        SetMainRequest(r, PlayerState::GuidSent, request, sizeof request);
      } else {
        const uint8_t request[kGameBuildRequestSize] = {kOpGameBuild};
        SetMainRequest(r, PlayerState::BuildQuery, request, sizeof request);
      }
      return;
    case PlayerState::GuidSent: {
      if (n != kGuidAnswerSize) return DeferKick(r, "%s", kBadPacket);
      const uint8_t request[kGameBuildRequestSize] = {kOpGameBuild};
      SetMainRequest(r, PlayerState::BuildQuery, request, sizeof request);
      return;
    }
    case PlayerState::BuildQuery: {
      if (n != kGameBuildAnswerSize || p[1] > 1) return DeferKick(r, "%s", kBadPacket);
      if (p[1] == 0) return DeferKick(r, "Unknown Game Version");
      // This single byte only fills the channel: with attempts at 0, ServeMain writes the full
      // request over it before sending.
      const uint8_t request[1] = {kOpMemoryCheck};
      SetMainRequest(r, PlayerState::Checking, request, sizeof request);
      r.memoryCheck = MemoryCheckState{};
      // Set after the reset, which would wipe it. Answer 1 gives build index 0, and the zeroed
      // counter makes the first request carry 1.
      r.memoryCheck.buildIndex = static_cast<uint8_t>(p[1] - 1);
      return;
    }
    default:
      return;
  }
}

void ServerCore::SendToPlayer(const PlayerRecord& r, const uint8_t* payload, size_t size) {
  std::unique_ptr<uint8_t[]> frame(new (std::nothrow) uint8_t[size + kFrameHeaderSize]);
  // The text goes to the deferred log because this also runs inside the receive path. A request
  // lost here still counts as an attempt and is repeated by the next resend.
  if (!frame) {
    log_.Add("Failed to allocate packet buffer");
    return;
  }
  const size_t frameSize = WriteFrame(payload, size, frame.get());
  seam_.SendDatagram(r.socket, r.addressNet, r.portNet, frame.get(), frameSize);
}

void ServerCore::SendClientList(const PlayerRecord& r) {
  const PlayerListText list = BuildClientPlayerList(table_, kMaxPlayers, static_cast<char>(kOpPlayerList));
  if (!list.buffer) {
    log_.Add("Failed to allocate player list buffer");
    return;
  }
  // The list already begins with its opcode, so the buffer serves as payload, without the
  // terminating zero.
  SendToPlayer(r, reinterpret_cast<const uint8_t*>(list.buffer.get()), list.length);
}

// ---------------------------------------------------------------------------------------------
// Console and bans

void ServerCore::Command(const char* command) {
  if (command != nullptr && EqualsIgnoreCase(command, "players")) {
    const PlayerListText list = BuildConsolePlayerList(table_, kMaxPlayers);
    if (!list.buffer) {
      Print("Failed to allocate player list buffer");
      return;
    }
    // Passed on directly, since a list can be far longer than the fixed buffer in which Print
    // formats its text.
    seam_.Print(list.buffer.get());
    return;
  }
  Print("Unknown command");
}

bool ServerCore::LoadBanFile(const char* fileName, bool ipList) {
  std::vector<char> content;
  switch (seam_.ReadModuleFolderFile(fileName, &content)) {
    // Only a missing folder returns false, which spares the caller the second file. After a
    // missing file or failed allocation the other list is still read.
    case BanFileRead::NoFolder: return false;
    case BanFileRead::Missing: return true;
    case BanFileRead::NoMemory:
      Print("Failed to allocate file buffer");
      return true;
    case BanFileRead::Ok: break;
  }
  // data() of an empty vector may be null, so an empty file is passed as an empty text.
  const char* text = content.empty() ? "" : content.data();
  if (ipList) {
    if (bans_.LoadIpFile(text, content.size()) == BanLoad::TooMany) Print("Warning: Too many IP bans found");
  } else {
    if (bans_.LoadGuidFile(text, content.size()) == BanLoad::TooMany) Print("Warning: Too many GUID bans found");
  }
  return true;
}

void ServerCore::ReloadBans() {
  // Both lists are rebuilt from nothing, so entries deleted from the files stop applying, and a
  // missing file means no bans of its kind.
  bans_.Clear();
  if (!LoadBanFile(kIpBanFile, true)) return;
  LoadBanFile(kGuidBanFile, false);
  if (bans_.Empty()) return;
  const int64_t now = seam_.UnixTime();
  for (auto& r : table_) {
    if (!r.Used()) continue;
    // Kicks at once, since this runs from Run and not in the receive path. Freeing a slot does not
    // move the others, so the loop can go on.
    if (bans_.MatchIp(r.addressNet, now)) {
      KickNow(r, "IP Ban");
    } else if (r.hasGuid && bans_.MatchGuid(r.guid, now)) {
      KickNow(r, "GUID Ban");
    }
  }
}

}  // namespace tovrel::server
