#pragma once
// The installer's file checksum: CRC-32 with the parameters of CRC-32/BZIP2
// (polynomial 0x04C11DB7 most-significant bit first, no reflection, initial register
// all ones, output complemented). "123456789" gives 0xFC891918, no bytes give 0.
#include <cstddef>
#include <cstdint>

class SetupChecksum
{
public:
  SetupChecksum() = default;

  // Starts a new checksum (register := 0xFFFFFFFF).
  void ResetChecksum() { m_register = 0xFFFFFFFFu; }
  // Feeds bytes; may be called any number of times.
  void UpdateChecksum(const void* data, size_t size);
  // The checksum of everything fed since the last reset.
  uint32_t ChecksumValue() const { return ~m_register; }

private:
  uint32_t m_register = 0xFFFFFFFFu;
};

// One-shot form.
uint32_t ComputeSetupChecksum(const void* data, size_t size);
