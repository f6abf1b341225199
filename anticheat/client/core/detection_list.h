// The detection list the server relays with opcode 5 and the process scan that uses it.
//
// Relayed entry (the master's entry without its third head byte, which only the server keeps):
//   offset 0   2 bytes  detection number, little-endian (the server's business)
//   offset 2   1 byte   scan target: 1 = modules of the game process, 2 = running processes,
//                       anything else = both
//   offset 3   4 bytes  reserved
//   offset 7   4 bytes  L, little-endian, at most 64
//   offset 11  L bytes  the file name to look for, without terminating zero
// A name matches a module or process file name when they are equal without regard to ASCII
// letter case (e.g. "aimbot.dll" matches "C:\x\AimBot.DLL" by its last path element).
// An empty name never matches.
#pragma once
#include <cstddef>
#include <cstdint>

#include "client/core/client_seam.h"

namespace tovrel::client {

constexpr size_t kMaxDetectionEntries = 32;
constexpr size_t kMaxDetectionName = 64;
constexpr size_t kRelayedHeadSize = 11;
constexpr uint8_t kScanTargetModules = 1;
constexpr uint8_t kScanTargetProcesses = 2;

struct DetectionEntry {
  uint8_t target = 0;
  uint32_t nameLength = 0;
  char name[kMaxDetectionName] = {};
};

class DetectionList {
 public:
  // Replaces the list with the entries of an opcode-5 payload after its opcode byte: at most 32;
  // a malformed entry (cut head, L > 64, fewer than L bytes left) ends the list.
  void Replace(const uint8_t* entries, size_t size);
  void Clear();

  size_t Count() const { return count_; }
  const DetectionEntry& Entry(size_t i) const { return entries_[i]; }

  // The module's own check state: a CRC of the stored entries taken when they were stored.
  // False when the entries were changed behind the list's back.
  bool Consistent() const;

  // Scans the names of `checks` against the list. Returns the index of the first entry (in list
  // order) that matches, or -1 when none does.
  int Scan(ClientChecks& checks) const;

 private:
  uint32_t Digest() const;

  DetectionEntry entries_[kMaxDetectionEntries];
  size_t count_ = 0;
  uint32_t digest_ = 0;
};

// True when the last element of `path` (after '\\', '/' or ':') equals `name` without regard to
// ASCII letter case.
bool FileNameMatches(const char* path, const char* name, size_t nameLength);

}  // namespace tovrel::client
