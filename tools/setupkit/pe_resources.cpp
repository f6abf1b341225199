/*
 * Reads and extends the resource tree of a PE image held in a byte vector. Both public functions
 * first run ReadHeaders, which checks the headers and section table and yields the file offsets
 * used afterwards, then ReadTree, which turns the tree on disk into nested sorted maps. Reading
 * flattens these maps into a list. Adding replaces entries in them, picks an address behind the
 * existing sections, lets WriteTree lay out the whole tree for that address and appends the result
 * as a new section. The image is changed only after the last check has passed, so a failed add
 * leaves it as it was.
 */
#include "pe_resources.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace {

// Offsets into the PE headers.
const size_t kDosLfanew = 0x3C;
const size_t kCoffSections = 2;
const size_t kCoffOptionalSize = 16;
const size_t kCoffSize = 20;
const size_t kOptMagic = 0;
const size_t kOptSectionAlignment = 32;
const size_t kOptFileAlignment = 36;
const size_t kOptSizeOfImage = 56;
const size_t kOptSizeOfHeaders = 60;
const size_t kOptCheckSum = 64;
const uint16_t kMagicPe32 = 0x10B;
const uint16_t kMagicPe32Plus = 0x20B;
const size_t kOptDirCountPe32 = 92;
const size_t kOptDirCountPe32Plus = 108;
const size_t kDirResource = 2;
const size_t kSectionHeaderSize = 40;
const size_t kSecVirtualSize = 8;
const size_t kSecVirtualAddress = 12;
const size_t kSecRawSize = 16;
const size_t kSecRawPointer = 20;
const size_t kSecCharacteristics = 36;
const uint32_t kRsrcCharacteristics = 0x40000040;  // initialized data, readable
const size_t kResDirSize = 16;
const size_t kResEntrySize = 8;
const size_t kResDataEntrySize = 16;
const uint32_t kResHighBit = 0x80000000u;
const int kMaxResourceDepth = 3;
const uint32_t kMaxFileAlignment = 0x10000;
const uint32_t kMaxSectionAlignment = 0x40000000;
const uint64_t kMaxImageEnd = 0xFFFFFFFFu;

// PE fields are little-endian. None of these four helpers checks bounds, so the caller must have
// made sure that the whole field lies inside the vector.
uint16_t Get16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
uint32_t Get32(const std::vector<uint8_t>& b, size_t at)
{
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 | static_cast<uint32_t>(b[at + 2]) << 16 |
         static_cast<uint32_t>(b[at + 3]) << 24;
}
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v)
{
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
  for (int i = 0; i < 4; ++i)
    b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// Callers check the result against 4 GiB before narrowing it.
uint64_t AlignUp(uint64_t v, uint32_t a) { return (v + a - 1) / a * a; }
// v & (v - 1) clears the lowest set bit, so only a power of two gives 0: 0x1000 & 0x0FFF is 0,
// while 0x1800 & 0x17FF leaves 0x1000.
bool IsPowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }
// Where a section ends in the address space: the larger of its virtual and raw sizes
// counts, for the sections read and the one written alike, so that what the writer
// accepts reads back.
uint64_t SectionEnd(uint64_t va, uint64_t vsize, uint64_t raw) { return va + std::max(vsize, raw); }

// Holds offsets rather than pointers, so they stay valid when AddRcDataResources resizes the
// image.
struct Headers
{
  size_t optional = 0;       // file offset of the optional header
  size_t sections = 0;       // file offset of the section table
  uint16_t sectionCount = 0;
  size_t resourceDir = 0;    // file offset of the resource data-directory entry
  uint32_t sectionAlignment = 0;
  uint32_t fileAlignment = 0;
};

