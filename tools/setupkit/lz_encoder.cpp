#include "lz_encoder.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "ssCompress.h"

namespace {

// The search is inlined into the encoding loop: its tables' addresses then stay in registers
// across the output's byte stores, which the compiler must otherwise assume may change them.
#define LZ_INLINE __attribute__((always_inline)) inline

// Links followed per search of the 5-byte chain, and of the chain of positions with the
// same next kLongKey bytes (walked first: when it holds a match of kLongKey bytes or more,
// the longest match is on it, and the many shorter candidates of the 5-byte chain, common
// in text made of a few words, need no look).
const int kDefaultChainLength = 24;
const int kLongChainLength = 32;
const unsigned kLongKey = 8;
// A walk ends after this many links in a row that found nothing longer: in data of short
// repeats (tables of records) whole chains hold matches of one length, and looking further
// rarely pays.
const int kStaleLinks = 10;
// Positions far outside the window: a walk stops at the first. One byte repeated, so the
// tables are cleared by memset (a loop of 32-bit stores cost more than encoding a small
// file where every store is checked, as in the fuzz build).
const uint8_t kNoPositionByte = 0x80;
// After 2^kMissesPerStep searches in a row without a match, every second position is
// searched, then every third..., up to every kMaxStep-th.
const int kMissesPerStep = 8;
const size_t kMaxStep = 32;
// Only a match shorter than this is worth a look one byte further: a longer match one byte
// later mostly replaces a 3- or 4-byte one, and each look costs a whole search.
const unsigned kLazyBelow = 5;
const unsigned kChainKeyLength = 5;
// Zero bytes after the data: every position can be compared kLzMaxMatch bytes far.
const size_t kPadding = 32;
const int kHash3Bits = 16;
const int kHash4Bits = 16;
const int kHash5Bits = 14;
const int kHashLongBits = 16;

// Writes items and their flag bytes into a block sized for the worst case (every byte a
// literal: 9 bits each, and the 4-byte sum) and cut to its length at the end. The flag byte
// of the current group of eight items is built in a register and stored when the next group
// starts or the block ends.
class LzBlockWriter
{
public:
  explicit LzBlockWriter(size_t inputSize)
      : m_block(inputSize + inputSize / 8 + 8), m_out(m_block.data()), m_flagByte(m_out)
  {
  }

  LZ_INLINE void Literal(uint8_t c)
  {
    StartItem(1);
    *m_out++ = c;
  }
  LZ_INLINE void Reference(unsigned distance, unsigned length)
  {
    StartItem(0);
    m_out[0] = static_cast<uint8_t>(distance & 0xFF);
    m_out[1] = static_cast<uint8_t>(((distance >> 8) << 4) | (length - kLzMinMatch));
    m_out += 2;
  }
  std::vector<uint8_t> Finish(uint32_t sum)
  {
    *m_flagByte = static_cast<uint8_t>(m_flags);
    for (int i = 0; i < 4; ++i)
      *m_out++ = static_cast<uint8_t>(sum >> (8 * i));
    m_block.resize(static_cast<size_t>(m_out - m_block.data()));
    return std::move(m_block);
  }

private:
  LZ_INLINE void StartItem(unsigned literalBit)
  {
    if (m_mask == 0x100)
    {
      *m_flagByte = static_cast<uint8_t>(m_flags);
      m_flagByte = m_out++;
      m_flags = 0;
      m_mask = 1;
    }
    m_flags |= literalBit ? m_mask : 0;
    m_mask <<= 1;
  }

