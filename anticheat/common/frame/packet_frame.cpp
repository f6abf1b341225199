/*
 * Builds and checks the frame around a payload. WriteFrame and ParseFrame run the same Crc32 over
 * the payload alone, and the magic is compared by itself before that. Parsing copies nothing, so
 * its result lives only as long as the datagram.
 */
#include "frame/packet_frame.h"

#include <zlib.h>

#include <cstring>

#include "frame/byte_reader.h"

namespace tovrel {

uint32_t Crc32(const uint8_t* data, size_t size) {
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes uInt lengths; feed large buffers in pieces.
  while (size > 0) {
    const uInt chunk = size > 0x40000000u ? 0x40000000u : static_cast<uInt>(size);
    crc = crc32(crc, data, chunk);
    data += chunk;
    size -= chunk;
  }
  return static_cast<uint32_t>(crc);
}

size_t WriteFrame(const uint8_t* payload, size_t size, uint8_t* out) {
  out[0] = kFrameMagic[0];
  out[1] = kFrameMagic[1];
  StoreU32(out + 2, Crc32(payload, size));
  // An empty payload may come with a null pointer, which memcpy must not get even for zero bytes.
  if (size) std::memcpy(out + kFrameHeaderSize, payload, size);
  return size + kFrameHeaderSize;
}

bool ParseFrame(const uint8_t* datagram, size_t size, const uint8_t** payload, size_t* payloadSize) {
  // Six bytes are a header without an opcode, so seven is the shortest frame accepted; this also
  // keeps bodySize from wrapping.
  if (datagram == nullptr || size <= kFrameHeaderSize) return false;
  if (datagram[0] != kFrameMagic[0] || datagram[1] != kFrameMagic[1]) return false;
  const uint8_t* body = datagram + kFrameHeaderSize;
  const size_t bodySize = size - kFrameHeaderSize;
  if (ByteReader::LoadU32(datagram + 2) != Crc32(body, bodySize)) return false;
  *payload = body;
  *payloadSize = bodySize;
  return true;
}

}  // namespace tovrel
