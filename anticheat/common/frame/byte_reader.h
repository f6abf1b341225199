// One bounds-checked little-endian reader for every parser of outside bytes. A read past the end
// fails and leaves the cursor where it was; nothing is ever read outside [data, data + size).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tovrel {

class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  size_t Remaining() const { return size_ - pos_; }
  size_t Position() const { return pos_; }

  bool U8(uint8_t* out) {
    if (Remaining() < 1) return false;
    *out = data_[pos_++];
    return true;
  }
  bool U16(uint16_t* out) {
    if (Remaining() < 2) return false;
    *out = static_cast<uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
    pos_ += 2;
    return true;
  }
  bool U32(uint32_t* out) {
    if (Remaining() < 4) return false;
    *out = LoadU32(data_ + pos_);
    pos_ += 4;
    return true;
  }
  bool Bytes(void* out, size_t count) {
    if (Remaining() < count) return false;
    if (count) std::memcpy(out, data_ + pos_, count);
    pos_ += count;
    return true;
  }
  // Points at the next count bytes without copying.
  bool View(const uint8_t** out, size_t count) {
    if (Remaining() < count) return false;
    *out = data_ + pos_;
    pos_ += count;
    return true;
  }

  static uint32_t LoadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

inline void StoreU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

inline void StoreU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace tovrel
