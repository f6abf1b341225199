/*
 * Finds where the signature data at the end of a PE file starts. It follows the headers by file
 * offset, from the "MZ" mark through the PE signature and the optional header to data directory 4.
 * Read32 refuses positions outside the file, so a cut-off header ends in false.
 */
#include "pe_certificate_table.h"

#include "byte_reader.h"

namespace {

const uint32_t kLfanewOffset = 0x3C;
const uint32_t kOptionalHeaderOffset = 24;  // after "PE\0\0" and the file header
const uint16_t kMagicPe32 = 0x10B;
const uint16_t kMagicPe32Plus = 0x20B;
const uint32_t kDirectoryCountOffsetPe32 = 92;
const uint32_t kDirectoryCountOffsetPe32Plus = 108;

bool Read32(const CertificateReadAt& readAt, uint64_t position, uint64_t fileSize, uint32_t& value)
{
  uint8_t bytes[4];
  // Testing the position first keeps the subtraction from wrapping. In a file of 100 bytes, 96 is
  // the last position accepted.
  if (position > fileSize || fileSize - position < 4 || !readAt(position, bytes, 4))
    return false;
  value = LoadLittleEndian32(bytes);
  return true;
}

}  // namespace

bool FindTrailingCertificateTable(const CertificateReadAt& readAt, uint64_t fileSize, uint64_t& tableStart)
{
  uint8_t mz[2];
  // 0x40 is the smallest size that holds the four bytes at 0x3C.
  if (fileSize < 0x40 || !readAt(0, mz, 2) || mz[0] != 'M' || mz[1] != 'Z')
    return false;
  uint32_t peOffset = 0, signature = 0, magicWord = 0;
  if (!Read32(readAt, kLfanewOffset, fileSize, peOffset) || !Read32(readAt, peOffset, fileSize, signature) ||
      signature != 0x00004550u /* "PE\0\0" */)
    return false;
  const uint64_t optional = uint64_t(peOffset) + kOptionalHeaderOffset;
  if (!Read32(readAt, optional, fileSize, magicWord))
    return false;
  // Four bytes were read but the magic is the low two: 0x0E00010B gives 0x10B.
  const uint16_t magic = static_cast<uint16_t>(magicWord);
  if (magic != kMagicPe32 && magic != kMagicPe32Plus)
    return false;
  const uint64_t countAt =
      optional + (magic == kMagicPe32 ? kDirectoryCountOffsetPe32 : kDirectoryCountOffsetPe32Plus);
  uint32_t directories = 0, offset = 0, size = 0;
  if (!Read32(readAt, countAt, fileSize, directories) || directories <= kPeSecurityDirectoryIndex)
    return false;
  // For PE32 with peOffset 128, optional is 152, countAt 244 and entry 244 + 4 + 32 = 280.
  const uint64_t entry = countAt + 4 + 8 * uint64_t(kPeSecurityDirectoryIndex);
  if (!Read32(readAt, entry, fileSize, offset) || !Read32(readAt, entry + 4, fileSize, size))
    return false;
  // The table must lie after the headers and end the file exactly.
  if (size == 0 || offset <= entry || uint64_t(offset) + size != fileSize)
    return false;
  tableStart = offset;
  return true;
}
