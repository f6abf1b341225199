#pragma once
// The installer checksum by carry-less multiplication, on x86 processors that have it
// (PCLMULQDQ). The copy job checksums every byte it installs, and the table-driven form
// costs more CPU than copying the bytes; folding 16-byte blocks is several times faster.
#include <cstddef>
#include <cstdint>

// Smallest input worth folding (four 16-byte lanes).
constexpr size_t kChecksumFoldMinimum = 64;

// True when this processor and build can run ChecksumFold.
bool ChecksumFoldAvailable();

// Folds `size` bytes (a multiple of 16, at least kChecksumFoldMinimum) that follow the
// checksum register `reg` into 16 bytes: the register is then the one the byte-wise form
// reaches over `residue` starting from 0. Only call it when ChecksumFoldAvailable().
void ChecksumFold(uint32_t reg, const unsigned char* data, size_t size, unsigned char residue[16]);