bool ReadHeaders(const std::vector<uint8_t>& b, Headers& h, std::string& error)
{
  // Set in advance for the plain returns below; checks that know more replace it, and success
  // clears it.
  error = "not a Windows executable";
  // 0x40 bytes are just enough for the four-byte field at 0x3C that is read next.
  if (b.size() < 0x40 || b[0] != 'M' || b[1] != 'Z')
    return false;
  const size_t pe = Get32(b, kDosLfanew);
  // Comparing pe with the size first keeps the subtraction from wrapping, and both tests must pass
  // before memcmp may touch the bytes.
  if (pe > b.size() || b.size() - pe < 4 + kCoffSize || std::memcmp(&b[pe], "PE\0\0", 4) != 0)
    return false;
  const size_t coff = pe + 4;
  h.sectionCount = Get16(b, coff + kCoffSections);
  const size_t optionalSize = Get16(b, coff + kCoffOptionalSize);
  h.optional = coff + kCoffSize;
  h.sections = h.optional + optionalSize;
  // The optional header must reach past its checksum, 64 + 4 = 68 bytes, because the fields up to
  // there are read or written without another check.
  if (h.sections + size_t(h.sectionCount) * kSectionHeaderSize > b.size() || optionalSize < kOptCheckSum + 4)
    return false;
  const uint16_t magic = Get16(b, h.optional + kOptMagic);
  size_t dirCount = 0;
  if (magic == kMagicPe32)
    dirCount = kOptDirCountPe32;
  else if (magic == kMagicPe32Plus)
    dirCount = kOptDirCountPe32Plus;
  else
    return false;
  // The directory count must cover entry 2 and the optional header must hold that entry in full:
  // 92 + 4 + 24 = 120 bytes for PE32, 136 for PE32+.
  if (dirCount + 4 > optionalSize || Get32(b, h.optional + dirCount) <= kDirResource ||
      dirCount + 4 + (kDirResource + 1) * 8 > optionalSize)
    return false;
  // Each directory entry is an address and a size of four bytes each, so the resource entry starts
  // 112 bytes into a PE32 optional header and 128 into a PE32+ one.
  h.resourceDir = h.optional + dirCount + 4 + kDirResource * 8;
  h.sectionAlignment = Get32(b, h.optional + kOptSectionAlignment);
  h.fileAlignment = Get32(b, h.optional + kOptFileAlignment);
  // This also rules out zero, by which AlignUp would divide.
  if (!IsPowerOfTwo(h.sectionAlignment) || !IsPowerOfTwo(h.fileAlignment) || h.fileAlignment > kMaxFileAlignment ||
      h.sectionAlignment > kMaxSectionAlignment)
  {
    error = "damaged headers: section or file alignment is not a power of two in range";
    return false;
  }
  if (Get32(b, h.optional + kOptSizeOfHeaders) > b.size())
  {
    error = "damaged headers: the headers are larger than the file";
    return false;
  }
  // Every section's file data inside the file and its addresses below 4 GiB, so that
  // nothing later has to guard the sums again.
  for (uint16_t i = 0; i < h.sectionCount; ++i)
  {
    const size_t s = h.sections + i * kSectionHeaderSize;
    // Read into 64 bits so that the sums below cannot wrap as 32-bit ones would.
    const uint64_t va = Get32(b, s + kSecVirtualAddress), vsize = Get32(b, s + kSecVirtualSize),
                   raw = Get32(b, s + kSecRawSize), ptr = Get32(b, s + kSecRawPointer);
    // A section without raw data, such as one for uninitialized data, has no meaningful file
    // pointer, so it is not held to this check.
    if (raw != 0 && ptr + raw > b.size())
    {
      error = "damaged section table: section " + std::to_string(i + 1) + " has data past the end of the file";
      return false;
    }
    if (SectionEnd(va, vsize, raw) > kMaxImageEnd)
    {
      error = "damaged section table: section " + std::to_string(i + 1) + " lies beyond 4 GiB";
      return false;
    }
  }
  error.clear();
  return true;
}

// File offset of [rva, rva + size) when one section's raw data holds it.
bool RvaToOffset(const std::vector<uint8_t>& b, const Headers& h, uint32_t rva, uint32_t size, size_t& offset)
{
  // The range must lie wholly in the raw data of one section; a part that exists only in memory is
  // not found. With va 0x3000, raw size 0x400 and file pointer 0x1200, address 0x3010 maps to
  // offset 0x1210.
  for (uint16_t i = 0; i < h.sectionCount; ++i)
  {
    const size_t s = h.sections + i * kSectionHeaderSize;
    const uint64_t va = Get32(b, s + kSecVirtualAddress), raw = Get32(b, s + kSecRawSize),
                   ptr = Get32(b, s + kSecRawPointer);
    // The last test matters for an empty range in a section without raw data, whose file pointer
    // ReadHeaders did not check.
    if (rva >= va && uint64_t(rva) + size <= va + raw && ptr + raw <= b.size())
    {
      offset = static_cast<size_t>(ptr + (rva - va));
      return true;
    }
  }
  return false;
}

