#pragma once
// QIGzStream: decodes the gzip file format from another input stream. Each member's
// header is parsed here, its deflate data inflated raw through a 4096-byte input
// buffer and its CRC-32 checked against the trailer; members follow one another.
// Input that does not start with the gzip magic is passed through unchanged.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "QStream.h"

// Header bytes of a gzip member.
const unsigned char kGzMagic0 = 0x1F;
const unsigned char kGzMagic1 = 0x8B;
const unsigned char kGzMethodDeflate = 8;
const unsigned char kGzFlagHeaderCrc = 0x02;
const unsigned char kGzFlagExtra = 0x04;
const unsigned char kGzFlagName = 0x08;
const unsigned char kGzFlagComment = 0x10;
const unsigned char kGzFlagsReserved = 0xE0;
const size_t kGzInputBufferSize = 4096;

// True when `name` ends in ".gz" (any case): such entries are read through QIGzStream.
bool HasGzSuffix(const char* name);

class QIGzStream
{
public:
  // Reads from `source`, which must outlive this stream.
  explicit QIGzStream(QIStream& source);
  ~QIGzStream();
  QIGzStream(const QIGzStream&) = delete;
  QIGzStream& operator=(const QIGzStream&) = delete;

  // Up to n decoded bytes; fewer only at the end of the data or on an error.
  size_t read(void* buf, size_t n);
  // The decoded data ended cleanly.
  bool eof() const { return m_state == State::Done; }
  // A malformed header, damaged deflate data, a CRC mismatch or a source read failure
  // ended the data; GetError() tells which (LSStructure or LSBadFile).
  bool fail() const { return m_state == State::Error; }
  LSError GetError() const { return m_error; }

private:
  // Where the decoder stands between reads.
  enum class State
  {
    Start,        // nothing read yet: gzip or pass-through?
    MemberHeader, // at the start of a member's header
    Inflate,      // inside a member's deflate data
    PassThrough,  // not gzip: the source's bytes are the data
    Done,         // clean end of the data
    Error,        // the data ended with an error
  };

  // The next input byte, refilling the buffer from the source; -1 at the end.
  int NextByte();
  // True when at least one more input byte exists (refills when needed).
  bool HaveInput();
  bool Refill();
  bool ParseMemberHeader();
  bool FinishMember();
  size_t ReadInflate(unsigned char* out, size_t n);
  size_t ReadPassThrough(unsigned char* out, size_t n);
  void Fail(LSError error);

  struct ZState;
  QIStream& m_source;
  std::unique_ptr<ZState> m_z;
  unsigned char m_input[kGzInputBufferSize];
  size_t m_inputPos = 0;
  size_t m_inputSize = 0;
  bool m_sourceEnded = false;
  uint32_t m_crc = 0;
  State m_state = State::Start;
  LSError m_error = LSOK;
};
