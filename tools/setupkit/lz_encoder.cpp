#include "lz_encoder.h"

#include <algorithm>
#include <cstring>

namespace {

// Links followed per search of the 5-byte chain: in a 4096-byte window this finds about
// as long matches as the old 96 links of a 3-byte chain, at a fraction of the work.
const int kDefaultChainLength = 64;
// Chain links far outside the window: a walk stops at the first.
const uint32_t kNoPosition = 0x80000000u;
// After 2^kMissesPerStep searches in a row without a match, every second position is
// searched, then every third..., up to every kMaxStep-th.
const int kMissesPerStep = 8;
const size_t kMaxStep = 32;
// A match this long is taken without looking one byte further: the lazy look rarely
// pays off after it (and costs a whole search).
const unsigned kLazyBelow = 10;

// Writes items and their flag bytes into a buffer sized for the worst case (every byte a
// literal: 9 bits each, and the 4-byte sum).
class LzBlockWriter
{
public:
  explicit LzBlockWriter(size_t inputSize) : m_out(inputSize + inputSize / 8 + 8) {}

  void Literal(uint8_t c)
  {
    StartItem(1);
    m_out[m_pos++] = c;
  }
  // Distance 1..4095, length 3..18.
  void Reference(unsigned distance, unsigned length)
  {
    StartItem(0);
    m_out[m_pos++] = static_cast<uint8_t>(distance & 0xFF);
    m_out[m_pos++] = static_cast<uint8_t>(((distance >> 8) << 4) | (length - kLzMinMatch));
  }
  std::vector<uint8_t> Finish(uint32_t sum)
  {
    for (int i = 0; i < 4; ++i)
      m_out[m_pos++] = static_cast<uint8_t>(sum >> (8 * i));
    m_out.resize(m_pos);
    return std::move(m_out);
  }

private:
  void StartItem(unsigned literalBit)
  {
    if (m_itemsInGroup == 8)
    {
      m_flagPos = m_pos++;
      m_out[m_flagPos] = 0;
      m_itemsInGroup = 0;
    }
    m_out[m_flagPos] = static_cast<uint8_t>(m_out[m_flagPos] | (literalBit << m_itemsInGroup));
    ++m_itemsInGroup;
  }

  std::vector<uint8_t> m_out;
  size_t m_pos = 0;
  size_t m_flagPos = 0;
  unsigned m_itemsInGroup = 8;
};

// Number of equal leading bytes of `a` and `b`, at most `limit` (both hold that many).
inline unsigned MatchLength(const uint8_t* a, const uint8_t* b, unsigned limit)
{
  unsigned n = 0;
  for (; n + 8 <= limit; n += 8)
  {
    uint64_t x, y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (x != y)
      return n + static_cast<unsigned>(__builtin_ctzll(x ^ y)) / 8;  // little-endian: first differing byte
  }
  while (n < limit && a[n] == b[n])
    ++n;
  return n;
}

// Longest-match finder over the text as the decoder sees it: 4078 spaces, then the data.
// Positions are indices into that text. Every position is entered into a hash chain of
// the positions with the same next five bytes (few candidates, most of them real matches
// of five bytes or more) and into two tables of the newest position with the same next
// three and four bytes (for the short matches). Chain links live in a ring of one window:
// entries older than the window are overwritten and never followed.
class LzMatchFinder
{
public:
  LzMatchFinder(const uint8_t* data, size_t size, int maxChain)
      : m_data(data), m_size(size), m_maxChain(maxChain), m_head3(kHash3Size, kNoPosition),
        m_head4(kHash4Size, kNoPosition), m_head5(kHash5Size, kNoPosition), m_prev(kLzWindowSize, kNoPosition)
  {
    // The spaces and the first data bytes after them, so a match may start in the
    // spaces and run on into the data.
    const size_t lead = std::min<size_t>(size, kLzMaxMatch);
    m_start.assign(kLzWindowStart, ' ');
    m_start.insert(m_start.end(), data, data + lead);
    // Of the spaces only the last 18 positions are worth offering: further back, every
    // candidate reads 18 spaces just like the first of these.
    for (size_t t = kLzWindowStart - kLzMaxMatch; t < kLzWindowStart; ++t)
      Insert(t, m_start.data() + t, m_start.size() - t);
  }

  // Enters data position p and answers its longest earlier match of at most `limit`
  // bytes (0 when there is none of kLzMinMatch bytes) and its distance.
  unsigned FindAndInsert(size_t p, unsigned limit, unsigned& distance)
  {
    const uint8_t* target = m_data + p;
    const size_t cur = p + kLzWindowStart;
    uint32_t near3 = kNoPosition, near4 = kNoPosition;
    uint32_t cand = Insert(cur, target, m_size - p, &near3, &near4);
    if (limit < static_cast<unsigned>(kLzMinMatch))
      return 0;
    unsigned best = kLzMinMatch - 1;
    for (int chain = m_maxChain; chain > 0; --chain)
    {
      const uint32_t d = static_cast<uint32_t>(cur) - cand;
      if (d - 1 >= static_cast<uint32_t>(kLzMaxDistance) || d > cur)
        break;
      const uint8_t* source = Bytes(cur - d);
      // The byte that would make this candidate longer than the best decides first.
      if (source[best] == target[best])
      {
        const unsigned length = MatchLength(source, target, limit);
        if (length > best)
        {
          best = length;
          distance = d;
          if (best == limit)
            return best;
        }
      }
      cand = m_prev[cand & (kLzWindowSize - 1)];
    }
    // Shorter matches are not on the chain: the newest 4- and 3-byte neighbours.
    if (best < kChainKeyLength)
    {
      for (const uint32_t near : {near4, near3})
      {
        const uint32_t d = static_cast<uint32_t>(cur) - near;
        if (d - 1 >= static_cast<uint32_t>(kLzMaxDistance) || d > cur)
          continue;
        const unsigned length = MatchLength(Bytes(cur - d), target, limit);
        if (length > best)
        {
          best = length;
          distance = d;
        }
      }
    }
    return best >= static_cast<unsigned>(kLzMinMatch) ? best : 0;
  }

