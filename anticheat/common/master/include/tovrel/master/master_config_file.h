// "tovrel.cfg" beside the module: lets an operator point a deployed module at another master.
//   # comment
//   master_host=NAME
//   master_port=N
// Blank lines and lines starting with '#' are ignored; spaces around keys and values are
// trimmed. Each unknown key or bad value is reported once through the print callback and
// leaves the setting as it was. The update public key never comes from this file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tovrel/master/master_exchange.h"
#include "tovrel/master/master_io.h"

namespace tovrel::master {

constexpr size_t kMaxConfigFileSize = 64 * 1024;

struct MasterEndpoint {
  std::string host;
  uint16_t port = 0;
};

// The build defaults.
MasterEndpoint DefaultMasterEndpoint();

// Applies the text of a settings file to `endpoint`. Returns the number of problems reported.
int ParseMasterConfig(const char* text, size_t length, MasterEndpoint* endpoint, PrintFn print,
                      void* printContext);

// The build defaults, overridden by "tovrel.cfg" in the module's folder when it exists.
MasterEndpoint LoadMasterEndpoint(MasterIo& io, PrintFn print, void* printContext);

}  // namespace tovrel::master
