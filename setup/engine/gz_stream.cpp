/*
 * Runs a state machine that read() drives until the caller's buffer is full or the data ends. The
 * first two bytes choose between pass-through and decoding; a gzip member then goes through
 * header, inflate and trailer, and the trailer step either ends the data or leads back to another
 * header. The steps share one input buffer and its position, so bytes one step leaves unread are
 * the next one's first. An error goes through Fail(), and read() still returns what was decoded
 * before it.
 */
#include "gz_stream.h"

#include <zlib.h>

#include <cstring>

struct QIGzStream::ZState
{
  // Value-initialised to zeros because inflateInit2 reads the allocator and input fields before
  // anything else sets them.
  z_stream stream{};
  bool initialised = false;
};

// The length test comes first so the index arithmetic cannot wrap: "gz" (2) is refused before
// name[n - 3] is formed, while ".gz" (3) matches.
bool HasGzSuffix(const char* name)
{
  const size_t n = std::strlen(name);
  return n >= 3 && name[n - 3] == '.' && (name[n - 2] == 'g' || name[n - 2] == 'G') &&
         (name[n - 1] == 'z' || name[n - 1] == 'Z');
}

QIGzStream::QIGzStream(QIStream& source) : m_source(source), m_z(new ZState) {}

QIGzStream::~QIGzStream()
{
  // inflateEnd is due only after a successful inflateInit2; a pass-through stream never gets that
  // far.
  if (m_z->initialised)
    inflateEnd(&m_z->stream);
}

void QIGzStream::Fail(LSError error)
{
  m_state = State::Error;
  m_error = error;
}

bool QIGzStream::Refill()
{
  if (m_sourceEnded)
    return false;
  m_inputPos = 0;
  m_inputSize = m_source.read(m_input, sizeof m_input);
  // A short read is taken as the end of the source. If the data is exactly 4096 bytes, the flag
  // stays clear here and the next call reads 0 bytes and sets it.
  if (m_inputSize < sizeof m_input)
    m_sourceEnded = true;
  return m_inputSize > 0;
}

bool QIGzStream::HaveInput()
{
  return m_inputPos < m_inputSize || Refill();
}

// Bytes come back as 0 to 255, so -1 cannot be mistaken for data.
int QIGzStream::NextByte()
{
  if (!HaveInput())
    return -1;
  return m_input[m_inputPos++];
}

bool QIGzStream::ParseMemberHeader()
{
  // Input that ends early yields -1, which matches none of the three constants, so truncation
  // needs no separate test.
  if (NextByte() != kGzMagic0 || NextByte() != kGzMagic1 || NextByte() != kGzMethodDeflate)
    return false;
  const int flags = NextByte();
  if (flags < 0 || (flags & kGzFlagsReserved) != 0)
    return false;
  // Modification time, extra flags and operating system.
  for (int i = 0; i < 6; ++i)
  {
    if (NextByte() < 0)
      return false;
  }
  if (flags & kGzFlagExtra)
  {
    const int lo = NextByte();
    const int hi = NextByte();
    if (lo < 0 || hi < 0)
      return false;
    // The length is little-endian: bytes 0x04 0x01 give 4 | 256 = 260 bytes to skip.
    for (int length = lo | (hi << 8); length > 0; --length)
    {
      if (NextByte() < 0)
        return false;
    }
  }
  // The list follows the order of the fields in the header: the name precedes the comment, and
  // each runs to a zero byte.
  for (int field : {kGzFlagName, kGzFlagComment})
  {
    if (!(flags & field))
      continue;
    for (int c; (c = NextByte()) != 0;)
    {
      if (c < 0)
        return false;
    }
  }
  if (flags & kGzFlagHeaderCrc)
  {
    if (NextByte() < 0 || NextByte() < 0)
      return false;
  }
  if (!m_z->initialised)
  {
    // Negative window bits select raw deflate: the gzip header and trailer are consumed here, so
    // zlib must not look for them. Later members reuse the same state through inflateReset.
    if (inflateInit2(&m_z->stream, -MAX_WBITS) != Z_OK)
      return false;
    m_z->initialised = true;
  }
  else if (inflateReset(&m_z->stream) != Z_OK)
  {
    return false;
  }
  m_crc = static_cast<uint32_t>(crc32(0L, Z_NULL, 0));
  return true;
}