  // Enters data position p without searching (inside a chosen match).
  void Skip(size_t p) { Insert(p + kLzWindowStart, m_data + p, m_size - p); }

private:
  static const unsigned kChainKeyLength = 5;
  static const int kHash3Bits = 16;
  static const int kHash4Bits = 16;
  static const int kHash5Bits = 14;
  static const uint32_t kHash3Size = 1u << kHash3Bits;
  static const uint32_t kHash4Size = 1u << kHash4Bits;
  static const uint32_t kHash5Size = 1u << kHash5Bits;

  // Makes text position `t` (whose bytes are `p`, `left` of them) the newest of its
  // tables; answers the older position of its 5-byte chain, and the older 3- and 4-byte
  // neighbours when asked.
  uint32_t Insert(size_t t, const uint8_t* p, size_t left, uint32_t* near3 = nullptr,
                  uint32_t* near4 = nullptr)
  {
    const uint32_t pos = static_cast<uint32_t>(t);
    uint32_t older = kNoPosition;
    if (left >= 3)
    {
      const uint32_t v3 = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
      const uint32_t h3 = (v3 * 2654435761u) >> (32 - kHash3Bits);
      if (near3)
        *near3 = m_head3[h3];
      m_head3[h3] = pos;
      if (left >= 4)
      {
        const uint32_t v4 = v3 | (uint32_t(p[3]) << 24);
        const uint32_t h4 = (v4 * 2654435761u) >> (32 - kHash4Bits);
        if (near4)
          *near4 = m_head4[h4];
        m_head4[h4] = pos;
        if (left >= 5)
        {
          const uint64_t v5 = v4 | (uint64_t(p[4]) << 32);
          const uint32_t h5 = static_cast<uint32_t>((v5 * 0x9E3779B97F4A7C15ull) >> (64 - kHash5Bits));
          older = m_head5[h5];
          m_head5[h5] = pos;
        }
      }
    }
    m_prev[t & (kLzWindowSize - 1)] = older;
    return older;
  }
  const uint8_t* Bytes(size_t t) const
  {
    return t < static_cast<size_t>(kLzWindowStart) ? m_start.data() + t : m_data + (t - kLzWindowStart);
  }

  const uint8_t* m_data;
  size_t m_size;
  int m_maxChain;
  std::vector<uint8_t> m_start;
  // Newest positions (32-bit: every candidate is checked byte by byte, so a stale one
  // costs a comparison, never a wrong match).
  std::vector<uint32_t> m_head3;
  std::vector<uint32_t> m_head4;
  std::vector<uint32_t> m_head5;
  std::vector<uint32_t> m_prev;  // next older position of the 5-byte chain, by position modulo the window
};

}  // namespace

std::vector<uint8_t> LzEncode(const uint8_t* data, size_t size, const LzEncoderOptions& options)
{
  if (size == 0)
    return {};
  uint32_t sum = 0;
  for (size_t i = 0; i < size; ++i)
    sum += data[i];

  LzBlockWriter writer(size);
  LzMatchFinder finder(data, size, options.maxChainLength > 0 ? options.maxChainLength : kDefaultChainLength);
  auto limitAt = [size](size_t p) { return static_cast<unsigned>(std::min<size_t>(kLzMaxMatch, size - p)); };
  size_t p = 0;
  size_t misses = 0;  // searches in a row that found nothing
  while (p < size)
  {
    unsigned distance = 0;
    unsigned length = finder.FindAndInsert(p, limitAt(p), distance);
    if (length == 0)
    {
      // Data that does not compress (already packed files) is searched ever more
      // sparsely; the bytes passed over go out as literals.
      const size_t step = std::min<size_t>(1 + (++misses >> kMissesPerStep), kMaxStep);
      for (size_t end = std::min(size, p + step); p < end; ++p)
        writer.Literal(data[p]);
      continue;
    }
    misses = 0;
    size_t entered = p + 1;  // positions below are in the finder's tables
    // Lazy step: a longer match one byte later is worth a literal now.
    while (options.lazyMatching && length < kLazyBelow && p + 1 < size)
    {
      unsigned nextDistance = 0;
      const unsigned next = finder.FindAndInsert(p + 1, limitAt(p + 1), nextDistance);
      entered = p + 2;
      if (next <= length)
        break;
      writer.Literal(data[p]);
      ++p;
      length = next;
      distance = nextDistance;
    }
    writer.Reference(distance, length);
    for (const size_t end = p + length; entered < end; ++entered)
      finder.Skip(entered);
    p += length;
  }
  return writer.Finish(sum);
}
