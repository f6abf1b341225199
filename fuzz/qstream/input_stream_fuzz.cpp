// Input stream paging against a plain model: any mix of get, read, seek, skip and clear over a
// range of a buffer with tiny pages must deliver the model's bytes and flags.
#include "FileBuffer.h"
#include "QIStream.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace
{
// Memory handed out in aligned pages of a chosen size, like a file read lazily.
class PagedMemory : public IFileBuffer
{
public:
  // Keeps only a reference to the bytes, so the vector passed in must outlive every stream that
  // reads through this object.
  PagedMemory(const std::vector<char>& data, size_t pageSize) : _data(data), _pageSize(pageSize) {}
  bool GetError() const override { return false; }
  // Offers no whole buffer, so the bytes can be had only page by page through ReadPage.
  const char* GetData() const override { return nullptr; }
  QFileSize GetSize() const override { return QFileSize(_data.size()); }
  // Clamps pos into the data, then rounds down to a page boundary. With 3000 bytes and 64-byte
  // pages, pos 3000 gives the page at 2944 with its last 56 bytes; with 50-byte pages it gives an
  // empty page at 3000.
  QIStreamPage ReadPage(QFileSize pos) override
  {
    QFileSize start = std::max<QFileSize>(0, std::min(pos, GetSize()));
    start -= start % QFileSize(_pageSize);
    QIStreamPage page;
    page.start = start;
    if (start >= GetSize()) return page;
    page.size = std::min(_pageSize, _data.size() - size_t(start));
    page.buffer = new QIStreamBufferPage(page.size);
    std::copy_n(_data.data() + start, page.size, page.buffer->Data());
    return page;
  }

private:
  const std::vector<char>& _data;
  size_t _pageSize;
};

// What the stream should hold after each operation. pos may lie past the end after a seek, so code
// that indexes bytes must check it first.
struct Model
{
  std::vector<char> bytes;
  QFileSize pos = 0;
  bool fail = false, eof = false;
  QFileSize size() const { return QFileSize(bytes.size()); }
};

void Check(bool condition)
{
  if (!condition) std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 5) return 0;
  std::vector<char> content(3000);
  // i * 13 alone repeats every 256 bytes; adding i / 251 shifts each repeat, so bytes from a page
  // 256 too far on don't match.
  for (size_t i = 0; i < content.size(); ++i) content[i] = char(i * 13 + i / 251);
  size_t pageSize = 1 + data[0] % 64;
  QFileSize start = QFileSize(data[1] | (data[2] << 8)) % 3200;
  // Lengths reach 254 * 13 = 3302 and starts 3199, both past the 3000 bytes, so ranges that are
  // cut short or empty occur too.
  QFileSize length = data[3] == 255 ? QFileSizeToEnd : QFileSize(data[3]) * 13;
  bool useSub = data[4] & 1;

  Ref<IFileBuffer> whole = new PagedMemory(content, pageSize);
  QIStreamDataSource in(useSub ? Ref<IFileBuffer>(new FileBufferSub(whole, start, length)) : whole);
  Model m;
  QFileSize from = useSub ? std::min<QFileSize>(start, 3000) : 0;
  // Start 2900 with length 260 ends at 3000, not 3160, leaving 100 bytes. A negative length runs
  // to the end.
  QFileSize to = useSub && length >= 0 ? std::min<QFileSize>(from + length, 3000) : 3000;
  m.bytes.assign(content.begin() + from, content.begin() + to);
  Check(in.GetSize() == m.size());

  std::vector<char> buf(70000);
  // Each operation takes three bytes: its kind, then a 16-bit argument, low byte first. A shorter
  // tail is ignored.
  for (size_t i = 5; i + 2 < size; i += 3)
  {
    unsigned arg = data[i + 1] | (data[i + 2] << 8);
    switch (data[i] % 5)
    {
    case 0:
    {
      int got = in.get();
      bool have = !m.fail && m.pos < m.size();
      Check(got == (have ? int(static_cast<unsigned char>(m.bytes[size_t(m.pos)])) : -1));
      if (have) ++m.pos;
      else m.eof = true;
      break;
    }
    case 1:
    {
      size_t n = arg % 5000;
      size_t got = in.read(buf.data(), n);
      // Zero when a seek has put pos past the end, where the plain difference would be negative.
      size_t k = m.fail ? 0 : size_t(std::max<QFileSize>(0, std::min<QFileSize>(QFileSize(n), m.size() - m.pos)));
      Check(got == k);
      // With k at 0, pos may be past the end, so the iterator stays at begin().
      Check(std::equal(buf.begin(), buf.begin() + QFileSize(k), m.bytes.begin() + (k ? m.pos : 0)));
      m.pos += QFileSize(k);
      if (k < n)
      {
        m.eof = true;
        // Only a partly filled read sets fail. At 90 of 100 bytes, reading 20 gives 10 and sets
        // both flags; reading again gives 0, and fail stays until clear.
        if (k > 0) m.fail = true;
      }
      break;
    }
    case 2:
      in.seekg(QFileSize(arg % 3300));
      m.pos = QFileSize(arg % 3300);
      // A seek drops eof but leaves fail set, and its target isn't clamped.
      m.eof = false;
      break;
    case 3:
    {
      QFileSize target = m.pos + QFileSize(arg % 700);
      bool ok = in.skip(arg % 700);
      bool expect = !m.fail && target <= m.size();
      Check(ok == expect);
      // Landing exactly on the end succeeds: at 90 of 100, skipping 10 works, skipping 11 fails
      // and stops at 100. A failed skip also pulls a position past the end back to it.
      m.pos = expect ? target : std::min(target, m.size());
      m.eof = !expect;
      break;
    }
    default:
      in.clear();
      m.fail = m.eof = false;
      break;
    }
    Check(in.tellg() == m.pos);
    Check(in.fail() == m.fail);
    Check(in.eof() == m.eof);
    Check(in.rest() == std::max<QFileSize>(0, m.size() - m.pos));
  }
  return 0;
}
