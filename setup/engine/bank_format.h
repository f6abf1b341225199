#pragma once
// The bank format (volume files, volume slices and embedded banks; little-endian):
//
//   [property block]  a record with an empty name and method kBankMethodProperties,
//                     then zero-terminated key/value pairs ended by an empty key
//   entry table       records up to one with an empty name (its numbers are ignored)
//   data              every entry's stored bytes, in table order, directly after the table
//
// Record: name (1..1023 bytes + zero byte), then five u32: packing method, unpacked
// size, offset (ignored when read), time stamp, data size.
#include <cstddef>
#include <cstdint>

const uint32_t kBankMethodStored = 0;
const uint32_t kBankMethodCompressed = 0x43707273;  // "srpC" in file order
const uint32_t kBankMethodEncrypted = 0x456e6372;   // "rcnE"
const uint32_t kBankMethodProperties = 0x56657273;  // "sreV"

const size_t kBankMaxNameLength = 1023;
const size_t kBankRecordNumbersSize = 5 * 4;

// Property keys with a meaning to the reader.
const char kBankPropertyPrefix[] = "prefix";
const char kBankPropertyEncryption[] = "encryption";
// The code page the entry names (and the file list's and checksum list's names) are written
// in, as a decimal number ("1251", "65001" for UTF-8). Readers that do not know it keep it
// among the other properties and read names in the machine's ANSI code page.
const char kBankPropertyCodePage[] = "codepage";

// The LZ block format emits at most 18 bytes per 2-byte item plus one flag byte per
// eight items, so a block cannot unpack to more than this many times its size (plus
// one item); a larger claimed size is refused before anything is allocated.
const uint64_t kBankMaxExpansion = 9;
