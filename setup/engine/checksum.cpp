#include "checksum.h"

#include <array>

namespace {

const uint32_t kChecksumPolynomial = 0x04C11DB7u;

// Entry i is the register after shifting i << 24 left eight times, folding in the
// polynomial whenever the top bit falls out.
std::array<uint32_t, 256> MakeChecksumTable()
{
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i)
  {
    uint32_t r = i << 24;
    for (int bit = 0; bit < 8; ++bit)
      r = (r & 0x80000000u) ? (r << 1) ^ kChecksumPolynomial : (r << 1);
    table[i] = r;
  }
  return table;
}

const std::array<uint32_t, 256> kChecksumTable = MakeChecksumTable();

}  // namespace

void SetupChecksum::UpdateChecksum(const void* data, size_t size)
{
  const unsigned char* p = static_cast<const unsigned char*>(data);
  uint32_t r = m_register;
  for (size_t i = 0; i < size; ++i)
    r = (r << 8) ^ kChecksumTable[(r >> 24) ^ p[i]];
  m_register = r;
}

uint32_t ComputeSetupChecksum(const void* data, size_t size)
{
  SetupChecksum sum;
  sum.UpdateChecksum(data, size);
  return sum.ChecksumValue();
}