// Identifies an entry by name or by number. A non-empty name decides, and the id then plays no
// part in the order.
struct ResourceKey
{
  uint16_t id = 0;
  std::u16string name;  // non-empty: named
  // This is the order the resource format asks for within a directory, names first and then
  // ascending ids. WriteTree relies on it, as it emits the entries in map order.
  bool operator<(const ResourceKey& o) const
  {
    if (name.empty() != o.name.empty())
      return !name.empty();  // named entries come first
    return name.empty() ? id < o.id : name < o.name;
  }
};

using Leaf = std::vector<uint8_t>;
// type -> name -> language -> data
using Tree = std::map<ResourceKey, std::map<ResourceKey, std::map<uint16_t, Leaf>>>;

// What one walk of the resource tree has seen. A well-formed tree reaches every
// directory and data entry once; a damaged or hostile one could share them (or loop) and
// make a small file expand into a huge tree, so a second visit refuses the file.
struct TreeWalk
{
  std::set<uint32_t> seen;   // offsets of the directories and data entries reached
  uint64_t dataBytes = 0;    // resource data copied so far, at most the image size
};

// Reads one directory and, by recursion, those below it: depth 0 holds types, 1 names, 2
// languages. `base` is the file offset of the tree and `limit` its size; ReadTree has checked that
// this range is in the file, so testing offsets against `limit` is enough. `keys` is the path to
// the current entry, each depth overwriting its own slot.
bool ReadDirectory(const std::vector<uint8_t>& b, const Headers& h, size_t base, size_t limit, uint32_t dirOffset,
                   int depth, ResourceKey keys[3], TreeWalk& walk, Tree& tree, std::string& error)
{
  error = "damaged resource tree";
  // The order matters: the subtraction is safe only once dirOffset is known not to exceed limit.
  // An entry that points back to the root is refused here because offset 0 is already in `seen`.
  if (depth >= kMaxResourceDepth || dirOffset > limit || limit - dirOffset < kResDirSize ||
      !walk.seen.insert(dirOffset).second)
    return false;
  const size_t dir = base + dirOffset;
  // Named and numbered entries are counted apart but stored in one run, so a single loop reads
  // both.
  const size_t count = size_t(Get16(b, dir + 12)) + Get16(b, dir + 14);
  // Dividing the room left avoids multiplying an unchecked count. A 64-byte tree has room for (64
  // - 16) / 8 = 6 entries in its root.
  if ((limit - dirOffset - kResDirSize) / kResEntrySize < count)
    return false;
  for (size_t i = 0; i < count; ++i)
  {
    const size_t e = dir + kResDirSize + i * kResEntrySize;
    const uint32_t nameField = Get32(b, e), target = Get32(b, e + 4);
    ResourceKey key;
    if (nameField & kResHighBit)
    {
      // With the high bit set, the rest is the offset of a string: a 16-bit length in UTF-16
      // units, then the units without a terminator.
      const uint32_t at = nameField & ~kResHighBit;
      if (at > limit || limit - at < 2)
        return false;
      const size_t length = Get16(b, base + at);
      // An empty name is refused because ResourceKey would take it for a numbered entry.
      if ((limit - at - 2) / 2 < length || length == 0)
        return false;
      for (size_t c = 0; c < length; ++c)
        key.name += static_cast<char16_t>(Get16(b, base + at + 2 + 2 * c));
    }
    else
    {
      key.id = static_cast<uint16_t>(nameField);
    }
    keys[depth] = key;
    // The high bit marks a subdirectory; without it the target is a data entry. A directory nested
    // too deep is refused at the start of the next call.
    if (target & kResHighBit)
    {
      if (!ReadDirectory(b, h, base, limit, target & ~kResHighBit, depth + 1, keys, walk, tree, error))
        return false;
      continue;
    }
    // Data is accepted only at the language level, so by here all three keys are set.
    if (depth != 2 || target > limit || limit - target < kResDataEntrySize || !walk.seen.insert(target).second)
      return false;
    const uint32_t dataRva = Get32(b, base + target), dataSize = Get32(b, base + target + 4);
    size_t dataOffset = 0;
    // Unlike the other offsets in the tree, the data address is relative to the image and not to
    // `base`, so it has to go through the section table.
    if (!RvaToOffset(b, h, dataRva, dataSize, dataOffset))
      return false;
    // `seen` does not stop different data entries from naming the same bytes. Limiting the sum
    // keeps many small entries from copying one large block again and again.
    walk.dataBytes += dataSize;
    if (walk.dataBytes > b.size())
      return false;
    tree[keys[0]][keys[1]][keys[2].id].assign(b.begin() + dataOffset, b.begin() + dataOffset + dataSize);
  }
  error.clear();
  return true;
}

