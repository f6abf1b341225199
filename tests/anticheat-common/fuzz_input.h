// The fuzzer's bytes, taken from the front; once they are used up every read gives zeros.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tovrel::test_support {

struct FuzzInput {
  const uint8_t* p;
  size_t left;

  uint8_t Byte() {
    if (left == 0) return 0;
    --left;
    return *p++;
  }
  // Up to `n` bytes (fewer when the input ends).
  std::vector<uint8_t> Bytes(size_t n) {
    if (n > left) n = left;
    std::vector<uint8_t> out(p, p + n);
    p += n;
    left -= n;
    return out;
  }
};

}  // namespace tovrel::test_support
