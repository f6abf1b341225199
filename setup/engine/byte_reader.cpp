/*
 * Each read checks that its bytes are there, copies them and only then advances, so a failed read
 * leaves the position where it was. The failed flag is sticky, so a caller can chain reads and
 * test once at the end.
 */
#include "byte_reader.h"

#include <cstring>

bool ByteReader::ReadU8(uint8_t& value)
{
  if (m_failed || Remaining() < 1)
    return Fail();
  value = m_data[m_pos++];
  return true;
}

bool ByteReader::ReadU32(uint32_t& value)
{
  if (m_failed || Remaining() < 4)
    return Fail();
  value = LoadLittleEndian32(m_data + m_pos);
  m_pos += 4;
  return true;
}

bool ByteReader::ReadBytes(void* out, size_t count)
{
  if (m_failed || Remaining() < count)
    return Fail();
  if (count > 0)
    std::memcpy(out, m_data + m_pos, count);
  m_pos += count;
  return true;
}

bool ByteReader::ReadCString(std::string& value)
{
  if (m_failed)
    return false;
  const void* zero = std::memchr(m_data + m_pos, 0, Remaining());
  if (!zero)
    return Fail();
  // For "ab" and its zero byte the length is 2 and the position moves by 3.
  const size_t length = static_cast<const uint8_t*>(zero) - (m_data + m_pos);
  value.assign(reinterpret_cast<const char*>(m_data + m_pos), length);
  m_pos += length + 1;
  return true;
}
