#include "lz_encoder.h"

#include <algorithm>
#include <cstring>

namespace {

// Links followed per search of the 5-byte chain, and of the chain of positions with the
// same next kLongKey bytes (walked first: when it holds a match of kLongKey bytes or more,
// the longest match is on it, and the many shorter candidates of the 5-byte chain, common
// in text made of a few words, need no look).
const int kDefaultChainLength = 24;
const int kLongChainLength = 32;
const unsigned kLongKey = 10;
// A walk ends after this many links in a row that found nothing longer: in data of short
// repeats (tables of records) whole chains hold matches of one length, and looking further
// rarely pays.
const int kStaleLinks = 10;
// Positions far outside the window: a walk stops at the first.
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

inline uint64_t Load64(const uint8_t* p)
{
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// Number of equal leading bytes of `a` and `b`, at most `limit` (both hold that many).
inline unsigned MatchLength(const uint8_t* a, const uint8_t* b, unsigned limit)
{
  unsigned n = 0;
  for (; n + 8 <= limit; n += 8)
  {
    const uint64_t x = Load64(a + n) ^ Load64(b + n);
    if (x)
      return n + static_cast<unsigned>(__builtin_ctzll(x)) / 8;  // little-endian: first differing byte
  }
  while (n < limit && a[n] == b[n])
    ++n;
  return n;
}

// Longest-match finder over the text as the decoder sees it: 4078 spaces, then the data,
// held in one buffer with zero bytes after the end so every position can be read 16 bytes
// at a time. Positions are indices into that text. Every position is entered into two
// tables of the newest position with the same next three and four bytes, a hash chain of
// the positions with the same next five bytes and one of those with the same next ten.
// Chain links live in rings of one window: entries older than the window are overwritten
// and never followed.
class LzMatchFinder
{
public:
  LzMatchFinder(const uint8_t* data, size_t size, int maxChain)
      : m_maxChain(maxChain), m_head3(1u << kHash3Bits, kNoPosition), m_head4(1u << kHash4Bits, kNoPosition),
        m_head5(1u << kHash5Bits, kNoPosition), m_headLong(1u << kHashLongBits, kNoPosition),
        m_prev5(kLzWindowSize, kNoPosition), m_prevLong(kLzWindowSize, kNoPosition)
  {
    m_text.reserve(kLzWindowStart + size + kPadding);
    m_text.assign(kLzWindowStart, ' ');
    m_text.insert(m_text.end(), data, data + size);
    m_text.insert(m_text.end(), kPadding, 0);
    // Of the spaces only the last 18 positions are worth offering: further back, every
    // candidate reads 18 spaces just like the first of these.
    for (size_t t = kLzWindowStart - kLzMaxMatch; t < kLzWindowStart; ++t)
      Insert(static_cast<uint32_t>(t));
  }

  // Enters data position p and answers its longest earlier match of at most `limit`
  // bytes (0 when there is none of kLzMinMatch bytes) and its distance.
  unsigned FindAndInsert(size_t p, unsigned limit, unsigned& distance)
  {
    const uint32_t cur = static_cast<uint32_t>(p + kLzWindowStart);
    const Heads heads = Insert(cur);
    if (limit < static_cast<unsigned>(kLzMinMatch))
      return 0;
    const uint8_t* target = &m_text[cur];
    // The newest 3- and 4-byte neighbours first: where they do not match, no longer match
    // is in the window either (but for a rare hash collision), and no chain is walked, so
    // data that hardly compresses costs little more than entering its positions.
    unsigned best = 0;
    for (const uint32_t near : {heads.near3, heads.near4})
    {
      const uint32_t d = cur - near;
      if (d - 1 >= static_cast<uint32_t>(kLzMaxDistance))
        continue;
      const unsigned length = MatchLength(&m_text[near], target, limit);
      if (length > best)
      {
        best = length;
        distance = d;
      }
    }
    if (best < kChainKeyLength - 1 || best == limit)
      return best >= static_cast<unsigned>(kLzMinMatch) ? best : 0;
    if (limit >= kLongKey &&
        Walk(heads.chainLong, m_prevLong, kLongChainLength, cur, limit, best, distance) >= kLongKey)
      return best;
    Walk(heads.chain5, m_prev5, m_maxChain, cur, limit, best, distance);
    return best;
  }

  // Enters data position p without searching (inside a chosen match).
  void Skip(size_t p) { Insert(static_cast<uint32_t>(p + kLzWindowStart)); }

private:
  static const unsigned kChainKeyLength = 5;
  static const size_t kPadding = 16;
  static const int kHash3Bits = 16;
  static const int kHash4Bits = 16;
  static const int kHash5Bits = 14;
  static const int kHashLongBits = 14;

  // The older positions a newly entered one found in the tables.
  struct Heads
  {
    uint32_t near3, near4, chain5, chainLong;
  };

  // Follows a chain from `candidate` for at most `depth` links (fewer when kStaleLinks in a
  // row find nothing longer), improving `best` and `distance`; answers the best length.
  unsigned Walk(uint32_t candidate, const std::vector<uint32_t>& prev, int depth, uint32_t cur, unsigned limit,
                unsigned& best, unsigned& distance) const
  {
    const uint8_t* target = &m_text[cur];
    int stale = 0;  // links in a row that found nothing longer
    for (; depth > 0 && stale < kStaleLinks; --depth, ++stale)
    {
      const uint32_t d = cur - candidate;
      if (d - 1 >= static_cast<uint32_t>(kLzMaxDistance))
        break;
      const uint8_t* source = &m_text[candidate];
      // The byte that would make this candidate longer than the best decides first.
      if (source[best] == target[best])
      {
        const unsigned length = MatchLength(source, target, limit);
        if (length > best)
        {
          best = length;
          distance = d;
          stale = -1;
          if (best == limit)
            break;
        }
      }
      candidate = prev[candidate & (kLzWindowSize - 1)];
    }
    return best;
  }

  // Makes text position `t` the newest of every table (the padding makes the keys of the
  // last positions read zeros: harmless, every candidate is compared byte by byte).
  Heads Insert(uint32_t t)
  {
    const uint64_t v = Load64(&m_text[t]);
    const uint64_t tail = Load64(&m_text[t + kLongKey - 8]);
    const uint64_t k = 0x9E3779B97F4A7C15ull;
    const uint32_t h3 = static_cast<uint32_t>(((v << 40) * k) >> (64 - kHash3Bits));
    const uint32_t h4 = static_cast<uint32_t>(((v << 32) * k) >> (64 - kHash4Bits));
    const uint32_t h5 = static_cast<uint32_t>(((v << 24) * k) >> (64 - kHash5Bits));
    const uint32_t hLong = static_cast<uint32_t>(((v * k) ^ (tail * 0xC2B2AE3D27D4EB4Full)) >> (64 - kHashLongBits));
    Heads heads;
    heads.near3 = m_head3[h3];
    heads.near4 = m_head4[h4];
    heads.chain5 = m_head5[h5];
    heads.chainLong = m_headLong[hLong];
    m_head3[h3] = m_head4[h4] = m_head5[h5] = m_headLong[hLong] = t;
    m_prev5[t & (kLzWindowSize - 1)] = heads.chain5;
    m_prevLong[t & (kLzWindowSize - 1)] = heads.chainLong;
    return heads;
  }

  int m_maxChain;
  std::vector<uint8_t> m_text;
  // Newest positions (every candidate is checked byte by byte, so a stale or colliding one
  // costs a comparison, never a wrong match).
  std::vector<uint32_t> m_head3;
  std::vector<uint32_t> m_head4;
  std::vector<uint32_t> m_head5;
  std::vector<uint32_t> m_headLong;
  std::vector<uint32_t> m_prev5;     // next older position of the 5-byte chain, by position modulo the window
  std::vector<uint32_t> m_prevLong;  // the same for the long chain
};

// The block's trailing sum of all bytes, eight at a time: two bytes per 16-bit lane per
// round, so 128 rounds (at most 510 each) never overflow a lane.
uint32_t ByteSum(const uint8_t* data, size_t size)
{
  uint64_t sum = 0;
  size_t i = 0;
  while (size - i >= 8)
  {
    uint64_t lanes = 0;
    for (const size_t end = i + 8 * std::min<size_t>((size - i) / 8, 128); i < end; i += 8)
    {
      const uint64_t v = Load64(data + i);
      lanes += (v & 0x00FF00FF00FF00FFull) + ((v >> 8) & 0x00FF00FF00FF00FFull);
    }
    for (int lane = 0; lane < 4; ++lane)
      sum += (lanes >> (16 * lane)) & 0xFFFF;
  }
  for (; i < size; ++i)
    sum += data[i];
  return static_cast<uint32_t>(sum);
}

}  // namespace

std::vector<uint8_t> LzEncode(const uint8_t* data, size_t size, const LzEncoderOptions& options)
{
  if (size == 0)
    return {};
  const uint32_t sum = ByteSum(data, size);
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
