#pragma once
// Encoder of the library's LZ block format (the counterpart of ssCompress): a 4096-byte
// sliding window that starts at position 4078 with 4078 spaces before it, flag bytes
// whose bits (least significant first) mark literals (1) and back-references (0),
// back-references of distance 1..4095 and length 3..18, and after the last item the
// 32-bit little-endian sum of all output bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

const int kLzWindowSize = 4096;
const int kLzWindowStart = 4078;  // bytes of spaces the window starts with
const int kLzMinMatch = 3;
const int kLzMaxMatch = 18;
const int kLzMaxDistance = kLzWindowSize - 1;

// Longest hash chain followed per position: deeper finds slightly longer matches,
// slower. 0 uses the default.
struct LzEncoderOptions
{
  int maxChainLength = 0;
  bool lazyMatching = true;
};

// Encodes `size` bytes into one block that ssCompress decodes back to them when given
// `size` as the expected size. An empty input gives an empty block.
std::vector<uint8_t> LzEncode(const uint8_t* data, size_t size, const LzEncoderOptions& options = LzEncoderOptions());
