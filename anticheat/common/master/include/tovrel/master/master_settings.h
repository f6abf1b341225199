// Build settings of the master-server connection, gathered in one place.
// A studio overrides them at configure time (CMake cache variables TOVREL_MASTER_HOST,
// TOVREL_UPDATE_PUBLIC_KEY, TOVREL_REPORT_SCRAMBLE_BYTE); an operator may point a deployed
// module at another master through "tovrel.cfg" (host and port only).
#pragma once

#include <cstddef>
#include <cstdint>

#ifndef TOVREL_MASTER_HOST
#define TOVREL_MASTER_HOST "master.tovrel.example"
#endif

// Uncompressed P-256 point (0x04 || X || Y) as 130 hex digits. The default is the development
// key whose private half lives in tools/tovrel-fake-master/keys/; release builds set their own.
#ifndef TOVREL_UPDATE_PUBLIC_KEY
#define TOVREL_UPDATE_PUBLIC_KEY                                                  \
  "04dac9e435e3397edece8c2d3b318924511b5581d6470bc3b2fdf2d74bfa230a5b"                  \
  "4ce72e28a2e81457f718715d2ed6ca8751fd7822185390e08dcd853b91c7f0c2"
#endif

#ifndef TOVREL_REPORT_SCRAMBLE_BYTE
#define TOVREL_REPORT_SCRAMBLE_BYTE 0xA7
#endif

namespace tovrel::master {

constexpr const char* kDefaultMasterHost = TOVREL_MASTER_HOST;
constexpr uint16_t kDefaultMasterPort = 2313;
constexpr const char* kUpdatePublicKeyHex = TOVREL_UPDATE_PUBLIC_KEY;
constexpr uint8_t kReportScrambleByte = TOVREL_REPORT_SCRAMBLE_BYTE;

// Longest host name accepted from "tovrel.cfg" (the DNS limit).
constexpr size_t kMaxHostNameLength = 253;

// Name of the operator's settings file beside the module.
constexpr const char* kConfigFileName = "tovrel.cfg";

}  // namespace tovrel::master
