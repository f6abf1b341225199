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

// Uncompressed P-256 point (0x04 || X || Y) as 130 hex digits. A build without the studio's key
// must ask for the development key (TOVREL_ALLOW_DEV_KEY, which defines TOVREL_DEV_UPDATE_KEY):
// its private half lives in tools/tovrel-fake-master/keys/.
#ifndef TOVREL_UPDATE_PUBLIC_KEY
#if !defined(TOVREL_DEV_UPDATE_KEY)
#error "set TOVREL_UPDATE_PUBLIC_KEY (tovrel-sign keygen / pubkey) or build with TOVREL_ALLOW_DEV_KEY=ON"
#endif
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

// True when this build trusts the development key (anybody can sign its updates).
#if defined(TOVREL_DEV_UPDATE_KEY)
constexpr bool kDevelopmentUpdateKey = true;
#else
constexpr bool kDevelopmentUpdateKey = false;
#endif
// Printed once right after a module's "Initialized" line by such a build.
constexpr const char* kDevelopmentKeyWarning = "Warning: development update key: anybody can sign updates for this build";

// Longest host name accepted from "tovrel.cfg" (the DNS limit).
constexpr size_t kMaxHostNameLength = 253;

// Name of the operator's settings file beside the module.
constexpr const char* kConfigFileName = "tovrel.cfg";

}  // namespace tovrel::master
