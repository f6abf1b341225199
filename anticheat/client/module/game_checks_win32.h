// The platform half of the client's anti-cheat checks on Windows: the game executable's code
// section (memory check, build test) and the names the process scan looks at (Toolhelp).
#pragma once
#include "client/core/client_seam.h"

namespace tovrel::client {

class WindowsGameChecks final : public ClientChecks {
 public:
  // The build this module knows: a main executable whose image carries an executable code
  // section that the memory checks can read.
  bool KnownGameBuild() override;
  bool GameCodeCrc(uint32_t offset, uint32_t length, uint32_t* crc) override;
  bool ForEachName(ScanSource source, NameVisitor visit, void* context) override;
};

}  // namespace tovrel::client