  std::vector<uint8_t> m_block;
  uint8_t* m_out;
  uint8_t* m_flagByte;  // the first item reserves the first byte
  unsigned m_flags = 0;
  unsigned m_mask = 0x100;
};

LZ_INLINE uint64_t Load64(const uint8_t* p)
{
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// Index of the first differing byte of two little-endian words that differ.
LZ_INLINE unsigned FirstDifference(uint64_t x) { return static_cast<unsigned>(__builtin_ctzll(x)) / 8; }

// Equal leading bytes of `a` and `b`, at most kLzMaxMatch (both readable that far).
LZ_INLINE unsigned MatchLength(const uint8_t* a, const uint8_t* b)
{
  const uint64_t x0 = Load64(a) ^ Load64(b);
  if (x0)
    return FirstDifference(x0);
  const uint64_t x1 = Load64(a + 8) ^ Load64(b + 8);
  if (x1)
    return 8 + FirstDifference(x1);
  const unsigned tail = static_cast<unsigned>(a[16] == b[16]) + static_cast<unsigned>(a[16] == b[16] && a[17] == b[17]);
  return 16 + tail;
}

// The match finder's tables as raw pointers, copied into the encoding loop. Every position
// is entered into two tables of the newest position with the same next three and four bytes,
// a hash chain of the positions with the same next five bytes and one of those with the same
// next eight. Chain links live in rings of one window: entries older than the window are
// overwritten and never followed. Every candidate is compared byte by byte, so a stale or
// colliding entry costs a comparison, never a wrong match.
struct LzTables
{
  const uint8_t* text;
  uint32_t* head3;
  uint32_t* head4;
  uint32_t* head5;
  uint32_t* headLong;
  uint32_t* prev5;     // next older position of the 5-byte chain, by position modulo the window
  uint32_t* prevLong;  // the same for the long chain
  int maxChain;
};

// The older positions a newly entered one found in the tables.
struct Heads
{
  uint32_t near3, near4, chain5, chainLong;
};

// Makes text position `t` the newest of every table (the padding makes the keys of the
// last positions read zeros: harmless, every candidate is compared byte by byte).
LZ_INLINE Heads Insert(const LzTables& m, uint32_t t)
{
  const uint64_t v = Load64(&m.text[t]);
  const uint64_t k = 0x9E3779B97F4A7C15ull;
  const uint32_t h3 = static_cast<uint32_t>(((v << 40) * k) >> (64 - kHash3Bits));
  const uint32_t h4 = static_cast<uint32_t>(((v << 32) * k) >> (64 - kHash4Bits));
  const uint32_t h5 = static_cast<uint32_t>(((v << 24) * k) >> (64 - kHash5Bits));
  const uint32_t hLong = static_cast<uint32_t>((v * 0xC2B2AE3D27D4EB4Full) >> (64 - kHashLongBits));
  Heads heads;
  heads.near3 = m.head3[h3];
  heads.near4 = m.head4[h4];
  heads.chain5 = m.head5[h5];
  heads.chainLong = m.headLong[hLong];
  m.head3[h3] = t;
  m.head4[h4] = t;
  m.head5[h5] = t;
  m.headLong[hLong] = t;
  m.prev5[t & (kLzWindowSize - 1)] = heads.chain5;
  m.prevLong[t & (kLzWindowSize - 1)] = heads.chainLong;
  return heads;
}

LZ_INLINE bool InWindow(uint32_t cur, uint32_t candidate)
{
  return cur - candidate - 1 < static_cast<uint32_t>(kLzMaxDistance);
}

// Follows a chain from `candidate` for at most `depth` links (fewer when kStaleLinks in a
// row find nothing longer), improving `best` and `distance`; answers the best length.
LZ_INLINE unsigned Walk(const LzTables& m, uint32_t candidate, const uint32_t* prev, int depth, uint32_t cur,
                        unsigned limit, unsigned& best, unsigned& distance)
{
  const uint8_t* target = &m.text[cur];
  int stale = 0;
  for (; depth > 0 && stale < kStaleLinks; --depth, ++stale)
  {
    if (!InWindow(cur, candidate))
      break;
    const uint8_t* source = &m.text[candidate];
    // The byte that would make this candidate longer than the best decides first.
    if (source[best] == target[best])
    {
      const unsigned length = std::min(MatchLength(source, target), limit);
      if (length > best)
      {
        best = length;
        distance = cur - candidate;
        stale = -1;
        if (best == limit)
          break;
      }
    }
    candidate = prev[candidate & (kLzWindowSize - 1)];
  }
  return best;
}

// Enters data position p and answers its longest earlier match of at most `limit` bytes
// (0 when there is none of kLzMinMatch bytes) and its distance.
LZ_INLINE unsigned FindAndInsert(const LzTables& m, size_t p, unsigned limit, unsigned& distance)
{
  const uint32_t cur = static_cast<uint32_t>(p + kLzWindowStart);
  const Heads heads = Insert(m, cur);
  const uint8_t* target = &m.text[cur];
  // The newest 3- and 4-byte neighbours first: where they do not match, no longer match is
  // in the window either (but for a rare hash collision), and no chain is walked, so data
  // that hardly compresses costs little more than entering its positions.
  const unsigned length3 = InWindow(cur, heads.near3) ? MatchLength(&m.text[heads.near3], target) : 0;
  const unsigned length4 = InWindow(cur, heads.near4) ? MatchLength(&m.text[heads.near4], target) : 0;
  unsigned best = std::min(std::max(length3, length4), limit);
  distance = cur - (length4 > length3 ? heads.near4 : heads.near3);
  if (best < kChainKeyLength - 1 || best == limit)
    return best >= static_cast<unsigned>(kLzMinMatch) ? best : 0;
  if (limit >= kLongKey &&
      Walk(m, heads.chainLong, m.prevLong, kLongChainLength, cur, limit, best, distance) >= kLongKey)
    return best;
  Walk(m, heads.chain5, m.prev5, m.maxChain, cur, limit, best, distance);
  return best;
}

// Owns the text as the decoder sees it (4078 spaces, then the data, then the padding; text
// positions index it) and the tables.
class LzMatchFinder
{
public:
  LzMatchFinder(const uint8_t* data, size_t size, int maxChain)
      : m_text(new uint8_t[kLzWindowStart + size + kPadding]), m_tables(ThreadTables())
  {
    std::memset(m_text.get(), ' ', kLzWindowStart);
    std::memcpy(m_text.get() + kLzWindowStart, data, size);
    std::memset(m_text.get() + kLzWindowStart + size, 0, kPadding);
    std::memset(m_tables, kNoPositionByte, kTableSize * sizeof *m_tables);
    uint32_t* next = m_tables;
    m_view.text = m_text.get();
    m_view.head3 = next;
    m_view.head4 = next += 1u << kHash3Bits;
    m_view.head5 = next += 1u << kHash4Bits;
    m_view.headLong = next += 1u << kHash5Bits;
    m_view.prev5 = next += 1u << kHashLongBits;
    m_view.prevLong = next += kLzWindowSize;
    m_view.maxChain = maxChain;
    // Of the spaces only the last 18 positions are worth offering: further back, every
    // candidate reads 18 spaces just like the first of these.
    for (size_t t = kLzWindowStart - kLzMaxMatch; t < kLzWindowStart; ++t)
      Insert(m_view, static_cast<uint32_t>(t));
  }
  const LzTables& View() const { return m_view; }

private:
  static const size_t kTableSize =
      (1u << kHash3Bits) + (1u << kHash4Bits) + (1u << kHash5Bits) + (1u << kHashLongBits) + 2 * kLzWindowSize;
  // The tables (under 1 MiB) are kept by each thread from one block to the next: a fresh
  // allocation per block (page faults included) cost more than encoding a small file.
  static uint32_t* ThreadTables()
  {
    thread_local std::unique_ptr<uint32_t[]> tables(new uint32_t[kTableSize]);
    return tables.get();
  }
  std::unique_ptr<uint8_t[]> m_text;
  uint32_t* m_tables;
  LzTables m_view;
};

}  // namespace

std::vector<uint8_t> LzEncode(const uint8_t* data, size_t size, const LzEncoderOptions& options)
{
  if (size == 0)
    return {};
  const uint32_t sum = ssCompress::ByteSum(data, size);
  LzBlockWriter writer(size);
  LzMatchFinder finder(data, size, options.maxChainLength > 0 ? options.maxChainLength : kDefaultChainLength);
  const LzTables m = finder.View();
  auto limitAt = [size](size_t p) { return static_cast<unsigned>(std::min<size_t>(kLzMaxMatch, size - p)); };
  size_t p = 0;
  size_t misses = 0;  // searches in a row that found nothing
  while (p < size)
  {
    unsigned distance = 0;
    unsigned length = FindAndInsert(m, p, limitAt(p), distance);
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
      const unsigned next = FindAndInsert(m, p + 1, limitAt(p + 1), nextDistance);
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
      Insert(m, static_cast<uint32_t>(entered + kLzWindowStart));
    p += length;
  }
  return writer.Finish(sum);
}
