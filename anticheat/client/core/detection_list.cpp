/*
 * Keeps the file names relayed by the server and looks for them among the game's modules and the
 * running processes. Replace parses the entries into a fixed array and then takes a digest, which
 * Consistent recomputes to notice changes made by other means. Scan walks both name sources with
 * one shared ScanWalk.
 */
#include "client/core/detection_list.h"

#include <cstring>

#include "frame/byte_reader.h"
#include "frame/packet_frame.h"

namespace tovrel::client {

namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

struct ScanWalk {
  const DetectionList* list;
  ScanSource source;
  int hit;
};

bool Targets(uint8_t target, ScanSource source) {
  if (target == kScanTargetModules) return source == ScanSource::GameModules;
  if (target == kScanTargetProcesses) return source == ScanSource::RunningProcesses;
  return true;
}

// Visits one name: records the lowest matching entry index.
bool VisitName(void* context, const char* name) {
  auto* walk = static_cast<ScanWalk*>(context);
  // Only entries before the best hit are still tried: with hit 5, indexes 0 to 4. The result is
  // thus the lowest index whatever order the names arrive in.
  const size_t limit = walk->hit >= 0 ? static_cast<size_t>(walk->hit) : walk->list->Count();
  for (size_t i = 0; i < limit; ++i) {
    const DetectionEntry& e = walk->list->Entry(i);
    if (Targets(e.target, walk->source) && FileNameMatches(name, e.name, e.nameLength)) {
      walk->hit = static_cast<int>(i);
      break;
    }
  }
  return walk->hit != 0;  // entry 0 cannot be beaten
}

}  // namespace

bool FileNameMatches(const char* path, const char* name, size_t nameLength) {
  if (path == nullptr || nameLength == 0) return false;
  const char* base = path;
  for (const char* p = path; *p; ++p) {
    if (*p == '\\' || *p == '/' || *p == ':') base = p + 1;
  }
  // The stored name has no terminating zero, so lengths are compared first and the loop stays
  // inside both texts.
  if (std::strlen(base) != nameLength) return false;
  for (size_t i = 0; i < nameLength; ++i) {
    if (LowerAscii(base[i]) != LowerAscii(name[i])) return false;
  }
  return true;
}

void DetectionList::Replace(const uint8_t* entries, size_t size) {
  Clear();
  ByteReader in(entries, size);
  while (count_ < kMaxDetectionEntries && in.Remaining() > 0) {
    const uint8_t* head;
    if (!in.View(&head, kRelayedHeadSize)) break;
    const uint32_t length = ByteReader::LoadU32(head + 7);
    // Keeps the copy below within the 64-byte name array.
    if (length > kMaxDetectionName) break;
    DetectionEntry& e = entries_[count_];
    if (!in.Bytes(e.name, length)) break;
    e.target = head[2];
    e.nameLength = length;
    // Counted only once complete, so a cut entry stays outside the list.
    ++count_;
  }
  digest_ = Digest();
}

void DetectionList::Clear() {
  for (auto& e : entries_) e = DetectionEntry{};
  count_ = 0;
  digest_ = Digest();
}

// Field by field, so padding never enters the digest.
uint32_t DetectionList::Digest() const {
  uint32_t digest = static_cast<uint32_t>(count_);
  for (size_t i = 0; i < count_ && i < kMaxDetectionEntries; ++i) {
    const DetectionEntry& e = entries_[i];
    uint8_t head[5] = {e.target};
    StoreU32(head + 1, e.nameLength);
    digest = digest * 31u + Crc32(head, sizeof head);
    // Covers the whole array, including the zeros Clear left behind the name; the factor 31 makes
    // entry order count.
    digest = digest * 31u + Crc32(reinterpret_cast<const uint8_t*>(e.name), sizeof e.name);
  }
  return digest;
}

bool DetectionList::Consistent() const { return count_ <= kMaxDetectionEntries && Digest() == digest_; }

int DetectionList::Scan(ClientChecks& checks) const {
  if (count_ == 0) return -1;
  ScanWalk walk{this, ScanSource::GameModules, -1};
  checks.ForEachName(ScanSource::GameModules, &VisitName, &walk);
  // No process can beat entry 0, so the second walk is skipped.
  if (walk.hit == 0) return 0;
  walk.source = ScanSource::RunningProcesses;
  checks.ForEachName(ScanSource::RunningProcesses, &VisitName, &walk);
  return walk.hit;
}

}  // namespace tovrel::client
