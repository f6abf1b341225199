// Decoder of the library's LZ block format (4096-byte sliding window, flag bytes, 32-bit sum).
//
// Block layout: groups of one flag byte F and up to eight items, F's bits used from the least
// significant upwards: 1 = literal (one byte), 0 = back-reference (two bytes B0 B1:
// distance B0 + 256 * (B1 >> 4), length (B1 & 15) + 3). After the item that completes the
// expected size: the sum of all output bytes as a 32-bit little-endian value.
//
// Every variant answers true at once, reading nothing, when the expected size is below 1, and
// on failure writes "file(line) : <reason>" to the diagnostic log and answers false; the output
// then holds what was produced so far (a memory output may hold a few more bytes after it).
// Reasons: "LZW: stream read failed", "LZW overflow", "LZW: end of stream", "Checksum".
#pragma once

#include <cstddef>
#include <cstdint>

class QIStream;
class QOStream;

class ssCompress
{
public:
  static constexpr int WindowSize = 4096;
  // Decoding starts writing the window here. The whole window is filled with spaces first, so a
  // reference to a byte not yet written in the first pass yields a space.
  static constexpr int WindowStart = 4078;

  // Memory to memory: `src` of srcSize bytes into dst (expectedSize bytes).
  static bool Decode(unsigned char* window, int32_t expectedSize, const unsigned char* src, size_t srcSize,
                     unsigned char* dst);
  // Stream to memory: dst must hold expectedSize bytes.
  static bool Decode(unsigned char* window, int32_t expectedSize, QIStream& in, unsigned char* dst);
  // Stream to stream, byte by byte.
  static bool Decode(unsigned char* window, int32_t expectedSize, QIStream& in, QOStream& out);
  // Stream to nothing: only advances the stream and tests the sum. Lengths are not checked
  // against the expected size.
  static bool Skip(unsigned char* window, int32_t expectedSize, QIStream& in);

  // The block's trailing sum: all bytes added, modulo 2^32.
  static uint32_t ByteSum(const unsigned char* data, size_t size);
};