// After a member's deflate data: checks its CRC-32, skips its length and looks for the
// next member. Bytes after the last member that are not a member are ignored.
bool QIGzStream::FinishMember()
{
  uint32_t stored = 0;
  for (int i = 0; i < 4; ++i)
  {
    const int c = NextByte();
    if (c < 0)
    {
      Fail(LSStructure);
      return false;
    }
    // Least significant byte first: 78 56 34 12 in hex becomes 0x12345678.
    stored |= static_cast<uint32_t>(c) << (8 * i);
  }
  if (stored != m_crc)
  {
    Fail(LSBadFile);
    return false;
  }
  for (int i = 0; i < 4; ++i)
  {
    if (NextByte() < 0)
    {
      Fail(LSStructure);
      return false;
    }
  }
  if (!HaveInput())
  {
    m_state = State::Done;
    return true;
  }
  // Another member only when the magic follows; peek without consuming it.
  const int first = m_input[m_inputPos];
  int second = -1;
  if (m_inputPos + 1 < m_inputSize)
    second = m_input[m_inputPos + 1];
  else if (!m_sourceEnded)
  {
    // The second byte lies in the next block: keep the first one in front of it.
    m_input[0] = static_cast<unsigned char>(first);
    // With the position at 4095 of 4096, the last byte has moved to index 0 and up to 4095 more
    // follow it, so both magic bytes stand side by side for the header parser.
    const size_t got = m_source.read(m_input + 1, sizeof m_input - 1);
    if (got < sizeof m_input - 1)
      m_sourceEnded = true;
    m_inputPos = 0;
    m_inputSize = 1 + got;
    second = got > 0 ? m_input[1] : -1;
  }
  if (first != kGzMagic0 || second != kGzMagic1)
  {
    m_state = State::Done;
    return true;
  }
  m_state = State::MemberHeader;
  return true;
}

size_t QIGzStream::ReadInflate(unsigned char* out, size_t n)
{
  z_stream& z = m_z->stream;
  z.next_out = out;
  z.avail_out = static_cast<uInt>(n);
  while (z.avail_out > 0)
  {
    if (m_inputPos >= m_inputSize && !Refill())
    {
      // The source ended inside the deflate data.
      Fail(m_source.fail() && !m_source.eof() ? LSDiskError : LSStructure);
      break;
    }
    z.next_in = m_input + m_inputPos;
    z.avail_in = static_cast<uInt>(m_inputSize - m_inputPos);
    unsigned char* const before = z.next_out;
    const int rc = inflate(&z, Z_NO_FLUSH);
    // avail_in counts what inflate left at the end of the buffer: size 4096 with 100 left gives
    // position 3996, where the trailer or the next call continues.
    m_inputPos = m_inputSize - z.avail_in;
    m_crc = static_cast<uint32_t>(crc32(m_crc, before, static_cast<uInt>(z.next_out - before)));
    if (rc == Z_STREAM_END)
    {
      // The result can be ignored because FinishMember() records the outcome in m_state, which
      // read() checks next. The bytes decoded so far are returned either way.
      FinishMember();
      break;
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR)
    {
      Fail(LSStructure);
      break;
    }
  }
  return n - z.avail_out;
}

size_t QIGzStream::ReadPassThrough(unsigned char* out, size_t n)
{
  size_t done = 0;
  // Bytes already taken into the buffer while looking for the magic come first.
  if (m_inputPos < m_inputSize)
  {
    const size_t take = (m_inputSize - m_inputPos) < n ? (m_inputSize - m_inputPos) : n;
    std::memcpy(out, m_input + m_inputPos, take);
    m_inputPos += take;
    done = take;
  }
  if (done < n && !m_sourceEnded)
  {
    // Once the buffer is drained, the rest goes straight into the caller's memory without passing
    // through m_input.
    const size_t got = m_source.read(out + done, n - done);
    if (got < n - done)
      m_sourceEnded = true;
    done += got;
  }
  if (done < n)
    m_state = State::Done;
  return done;
}

size_t QIGzStream::read(void* buf, size_t n)
{
  unsigned char* out = static_cast<unsigned char*>(buf);
  size_t done = 0;
  // A pass may add no bytes and only change the state, so one call can cross from one member into
  // the next.
  while (done < n)
  {
    switch (m_state)
    {
    case State::Start:
      // Two bytes decide; fewer than two cannot be gzip.
      if (!HaveInput())
      {
        m_state = State::Done;
        break;
      }
      if (m_inputSize - m_inputPos < 2 && !m_sourceEnded)
      {
        const int first = m_input[m_inputPos];
        m_input[0] = static_cast<unsigned char>(first);
        const size_t got = m_source.read(m_input + 1, sizeof m_input - 1);
        if (got < sizeof m_input - 1)
          m_sourceEnded = true;
        m_inputPos = 0;
        m_inputSize = 1 + got;
      }
      if (m_inputSize - m_inputPos >= 2 && m_input[m_inputPos] == kGzMagic0 && m_input[m_inputPos + 1] == kGzMagic1)
        m_state = State::MemberHeader;
      else
        m_state = State::PassThrough;
      break;
    case State::MemberHeader:
      if (ParseMemberHeader())
        m_state = State::Inflate;
      else
        Fail(LSStructure);
      break;
    case State::Inflate:
      done += ReadInflate(out + done, n - done);
      break;
    case State::PassThrough:
      done += ReadPassThrough(out + done, n - done);
      break;
    case State::Done:
    case State::Error:
      return done;
    }
  }
  return done;
}
