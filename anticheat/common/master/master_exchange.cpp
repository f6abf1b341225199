// The master exchange as a resumable state machine: every call does what it can without
// waiting; a field that has not fully arrived is kept and completed by a later call.
#include "tovrel/master/master_exchange.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

#include "master_protocol.h"

namespace tovrel::master {
namespace {

// Upper bound on state transitions and reads per call, so a fast master cannot hold up a frame.
constexpr int kMaxStepsPerRun = 256;

// Characters of a UTF-8 text (continuation bytes do not count).
size_t CharacterCount(const std::string& text) {
  size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

ExchangeConfig ServerExchangeConfig(uint32_t ownVersion, const std::string& host, uint16_t port) {
  ExchangeConfig config;
  config.kind = ModuleKind::Server;
  config.ownVersion = ownVersion;
  config.host = host;
  config.port = port;
  config.addressCacheMs = kAddressCacheMs;
  return config;
}

ExchangeConfig ClientExchangeConfig(uint32_t ownVersion, const std::string& host, uint16_t port) {
  ExchangeConfig config = ServerExchangeConfig(ownVersion, host, port);
  config.kind = ModuleKind::Client;
  config.addressCacheMs = 0;
  return config;
}

MasterExchange::MasterExchange(MasterIo& io, ExchangeConfig config)
    : io_(io), config_(std::move(config)) {}

MasterExchange::~MasterExchange() { Shutdown(); }

void MasterExchange::Shutdown() {
  if (socket_ != kNoSocket) io_.CloseSocket(socket_);
  if (file_ != kNoFile) io_.CloseUpdateFile(file_);
  if (downloading_) io_.DeleteUpdateFile(downloadPath_);
  socket_ = kNoSocket;
  file_ = kNoFile;
  downloading_ = false;
  std::vector<uint8_t>().swap(download_);
  state_ = State::Connect;
}

int MasterExchange::StepNumber() const {
  switch (state_) {
    case State::Connect: return 0;
    case State::AwaitConnection: return 1;
    case State::OwnVersion: return 2;
    case State::ClientVersion: return 3;
    case State::ServerMessageLength:
    case State::ServerMessage:
    case State::ClientMessageLength:
    case State::ClientMessage: return 4;
    case State::CheckCount:
    case State::CheckEntry: return 5;
    case State::DetectionCount:
    case State::DetectionHead:
    case State::DetectionData: return 6;
    case State::UpdateSize: return 7;
    case State::UpdateBody: return 8;
  }
  return 0;
}

MasterResult MasterExchange::Run(uint32_t now) {
  for (int i = 0; i < kMaxStepsPerRun; ++i) {
    bool progressed = false;
    const MasterResult result = Step(now, &progressed);
    if (result != MasterResult::Pending || !progressed) return result;
  }
  return MasterResult::Pending;
}

// `progressed`: the step changed state, read bytes or consumed a whole field. A field that
// completes may leave the state and fill level as they were (the next of several check entries,
// a detection entry without data), and it is progress all the same.
MasterResult MasterExchange::Step(uint32_t now, bool* progressed) {
  const State before = state_;
  const size_t haveBefore = fieldHave_;
  const uint32_t remainingBefore = updateRemaining_;
  MasterResult result;
  switch (state_) {
    case State::Connect: result = StepConnect(now); break;
    case State::AwaitConnection: result = StepAwaitConnection(); break;
    case State::UpdateBody: result = StepUpdateBody(); break;
    default: result = StepField(progressed); break;
  }
  if (state_ != before || fieldHave_ != haveBefore || updateRemaining_ != remainingBefore) {
    *progressed = true;
  }
  return result;
}

MasterResult MasterExchange::StepConnect(uint32_t now) {
  const bool cacheValid = haveAddress_ && config_.addressCacheMs != 0 &&
                          static_cast<uint32_t>(now - resolvedAt_) < config_.addressCacheMs;
  if (!cacheValid) {
    uint32_t address = 0;
    if (!io_.ResolveIpv4(config_.host.c_str(), &address)) {
      haveAddress_ = false;
      return Fail("Failed to resolve QV Master '%s'", config_.host.c_str());
    }
    haveAddress_ = true;
    addressNet_ = address;
    resolvedAt_ = now;
  }
  SocketId socket = kNoSocket;
  if (!io_.OpenTcpSocket(&socket)) return Fail("Failed to create socket");
  socket_ = socket;
  if (!io_.SetNonBlocking(socket_)) return Fail("Failed to change socket mode to nonblocking");
  // A connection that stands at once (loopback) is taken like one still in progress: the
  // writability check of the next state confirms it.
  if (io_.StartConnect(socket_, addressNet_, config_.port) == ConnectStart::Failed) {
    return Fail("Failed to start connecting to QV Master");
  }
  state_ = State::AwaitConnection;
  return MasterResult::Pending;
}

MasterResult MasterExchange::StepAwaitConnection() {
  switch (io_.PollConnected(socket_)) {
    case ConnectPoll::Error: return Fail("Failed to check for established connection to QV Master");
    case ConnectPoll::NotReady: return MasterResult::Pending;
    case ConnectPoll::Refused: return Fail("Could not connect to QV Master");
    case ConnectPoll::Connected: break;
  }
  const uint8_t query[protocol::kVersionQuerySize] = {static_cast<uint8_t>(config_.kind), 0};
  if (!SendBytes(query, sizeof query)) return Fail("Failed to send to QV Master (%i)", 1);
  Expect(State::OwnVersion, protocol::kNumberSize);
  return MasterResult::Pending;
}

MasterExchange::ReadOutcome MasterExchange::ReadField() {
  while (fieldHave_ < fieldNeed_) {
    const size_t want = fieldNeed_ - fieldHave_;
    const long got = io_.Recv(socket_, field_ + fieldHave_, want);
    if (got == kIoWouldBlock) return ReadOutcome::Pending;
    if (got == 0) return ReadOutcome::Closed;
    if (got < 0 || static_cast<size_t>(got) > want) return ReadOutcome::Error;
    fieldHave_ += static_cast<size_t>(got);
  }
  return ReadOutcome::Complete;
}

MasterResult MasterExchange::StepField(bool* progressed) {
  const ReadOutcome outcome = ReadField();
  if (outcome == ReadOutcome::Pending) return MasterResult::Pending;
  if (outcome != ReadOutcome::Complete) return FailFieldRead(outcome);
  *progressed = true;
  return FieldComplete();
}

// The first field of a step fails with "Failed to receive"; a field that follows it inside
// the same step is a short read of the step's data.
MasterResult MasterExchange::FailFieldRead(ReadOutcome) {
  switch (state_) {
    case State::ServerMessage:
    case State::ClientMessageLength:
    case State::ClientMessage:
    case State::CheckEntry:
    case State::DetectionHead:
    case State::DetectionData:
      return Fail("Received invalid data from QV Master (%i)", StepNumber());
    default:
      return Fail("Failed to receive from QV Master (%i)", StepNumber());
  }
}

MasterResult MasterExchange::FieldComplete() {
  switch (state_) {
    case State::OwnVersion: {
      const uint32_t current = protocol::ReadLe32(field_);
      announcedVersion_ = current;
      if (current == config_.ownVersion) {
        if (config_.kind == ModuleKind::Client) return Finish(MasterResult::Done);
        const uint8_t query[protocol::kVersionQuerySize] = {static_cast<uint8_t>(ModuleKind::Client), 0};
        if (!SendBytes(query, sizeof query)) return Fail("Failed to send to QV Master (%i)", 2);
        Expect(State::ClientVersion, protocol::kNumberSize);
      } else {
        const uint8_t request = protocol::kUpdateRequest;
        if (!SendBytes(&request, 1)) return Fail("Failed to send to QV Master (%i)", 2);
        Expect(State::UpdateSize, protocol::kNumberSize);
      }
      return MasterResult::Pending;
    }
    case State::ClientVersion: {
      const uint32_t required = protocol::ReadLe32(field_);
      if (required != data_.requiredClientVersion) {
        data_.requiredClientVersion = required;
        if (config_.onClientVersionChanged) config_.onClientVersionChanged(config_.clientVersionContext, required);
      }
      const uint8_t request = protocol::kDataRequest;
      if (!SendBytes(&request, 1)) return Fail("Failed to send to QV Master (%i)", 3);
      Expect(State::ServerMessageLength, 1);
      return MasterResult::Pending;
    }
    case State::ServerMessageLength:
      ExpectMessage(data_.serverMessage, State::ServerMessage, State::ClientMessageLength);
      return MasterResult::Pending;
    case State::ServerMessage:
      StoreMessage(data_.serverMessage, State::ClientMessageLength);
      return MasterResult::Pending;
    case State::ClientMessageLength:
      ExpectMessage(data_.clientMessage, State::ClientMessage, State::CheckCount);
      return MasterResult::Pending;
    case State::ClientMessage:
      StoreMessage(data_.clientMessage, State::CheckCount);
      return MasterResult::Pending;
    case State::CheckCount:
      if (field_[0] > kMaxCheckEntries) return Fail("Failed to receive from QV Master (%i)", 5);
      data_.checkEntryCount = 0;
      entriesLeft_ = field_[0];
      ExpectCheckEntry();
      return MasterResult::Pending;
    case State::CheckEntry: {
      uint8_t* slot = data_.checkEntries[data_.checkEntryCount];
      std::memset(slot, 0, kCheckEntrySlotSize);
      std::memcpy(slot, field_, kCheckEntryWireSize);
      ++data_.checkEntryCount;
      --entriesLeft_;
      ExpectCheckEntry();
      return MasterResult::Pending;
    }
    case State::DetectionCount:
      if (field_[0] > kMaxDetectionEntries) return Fail("Failed to receive from QV Master (%i)", 6);
      data_.detectionCount = 0;
      entriesLeft_ = field_[0];
      if (entriesLeft_ == 0) return Finish(MasterResult::Done);
      Expect(State::DetectionHead, kDetectionHeadSize);
      return MasterResult::Pending;
    case State::DetectionHead: {
      const uint32_t length = protocol::ReadLe32(field_ + 8);
      if (length > kMaxDetectionDataSize) return Fail("Received invalid data from QV Master (%i)", 6);
      DetectionEntry& entry = data_.detections[data_.detectionCount];
      std::memcpy(entry.head, field_, kDetectionHeadSize);
      entry.length = length;
      if (length != 0) {
        Expect(State::DetectionData, length);
        return MasterResult::Pending;
      }
      break;  // an entry without data is complete
    }
    case State::DetectionData:
      std::memcpy(data_.detections[data_.detectionCount].data, field_, fieldHave_);
      break;
    case State::UpdateSize: {
      const uint32_t size = protocol::ReadLe32(field_);
      if (size > protocol::kMaxUpdateSize) return Fail("Received invalid data from QV Master (%i)", 7);
      std::string modulePath;
      if (!io_.ModulePath(&modulePath) || modulePath.empty() ||
          CharacterCount(modulePath) >= protocol::kMaxModulePathLength) {
        return Fail("Failed to retrieve update file name");
      }
      updatePath_ = modulePath + ".new";
      downloadPath_ = modulePath + ".part";
      // A ".part" left by a module that died mid-download is removed (the name only, never what a
      // link there points to); the download is then created only where nothing is, so a name
      // planted again in between makes it fail instead of being written through.
      io_.DeleteUpdateFile(downloadPath_);
      FileId file = kNoFile;
      if (!io_.CreateUpdateFile(downloadPath_, &file)) return Fail("Failed to create update file");
      file_ = file;
      downloading_ = true;
      download_.clear();
      updateRemaining_ = size;
      state_ = State::UpdateBody;
      return MasterResult::Pending;
    }
    default:
      return Fail("Failed to receive from QV Master (%i)", StepNumber());
  }
  // A detection-list entry is complete.
  ++data_.detectionCount;
  if (--entriesLeft_ == 0) return Finish(MasterResult::Done);
  Expect(State::DetectionHead, kDetectionHeadSize);
  return MasterResult::Pending;
}

MasterResult MasterExchange::StepUpdateBody() {
  if (updateRemaining_ != 0) {
    uint8_t block[protocol::kUpdateBlockSize];
    const size_t want = updateRemaining_ < sizeof block ? updateRemaining_ : sizeof block;
    const long got = io_.Recv(socket_, block, want);
    if (got == kIoWouldBlock) return MasterResult::Pending;
    if (got <= 0 || static_cast<size_t>(got) > want) return Fail("Failed to receive from QV Master (%i)", 8);
    if (!io_.WriteUpdateFile(file_, block, static_cast<size_t>(got))) return Fail("Failed to write to update file");
    download_.insert(download_.end(), block, block + got);
    updateRemaining_ -= static_cast<uint32_t>(got);
    if (updateRemaining_ != 0) return MasterResult::Pending;
  }
  // The whole file is here. What is checked is the bytes as received, not the file read back, and
  // the file keeps its handle until it has its new name; then everything is closed (a failure
  // deletes the download).
  return Finish(StoreVerifiedUpdate());
}

// The download is taken only when it is signed by the update key for this module's kind and for
// the version it should become: the one its server requires (client) or the one the master
// announced in this exchange, and never one older than the running module. Anything else is a
// replay of another signed file (an old version with a known hole, the other module).
MasterResult MasterExchange::StoreVerifiedUpdate() {
  crypto::UpdateIdentity signedFor;
  if (!io_.VerifyUpdate(download_.data(), download_.size(), &signedFor)) return RejectUpdate("no valid signature");
  char reason[96];
  const uint32_t expected = requiredUpdateVersion_ != 0 ? requiredUpdateVersion_ : announcedVersion_;
  if (signedFor.kind != static_cast<uint8_t>(config_.kind)) {
    std::snprintf(reason, sizeof reason, "signed for the %s module", crypto::UpdateKindName(signedFor.kind));
    return RejectUpdate(reason);
  }
  if (signedFor.version != expected) {
    std::snprintf(reason, sizeof reason, "signed for version %u, not %u", signedFor.version, expected);
    return RejectUpdate(reason);
  }
  if (signedFor.version < config_.ownVersion) {
    std::snprintf(reason, sizeof reason, "version %u is older than this module (%u)", signedFor.version,
                  config_.ownVersion);
    return RejectUpdate(reason);
  }
  if (!io_.StoreUpdateFile(file_, downloadPath_, updatePath_)) {
    Print("Failed to store update file");
    return MasterResult::Failed;
  }
  downloading_ = false;
  return MasterResult::Updated;
}

// The download is deleted once it is closed (Finish); "Update attempt failed" follows from the
// schedule.
MasterResult MasterExchange::RejectUpdate(const char* reason) {
  Print("Update file rejected: %s", reason);
  return MasterResult::Failed;
}

bool MasterExchange::SendBytes(const uint8_t* data, size_t length) {
  return io_.Send(socket_, data, length) == static_cast<long>(length);
}

void MasterExchange::Expect(State state, size_t bytes) {
  state_ = state;
  fieldNeed_ = bytes;
  fieldHave_ = 0;
}

// At a message's length byte: no text (length 0) goes on to `next` at once.
void MasterExchange::ExpectMessage(char* message, State text, State next) {
  message[0] = '\0';
  if (field_[0] == 0) Expect(next, 1);
  else Expect(text, field_[0]);
}

// The message's text is complete; `next` begins with a length or count byte.
void MasterExchange::StoreMessage(char* message, State next) {
  std::memcpy(message, field_, fieldHave_);
  message[fieldHave_] = '\0';
  Expect(next, 1);
}

// The next check entry, or the detection count once `entriesLeft_` entries are in.
void MasterExchange::ExpectCheckEntry() {
  if (entriesLeft_ == 0) Expect(State::DetectionCount, 1);
  else Expect(State::CheckEntry, kCheckEntryWireSize);
}

// The end of every exchange: back to the first step, socket and update file closed.
MasterResult MasterExchange::Finish(MasterResult result) {
  state_ = State::Connect;
  fieldNeed_ = 0;
  fieldHave_ = 0;
  if (socket_ != kNoSocket) {
    const bool closed = io_.CloseSocket(socket_);
    socket_ = kNoSocket;
    if (!closed) {
      Print("Failed to close socket");
      result = MasterResult::Failed;
    }
  }
  if (file_ != kNoFile) {
    const bool closed = io_.CloseUpdateFile(file_);
    file_ = kNoFile;
    if (!closed) {
      Print("Failed to close update file");
      result = MasterResult::Failed;
    }
  }
  // A download that did not finish is never left behind.
  if (downloading_ && result != MasterResult::Updated) {
    io_.DeleteUpdateFile(downloadPath_);
  }
  downloading_ = false;
  std::vector<uint8_t>().swap(download_);
  return result;
}

MasterResult MasterExchange::Fail(const char* format, ...) {
  char text[128];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (config_.print) config_.print(config_.printContext, text);
  return Finish(MasterResult::Failed);
}

void MasterExchange::Print(const char* format, ...) {
  char text[128];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (config_.print) config_.print(config_.printContext, text);
}

}  // namespace tovrel::master
