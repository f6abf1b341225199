// The kit builder's LZ encoder as it was first written: greedy matching with
// one step of lazy evaluation over hash chains of up to 96 links. Kept as the reference
// the encoder benchmark compares speed and ratio against.
#include "reference_lz_encoder.h"

#include <cstring>

namespace {

struct ReferenceOptions
{
  int maxChainLength = 0;
  bool lazyMatching = true;
};

const int kDefaultChainLength = 96;
const int kHashBits = 14;
const int kHashSize = 1 << kHashBits;
const int kNoPosition = -1;

// Collects items and writes their flag bytes.
class ReferenceBlockWriter
{
public:
  explicit ReferenceBlockWriter(size_t reserve) { m_out.reserve(reserve); }

  void Literal(uint8_t c)
  {
    StartItem(true);
    m_out.push_back(c);
  }
  // Distance 1..4095, length 3..18.
  void Reference(int distance, int length)
  {
    StartItem(false);
    m_out.push_back(static_cast<uint8_t>(distance & 0xFF));
    m_out.push_back(static_cast<uint8_t>(((distance >> 8) << 4) | (length - kLzMinMatch)));
  }
  std::vector<uint8_t> Finish(uint32_t sum)
  {
    for (int i = 0; i < 4; ++i)
      m_out.push_back(static_cast<uint8_t>(sum >> (8 * i)));
    return std::move(m_out);
  }

private:
  void StartItem(bool literal)
  {
    if (m_itemsInGroup == 8)
      m_itemsInGroup = 0;
    if (m_itemsInGroup == 0)
    {
      m_flagPos = m_out.size();
      m_out.push_back(0);
    }
    if (literal)
      m_out[m_flagPos] = static_cast<uint8_t>(m_out[m_flagPos] | (1u << m_itemsInGroup));
    ++m_itemsInGroup;
  }

  std::vector<uint8_t> m_out;
  size_t m_flagPos = 0;
  int m_itemsInGroup = 0;
};

// Match finder over the text as the decoder sees it: 4078 spaces, then the data.
// Positions are indices into that text; chains link positions with the same hash of
// their next three bytes.
class ReferenceMatchFinder
{
public:
  ReferenceMatchFinder(const uint8_t* data, size_t size, int maxChain)
      : m_maxChain(maxChain), m_head(kHashSize, kNoPosition), m_prev(kLzWindowSize, kNoPosition)
  {
    m_text.assign(kLzWindowStart, ' ');
    m_text.insert(m_text.end(), data, data + size);
  }

  // Offers all positions below `end` (in data coordinates, so the spaces come first).
  void InsertUpTo(size_t end)
  {
    const size_t target = end + kLzWindowStart;
    while (m_inserted < target)
    {
      if (m_inserted + kLzMinMatch <= m_text.size())
      {
        const int h = Hash(m_inserted);
        m_prev[m_inserted % kLzWindowSize] = m_head[h];
        m_head[h] = static_cast<int>(m_inserted);
      }
      ++m_inserted;
    }
  }

  // The longest match for data position p no longer than maxLength; length 0 when none
  // of at least kLzMinMatch bytes exists.
  int Find(size_t p, int maxLength, int& distance)
  {
    InsertUpTo(p);
    const size_t cur = p + kLzWindowStart;
    int best = 0;
    if (maxLength < kLzMinMatch || cur + kLzMinMatch > m_text.size())
      return 0;
    const uint8_t* target = m_text.data() + cur;
    int chain = m_maxChain;
    for (int cand = m_head[Hash(cur)]; cand != kNoPosition && chain-- > 0; cand = m_prev[cand % kLzWindowSize])
    {
      const size_t d = cur - static_cast<size_t>(cand);
      if (d > static_cast<size_t>(kLzMaxDistance) || d == 0)
        break;
      const uint8_t* source = m_text.data() + cand;
      if (source[best] != target[best] && best > 0)
        continue;
      int length = 0;
      while (length < maxLength && source[length] == target[length])
        ++length;
      if (length > best)
      {
        best = length;
        distance = static_cast<int>(d);
        if (best == maxLength)
          break;
      }
    }
    return best >= kLzMinMatch ? best : 0;
  }

private:
  int Hash(size_t pos) const
  {
    const uint8_t* p = m_text.data() + pos;
    const uint32_t v = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    return static_cast<int>((v * 2654435761u) >> (32 - kHashBits));
  }

  std::vector<uint8_t> m_text;
  int m_maxChain;
  std::vector<int> m_head;
  std::vector<int> m_prev;  // by position modulo the window: older links are overwritten
  size_t m_inserted = 0;
};

}  // namespace

std::vector<uint8_t> ReferenceLzEncode(const uint8_t* data, size_t size)
{
  const ReferenceOptions options;
  ReferenceBlockWriter writer(size / 2 + 16);
  if (size == 0)
    return {};
  const int maxChain = options.maxChainLength > 0 ? options.maxChainLength : kDefaultChainLength;
  ReferenceMatchFinder finder(data, size, maxChain);
  uint32_t sum = 0;
  for (size_t i = 0; i < size; ++i)
    sum += data[i];

  auto maxLengthAt = [size](size_t p) {
    const size_t left = size - p;
    return left < static_cast<size_t>(kLzMaxMatch) ? static_cast<int>(left) : kLzMaxMatch;
  };

  size_t p = 0;
  while (p < size)
  {
    int distance = 0;
    int length = finder.Find(p, maxLengthAt(p), distance);
    if (length == 0)
    {
      writer.Literal(data[p]);
      ++p;
      continue;
    }
    // Lazy step: a longer match one byte later is worth a literal now.
    while (options.lazyMatching && length < kLzMaxMatch && p + 1 < size)
    {
      int nextDistance = 0;
      const int next = finder.Find(p + 1, maxLengthAt(p + 1), nextDistance);
      if (next <= length)
        break;
      writer.Literal(data[p]);
      ++p;
      length = next;
      distance = nextDistance;
    }
    writer.Reference(distance, length);
    p += static_cast<size_t>(length);
  }
  return writer.Finish(sum);
}
