#pragma once
// A bounds-checked little-endian reader over a byte span; every read past the end
// fails and leaves the reader failed.
#include <cstddef>
#include <cstdint>
#include <string>

class ByteReader
{
public:
  ByteReader(const void* data, size_t size) : m_data(static_cast<const uint8_t*>(data)), m_size(size) {}

  bool Failed() const { return m_failed; }
  size_t Position() const { return m_pos; }
  size_t Remaining() const { return m_size - m_pos; }

  // Each returns false (and fails the reader) when the bytes are not there.
  bool ReadU8(uint8_t& value);
  bool ReadU32(uint32_t& value);
  bool ReadBytes(void* out, size_t count);
  // A zero-terminated byte string; the terminator is consumed, not stored.
  bool ReadCString(std::string& value);

private:
  bool Fail()
  {
    m_failed = true;
    return false;
  }

  const uint8_t* m_data;
  size_t m_size;
  size_t m_pos = 0;
  bool m_failed = false;
};

inline uint32_t LoadLittleEndian32(const uint8_t* p)
{
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline void StoreLittleEndian32(uint8_t* p, uint32_t v)
{
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
