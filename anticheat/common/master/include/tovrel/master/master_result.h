// Outcome of one step of an exchange with the master server.
#pragma once

#include <cstdint>

namespace tovrel::master {

enum class MasterResult : uint32_t {
  Failed = 0,   // the exchange ended with a printed failure text; try again later
  Pending = 1,  // an operation would block; call again, the exchange resumes where it stopped
  Done = 2,     // the exchange ended normally
  Updated = 3,  // a verified new module file was stored beside the module (".new")
};

// Which module speaks: sent as the first byte of the version query.
enum class ModuleKind : uint8_t {
  Server = 0,
  Client = 1,
};

}  // namespace tovrel::master