bool ReadTree(const std::vector<uint8_t>& b, const Headers& h, Tree& tree, std::string& error)
{
  const uint32_t rva = Get32(b, h.resourceDir), size = Get32(b, h.resourceDir + 4);
  // An image without resources is no error: the tree stays empty and new entries can still be
  // added.
  if (rva == 0 || size == 0)
    return true;
  size_t base = 0;
  if (!RvaToOffset(b, h, rva, size, base))
  {
    error = "resource directory outside the sections";
    return false;
  }
  ResourceKey keys[3];
  TreeWalk walk;
  return ReadDirectory(b, h, base, size, 0, 0, keys, walk, tree, error);
}

// Serialises the tree for a section at `sectionRva`.
std::vector<uint8_t> WriteTree(const Tree& tree, uint32_t sectionRva)
{
  // Pass 1: sizes of the directory area, the data entries and the strings.
  size_t dirBytes = kResDirSize + tree.size() * kResEntrySize, leafCount = 0, stringBytes = 0;
  auto addString = [&](const ResourceKey& k) {
    if (!k.name.empty())
      stringBytes += 2 + 2 * k.name.size();
  };
  for (const auto& type : tree)
  {
    addString(type.first);
    dirBytes += kResDirSize + type.second.size() * kResEntrySize;
    for (const auto& name : type.second)
    {
      addString(name.first);
      dirBytes += kResDirSize + name.second.size() * kResEntrySize;
      leafCount += name.second.size();
    }
  }
  // One numbered type with one resource named "AB" in one language with 5 bytes of data needs
  // three directories of 24 bytes, so leaves start at 72 and strings at 88. The string takes 6
  // bytes, the data starts at 96 after padding, and the total is 104.
  const size_t leafStart = dirBytes, stringStart = leafStart + leafCount * kResDataEntrySize;
  size_t dataStart = AlignUp(stringStart + stringBytes, 8), dataBytes = 0;
  for (const auto& type : tree)
    for (const auto& name : type.second)
      for (const auto& lang : name.second)
        dataBytes += AlignUp(lang.second.size(), 8);
  // The zero fill supplies the padding and every field that pass 2 does not write, such as time
  // stamps and code pages.
  std::vector<uint8_t> out(dataStart + dataBytes, 0);

  // Pass 2: directories breadth-first, then leaves, strings and data.
  size_t nextDir = 0, nextLeaf = leafStart, nextString = stringStart, nextData = dataStart;
  auto writeDirHeader = [&](size_t at, const auto& children) {
    uint16_t named = 0, ids = 0;
    for (const auto& c : children)
      (c.first.name.empty() ? ids : named)++;
    Put16(out, at + 12, named);
    Put16(out, at + 14, ids);
  };
  // Returns the first field of a directory entry. For a named key it also writes the string and
  // moves nextString on, so it must be called exactly once per entry. A string at offset 88 yields
  // 0x80000058.
  auto nameField = [&](const ResourceKey& k) -> uint32_t {
    if (k.name.empty())
      return k.id;
    const size_t at = nextString;
    Put16(out, at, static_cast<uint16_t>(k.name.size()));
    for (size_t c = 0; c < k.name.size(); ++c)
      Put16(out, at + 2 + 2 * c, static_cast<uint16_t>(k.name[c]));
    nextString += 2 + 2 * k.name.size();
    return static_cast<uint32_t>(at) | kResHighBit;
  };
  const size_t root = nextDir;
  writeDirHeader(root, tree);
  nextDir += kResDirSize + tree.size() * kResEntrySize;
  size_t typeIndex = 0;
  for (const auto& type : tree)
  {
    // A type's directory is followed by the directories of its names, and only then comes the next
    // type. nextDir therefore has to pass this type's entries before the inner loop starts.
    const size_t typeDir = nextDir;
    const size_t rootEntry = root + kResDirSize + typeIndex++ * kResEntrySize;
    Put32(out, rootEntry, nameField(type.first));
    Put32(out, rootEntry + 4, static_cast<uint32_t>(typeDir) | kResHighBit);
    writeDirHeader(typeDir, type.second);
    nextDir += kResDirSize + type.second.size() * kResEntrySize;
    size_t nameIndex = 0;
    for (const auto& name : type.second)
    {
      const size_t nameDir = nextDir;
      const size_t typeEntry = typeDir + kResDirSize + nameIndex++ * kResEntrySize;
      Put32(out, typeEntry, nameField(name.first));
      Put32(out, typeEntry + 4, static_cast<uint32_t>(nameDir) | kResHighBit);
      // Languages are plain numbers, so only the count of ids is set and the named count stays
      // zero.
      Put16(out, nameDir + 14, static_cast<uint16_t>(name.second.size()));
      nextDir += kResDirSize + name.second.size() * kResEntrySize;
      size_t langIndex = 0;
      for (const auto& lang : name.second)
      {
        const size_t nameEntry = nameDir + kResDirSize + langIndex++ * kResEntrySize;
        Put32(out, nameEntry, lang.first);
        Put32(out, nameEntry + 4, static_cast<uint32_t>(nextLeaf));
        // The leaf holds an image address, not an offset in the tree: data at offset 96 of a
        // section at 0x5000 is recorded as 0x5060. This is why the section's address must be
        // settled before the tree is written.
        Put32(out, nextLeaf, static_cast<uint32_t>(sectionRva + nextData));
        Put32(out, nextLeaf + 4, static_cast<uint32_t>(lang.second.size()));
        nextLeaf += kResDataEntrySize;
        std::copy(lang.second.begin(), lang.second.end(), out.begin() + nextData);
        // The leaf records the true size, while the next data starts on a multiple of 8: 5 bytes
        // are recorded as 5 and take up 8.
        nextData += AlignUp(lang.second.size(), 8);
      }
    }
  }
  return out;
}

