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

// The update key, uncompressed P-256 point (0x04 || X || Y) as 130 hex digits: the studio's
// (TOVREL_UPDATE_PUBLIC_KEY) or, in test and demo builds (TOVREL_ALLOW_DEV_KEY), the development
// key whose private half lives in tools/tovrel-fake-master/keys/.
#include "tovrel/master/update_key.h"

#ifndef TOVREL_REPORT_SCRAMBLE_BYTE
#define TOVREL_REPORT_SCRAMBLE_BYTE 0xA7
#endif

namespace tovrel::master {

constexpr const char* kDefaultMasterHost = TOVREL_MASTER_HOST;
constexpr uint16_t kDefaultMasterPort = 2313;
constexpr const char* kUpdatePublicKeyHex = TOVREL_UPDATE_PUBLIC_KEY;
constexpr uint8_t kReportScrambleByte = TOVREL_REPORT_SCRAMBLE_BYTE;

// True when this build trusts the development key (anybody can sign its updates).
constexpr bool kDevelopmentUpdateKey = TOVREL_DEV_UPDATE_KEY != 0;
// Printed once right after a module's "Initialized" line by such a build. Release builds carry
// no such text at all.
#if TOVREL_DEV_UPDATE_KEY
constexpr const char* kDevelopmentKeyWarning = "Warning: development update key: anybody can sign updates for this build";
#else
constexpr const char* kDevelopmentKeyWarning = "";
#endif

// Longest host name accepted from "tovrel.cfg" (the DNS limit).
constexpr size_t kMaxHostNameLength = 253;

// Name of the operator's settings file beside the module.
constexpr const char* kConfigFileName = "tovrel.cfg";

}  // namespace tovrel::master
