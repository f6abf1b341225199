#pragma once
// The certificate table of a signed Windows executable. Signing puts it at the very end
// of the file, after everything already there (appended volumes and their trailer
// included), and records its file offset and size in the security data directory of the
// PE optional header:
//
//   0x3C             4   e_lfanew, offset of "PE\0\0"
//   e_lfanew + 24    2   optional header magic: 0x10B (PE32) or 0x20B (PE32+)
//   + 92 / + 108     4   NumberOfRvaAndSizes (PE32 / PE32+), must be above 4
//   + 128 / + 144    8   data directory 4 (security): file offset, size
#include <cstddef>
#include <cstdint>
#include <functional>

const uint32_t kPeSecurityDirectoryIndex = 4;
// Signing tools start the certificate table on an 8-byte boundary, padding with zeros.
const uint32_t kCertificateTableAlignment = 8;

// Reads `size` bytes at `position`; false when they are not all there.
using CertificateReadAt = std::function<bool(uint64_t position, void* out, size_t size)>;

// The start of the certificate table of a file of `fileSize` bytes when it is a PE image
// whose security directory names a non-empty table that ends exactly at the end of the
// file. False (and `tableStart` untouched) for anything else: not a PE, unsigned, a table
// that stops short of the end or reaches past it.
bool FindTrailingCertificateTable(const CertificateReadAt& readAt, uint64_t fileSize, uint64_t& tableStart);