// Upper-cases ASCII letters only and turns each byte into one UTF-16 unit. The cast to unsigned
// char keeps a byte such as 0xE9 at 0x00E9 where char is signed, instead of 0xFFE9.
std::u16string UpperName(const std::string& name)
{
  std::u16string wide;
  for (char c : name)
    wide += static_cast<char16_t>(c >= 'a' && c <= 'z' ? c - 32 : static_cast<unsigned char>(c));
  return wide;
}

}  // namespace

bool ReadPeResources(const std::vector<uint8_t>& image, std::vector<PeResource>& resources, std::string& error)
{
  Headers h;
  Tree tree;
  if (!ReadHeaders(image, h, error) || !ReadTree(image, h, tree, error))
    return false;
  // Cleared only now, so the caller's list is untouched when reading fails.
  resources.clear();
  for (const auto& type : tree)
    for (const auto& name : type.second)
      for (const auto& lang : name.second)
      {
        PeResource r;
        r.typeId = type.first.id;
        r.typeName = type.first.name;
        r.nameId = name.first.id;
        r.name = name.first.name;
        r.language = lang.first;
        r.data = lang.second;
        resources.push_back(std::move(r));
      }
  return true;
}

bool AddRcDataResources(std::vector<uint8_t>& image, const std::map<std::string, std::vector<uint8_t>>& resources,
                        std::string& error)
{
  Headers h;
  Tree tree;
  if (!ReadHeaders(image, h, error) || !ReadTree(image, h, tree, error))
    return false;
  ResourceKey rcdata;
  rcdata.id = kResourceTypeRcData;
  for (const auto& resource : resources)
  {
    ResourceKey name;
    name.name = UpperName(resource.first);
    if (name.name.empty())
    {
      error = "empty resource name";
      return false;
    }
    auto& languages = tree[rcdata][name];
    // Every language of an older resource with this name goes, leaving a single entry for language
    // 0. Names that differ only in case share a key, and the later one in map order wins.
    languages.clear();
    languages[0] = resource.second;
  }

  // The end of the image: file data and virtual addresses of the last sections.
  // The headers occupy the start of both: with no section at all the new one still
  // goes after them (address 0 would read as "no resources").
  const uint64_t headersSize = Get32(image, h.optional + kOptSizeOfHeaders);
  uint64_t rawEnd = headersSize, virtualEnd = std::max<uint64_t>(headersSize, 1);
  // Ends up as the lowest file offset of any section data, the limit up to which the section table
  // may grow.
  size_t firstRaw = image.size();
  for (uint16_t i = 0; i < h.sectionCount; ++i)
  {
    const size_t s = h.sections + i * kSectionHeaderSize;
    const uint32_t raw = Get32(image, s + kSecRawSize), ptr = Get32(image, s + kSecRawPointer);
    const uint32_t va = Get32(image, s + kSecVirtualAddress), vsize = Get32(image, s + kSecVirtualSize);
    // Sections without raw data take up no space in the file, but they still count towards the end
    // of the address space below.
    if (raw)
    {
      rawEnd = std::max<uint64_t>(rawEnd, uint64_t(ptr) + raw);
      firstRaw = std::min<size_t>(firstRaw, ptr);
    }
    virtualEnd = std::max(virtualEnd, SectionEnd(va, vsize, raw));
  }
  // The count is a 16-bit field and would wrap to 0.
  if (h.sectionCount == UINT16_MAX)
  {
    error = "the executable already has the most sections a section table can count";
    return false;
  }
  const size_t newHeader = h.sections + size_t(h.sectionCount) * kSectionHeaderSize;
  // The new header has to fit into the declared headers and before the first section data. A table
  // at 0x188 with three sections puts it at 0x200, so both limits must be at least 0x228.
  if (newHeader + kSectionHeaderSize > Get32(image, h.optional + kOptSizeOfHeaders) ||
      newHeader + kSectionHeaderSize > firstRaw)
  {
    error = "no room for another section header in the executable";
    return false;
  }
  // Some programs keep data here, such as a bound import table, so bytes other than zero are
  // refused rather than overwritten.
  for (size_t i = newHeader; i < newHeader + kSectionHeaderSize; ++i)
  {
    if (image[i] != 0)
    {
      error = "the space after the section table is in use";
      return false;
    }
  }
  // ReadHeaders keeps every section below 4 GiB and inside the file, but the alignments
  // can still push the new section past 4 GiB: its raw size, rounded up to a file
  // alignment larger than the section alignment, too.
  const uint64_t sectionRva = AlignUp(virtualEnd, h.sectionAlignment);
  if (sectionRva > kMaxImageEnd)
  {
    error = "the resources do not fit into a 4 GiB image";
    return false;
  }
  const std::vector<uint8_t> section = WriteTree(tree, static_cast<uint32_t>(sectionRva));
  // Starting from the file size as well as the last section's end keeps trailing bytes from being
  // overwritten.
  const uint64_t rawPointer = AlignUp(std::max<uint64_t>(rawEnd, image.size()), h.fileAlignment);
  const uint64_t rawSize = AlignUp(section.size(), h.fileAlignment);
  // The first sum is checked after rounding up, since the image size stored in the header is
  // rounded as well.
  if (AlignUp(SectionEnd(sectionRva, section.size(), rawSize), h.sectionAlignment) > kMaxImageEnd ||
      rawPointer + rawSize > kMaxImageEnd)
  {
    error = "the resources do not fit into a 4 GiB image";
    return false;
  }

  // Whatever follows the sections (the symbol table the long section names refer to)
  // stays where it is; the new section comes after it.
  image.resize(static_cast<size_t>(rawPointer), 0);
  image.insert(image.end(), section.begin(), section.end());
  image.resize(static_cast<size_t>(rawPointer + rawSize), 0);
  // The name field is exactly eight bytes, padded with zeros. An older resource section stays in
  // the file, but the data directory no longer points to it.
  std::memcpy(&image[newHeader], ".rsrc\0\0\0", 8);
  Put32(image, newHeader + kSecVirtualSize, static_cast<uint32_t>(section.size()));
  Put32(image, newHeader + kSecVirtualAddress, static_cast<uint32_t>(sectionRva));
  Put32(image, newHeader + kSecRawSize, static_cast<uint32_t>(rawSize));
  Put32(image, newHeader + kSecRawPointer, static_cast<uint32_t>(rawPointer));
  Put32(image, newHeader + kSecCharacteristics, kRsrcCharacteristics);
  // The COFF header lies directly before the optional header, so stepping back by its size finds
  // the section count.
  Put16(image, h.optional - kCoffSize + kCoffSections, static_cast<uint16_t>(h.sectionCount + 1));
  Put32(image, h.optional + kOptSizeOfImage,
        static_cast<uint32_t>(AlignUp(sectionRva + section.size(), h.sectionAlignment)));
  // The old checksum no longer matches the changed file; zero stands for none.
  Put32(image, h.optional + kOptCheckSum, 0);
  Put32(image, h.resourceDir, static_cast<uint32_t>(sectionRva));
  // The unpadded size is stored, and it becomes `limit` when the tree is read back.
  Put32(image, h.resourceDir + 4, static_cast<uint32_t>(section.size()));
  return true;
}
