#include "checksum.h"

#include <array>

#include "checksum_fold.h"

namespace {

const uint32_t kChecksumPolynomial = 0x04C11DB7u;

using ChecksumTables = std::array<std::array<uint32_t, 256>, 8>;

// tables[0][i] is the register after shifting i << 24 left eight times, folding in the
// polynomial whenever the top bit falls out: the classic byte-at-a-time table.
// tables[k][i] advances that by k more zero bytes, so eight bytes can be folded in with
// eight independent lookups (the copy job checksums every installed byte, and the
// byte-wise loop was its slowest part).
ChecksumTables MakeChecksumTables()
{
  ChecksumTables tables{};
  for (uint32_t i = 0; i < 256; ++i)
  {
    uint32_t r = i << 24;
    for (int bit = 0; bit < 8; ++bit)
      r = (r & 0x80000000u) ? (r << 1) ^ kChecksumPolynomial : (r << 1);
    tables[0][i] = r;
  }
  for (size_t k = 1; k < tables.size(); ++k)
  {
    for (uint32_t i = 0; i < 256; ++i)
      tables[k][i] = (tables[k - 1][i] << 8) ^ tables[0][tables[k - 1][i] >> 24];
  }
  return tables;
}

const ChecksumTables kTables = MakeChecksumTables();

uint32_t LoadBigEndian32(const unsigned char* p)
{
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

}  // namespace

void SetupChecksum::UpdateChecksum(const void* data, size_t size)
{
  const unsigned char* p = static_cast<const unsigned char*>(data);
  uint32_t r = m_register;
  if (size >= kChecksumFoldMinimum && ChecksumFoldAvailable())
  {
    // The folded blocks leave 16 bytes that the tables finish from a zero register.
    const size_t folded = size & ~size_t(15);
    unsigned char residue[16];
    ChecksumFold(r, p, folded, residue);
    m_register = 0;
    UpdateChecksum(residue, sizeof residue);
    r = m_register;
    p += folded;
    size -= folded;
  }
  for (; size >= 8; p += 8, size -= 8)
  {
    const uint32_t a = r ^ LoadBigEndian32(p);
    const uint32_t b = LoadBigEndian32(p + 4);
    r = kTables[7][a >> 24] ^ kTables[6][(a >> 16) & 0xFF] ^ kTables[5][(a >> 8) & 0xFF] ^ kTables[4][a & 0xFF] ^
        kTables[3][b >> 24] ^ kTables[2][(b >> 16) & 0xFF] ^ kTables[1][(b >> 8) & 0xFF] ^ kTables[0][b & 0xFF];
  }
  for (; size > 0; ++p, --size)
    r = (r << 8) ^ kTables[0][(r >> 24) ^ *p];
  m_register = r;
}

uint32_t ComputeSetupChecksum(const void* data, size_t size)
{
  SetupChecksum sum;
  sum.UpdateChecksum(data, size);
  return sum.ChecksumValue();
}
