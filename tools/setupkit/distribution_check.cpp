/*
 * Checks a finished distribution folder by reading it through the installer's own readers and
 * gathers every finding as a line in a report. Setup.exe comes first, because its volume slices
 * and resources feed all later steps. The script then fills the setup object, the volumes are
 * decoded into digests, and the items are compared with those digests and the checksum list. Only
 * an unreadable Setup.exe or a missing script ends a run early; other problems are noted and the
 * check goes on. The name code page set during a run is put back to 0 at the end.
 */
#include "distribution_check.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <system_error>

#include "FileBuffer.h"
#include "bank_format.h"
#include "checksum.h"
#include "checksum_list.h"
#include "collected_diagnostics.h"
#include "copy_core.h"
#include "engine_files.h"
#include "engine_platform.h"
#include "entry_path.h"
#include "file_list.h"
#include "folder_expand.h"
#include "gz_stream.h"
#include "installer_data.h"
#include "pe_resources.h"
#include "qf_bank.h"
#include "script_reader.h"
#include "setup_strings.h"
#include "string_source.h"
#include "text_encoding.h"
#include "volume_source.h"
#include "volume_table.h"

namespace fs = std::filesystem;

namespace {

const char kSetupExeName[] = "Setup.exe";
const char kLabelFileName[] = ".windows-label";  // a folder's stand-in for a disc label
const char kTableLanguage[] = "English";

// A folder as an installer path with a trailing separator.
std::wstring InstallerFolder(const fs::path& folder)
{
#ifdef _WIN32
  // The separator matters because callers append file names straight to this string.
  return folder.wstring() + L"\\";
#else
  return Utf8ToWide(folder.string()) + L"/";  // the Linux builds' paths are UTF-8
#endif
}

// Always eight digits, so 255 gives "000000ff" and checksums line up with each other in messages.
std::string Hex(uint32_t value)
{
  char text[16];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(value));
  return text;
}

// Changes ASCII letters only. Resource names pass through here both when stored and when looked
// up, so "setup.csv" finds "SETUP.CSV".
std::u16string UpperName(const std::u16string& name)
{
  std::u16string upper = name;
  for (char16_t& c : upper)
    if (c >= u'a' && c <= u'z')
      c = static_cast<char16_t>(c - u'a' + u'A');
  return upper;
}

std::u16string Utf16Of(const std::wstring& text)
{
  std::u16string out;
  for (wchar_t c : text)
  {
    const uint32_t cp = static_cast<uint32_t>(c);
    // A 4-byte wchar_t can hold a code point that needs two UTF-16 units. U+1F600 less 0x10000 is
    // 0xF600: its upper bits give 0xD83D and its lower ten bits 0xDE00. With a 2-byte wchar_t the
    // text is already in such units and passes through unchanged.
    if (cp >= 0x10000 && sizeof(wchar_t) == 4)
    {
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    }
    else
    {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

// The bytes as installed of one source: its checksum and length, or why it cannot be read.
struct Digest
{
  // The checksum and size count only when this is true; after a failure they may be zero or cover
  // just part of the data.
  bool read = false;
  uint32_t crc = 0;
  uint64_t size = 0;
  std::string failure;
};

// Reads the source in chunks until it answers 0, so a large file never has to fit in memory. A
// negative answer ends the reading as a failure, and a null source is allowed and becomes a
// failure too.
Digest DigestOf(CopySource* source)
{
  Digest digest;
  if (!source)
  {
    // CheckItem compares this exact text to tell a missing resource from a damaged one, so both
    // places must change together.
    digest.failure = "cannot be opened";
    return digest;
  }
  SetupChecksum sum;
  std::vector<uint8_t> buffer(kCopyChunkSize);
  for (;;)
  {
    const long long got = source->Read(buffer.data(), buffer.size());
    if (got < 0)
    {
      digest.failure = "damaged data (gzip)";
      return digest;
    }
    if (got == 0)
      break;
    sum.UpdateChecksum(buffer.data(), static_cast<size_t>(got));
    digest.size += static_cast<uint64_t>(got);
  }
  digest.read = true;
  digest.crc = sum.ChecksumValue();
  return digest;
}

// Reads an entry's stored-or-decoded bytes whole, as the installer's stream hands them
// out (before any gzip decoding). False with the reason when they cannot all be read.
bool ReadRawEntry(const QFBank& bank, const BankEntry& entry, Digest& digest)
{
  std::unique_ptr<QIStream> stream = bank.OpenEntry(entry);
  if (!stream)
  {
    digest.failure = entry.method == kBankMethodCompressed ? "LZ data does not decode"
                                                           : "packing method " + Hex(entry.method) +
                                                                 " the installer cannot read";
    return false;
  }
  // The source is a temporary that lives until the end of this statement, long enough for DigestOf
  // to read it through.
  digest = DigestOf(MakeStreamSource(std::move(stream), false).get());
  // A stream that ends early reports no error, so the length is compared with the bank's table. A
  // stored entry with a dataSize of 1000 whose stream ends after 700 bytes fails with "reads 700
  // of 1000 bytes".
  const uint64_t expected = entry.method == kBankMethodStored ? entry.dataSize : entry.unpackedSize;
  if (digest.read && digest.size != expected)
  {
    digest.read = false;
    digest.failure = "reads " + std::to_string(digest.size) + " of " + std::to_string(expected) + " bytes";
  }
  return digest.read;
}

// One volume as the installer opens it.
struct VolumeState
{
  std::string label;  // "setup02.bin" or "Setup.exe volume 2"
  bool readable = false;
  std::map<std::string, Digest> entries;  // by BankKey, bytes as installed
};

// Holds the state of one check; Run is meant to be called once per object. Options and report are
// kept as references, so the caller's objects must outlive it. The callbacks put into m_setup
// capture `this`, so the object must stay where it was built.
class DistributionChecker
{
public:
  DistributionChecker(const std::string& distDir, const DistributionCheckOptions& options, DistributionReport& report)
      : m_dist(distDir), m_options(options), m_report(report)
  {
  }

  // The order of steps matters. Resources must be loaded before anything looks one up, and the
  // callbacks must be set before the script is applied. The data bank has to be open before its
  // code page and checksum list are wanted, and the volumes must be decoded before the items are
  // compared with them.
  void Run()
  {
    if (!ReadSetupExe())
      return;
    WireServices();
    LoadStringTable();
    CheckFileListResource();
    m_dataBank = OpenEmbeddedBank(kInstallerDataBank);
    UseNameCodePage();
    // The returned bank is dropped: opening it is what checks its entries and adds them to the
    // count. A Setup.exe without this resource gets no problem line.
    OpenEmbeddedBank(kDirectXInstallerBank);
    if (!ReadSetupScript(m_setup))
    {
      Problem("setup.dat: neither a resource of Setup.exe nor a file beside it");
      return;
    }
    const bool usable = ApplySetupScript(m_setup);
    // A refused script does not end the check, as the volumes and the items read so far can still
    // be tested. The flag picks the message: it is set by the loadChecksums callback, so if that
    // ran, the refusal concerns the total and not a single line.
    if (!usable)
      Problem(m_scriptNotStopped
                  ? "setup.dat: no total size line ('L') or a total of 0: the installer refuses the script"
                  : "setup.dat: a 'C' line with fewer than 4 parts or an 'L' line without a number: the installer "
                    "refuses the script");
    CheckVolumes();
    CheckItems();
    CheckUnusedChecksumLines();
    // Without every item's size the total cannot be known; the missing ones have their lines.
    if (usable && m_unreadItems == 0 && m_setup.totalInstallSize != static_cast<int64_t>(m_report.installBytes))
      Problem("setup.dat: total size " + std::to_string(m_setup.totalInstallSize) + ", the items install " +
              std::to_string(m_report.installBytes) + " bytes");
  }

private:
  void Problem(const std::string& line) { m_report.problems.push_back(line); }

  // Setup.exe: the volume trailer, then the resources of the image before the slices.
  bool ReadSetupExe()
  {
    m_modulePath = (m_dist / kSetupExeName).string();
    EngineFile file;
    if (!file.OpenForReading(m_modulePath))
    {
      Problem(std::string(kSetupExeName) + ": missing");
      return false;
    }
    // The trailer reader finds nothing in a larger file, and its image would be read
    // into memory whole: one line says why instead.
    if (file.Size() > kMaxModuleSize)
    {
      Problem(std::string(kSetupExeName) + ": " + std::to_string(file.Size()) + " bytes, more than the " +
              std::to_string(kMaxModuleSize) + " (4 GiB) the installer reads: it finds no appended volume");
      return false;
    }
    // The lambda holds `file` by reference, so it may be used only while `file` is open in this
    // method.
    auto readAt = [&file](uint64_t position, void* out, size_t count) { return file.ReadAt(position, out, count); };
    m_slices = ReadVolumeTrailer(readAt, file.Size());
    // Appended volumes are left out of the image. In a file of 5,000,000 bytes whose first slice
    // starts at 1,200,000, only the first 1,200,000 bytes are loaded.
    const uint64_t imageEnd = m_slices.empty() ? file.Size() : m_slices.front().start;
    std::vector<uint8_t> image(static_cast<size_t>(imageEnd));
    std::vector<PeResource> resources;
    std::string error;
    // If the read fails, the resource parser is not run and `error` stays empty, which the message
    // below turns into "cannot be read".
    if (!file.ReadAt(0, image.data(), image.size()) || !ReadPeResources(image, resources, error))
    {
      Problem(std::string(kSetupExeName) + ": " + (error.empty() ? "cannot be read" : error));
      return false;
    }
    // Keeps only named RCDATA resources; those known by number are skipped. If two names differ
    // only in the case of ASCII letters, the later one replaces the earlier.
    for (PeResource& r : resources)
      if (r.typeId == kResourceTypeRcData && !r.name.empty())
        m_resources[UpperName(r.name)] = std::move(r.data);
    return true;
  }

  // Copies the resource into `bytes`; when the name is not found, `bytes` is left as it was.
  bool FindResource(const std::wstring& name, std::vector<uint8_t>& bytes) const
  {
    const auto it = m_resources.find(UpperName(Utf16Of(name)));
    if (it == m_resources.end())
      return false;
    bytes = it->second;
    return true;
  }

  // Connects the setup object to this checker in place of a running installer. Resources come from
  // m_resources, and the callbacks for messages, pictures and the install folder do nothing
  // visible, so a check needs no user and picks no install folder.
  void WireServices()
  {
    m_setup.sourceFolder = InstallerFolder(m_dist);
    m_setup.volumeFolder = m_setup.sourceFolder;
    CSetupServices& s = m_setup.services;
    s.expandPlaceholders = [](std::wstring& text) { return ExpandPlaceholders(text, false); };
    s.localize = LocalizeSetupString;
    // Answers 1 at once without showing anything, so a script message cannot hold up the check.
    s.showMessage = [](const std::wstring&, unsigned) { return 1; };
    s.findDataResource = [this](CSetupObject&, const std::wstring& name, std::vector<uint8_t>& bytes) {
      return FindResource(name, bytes);
    };
    s.volumeOfEntry = [](CSetupObject& setup, const std::wstring& name) {
      return VolumeOfEntry(setup, EngineNarrowName(name));
    };
    s.expandFolderItem = ExpandFolderItem;
    // The flag is set before the list is loaded, so it records that the script got this far even
    // when no checksum list is found.
    s.loadChecksums = [this](CSetupObject&) {
      m_scriptNotStopped = true;
      LoadChecksums();
    };
    s.loadPicture = [](CSetupObject&, CPictureItem&) {};
    s.resolveInstallFolder = [](CSetupObject&, const std::wstring&, const std::wstring&, const std::wstring&,
                                const std::wstring&, const std::wstring&) {};
  }

  // The string-table reader takes names relative to the current folder, as the
  // installer's ".\setup.csv".
  static bool LoadTable(const fs::path& file)
  {
    std::error_code ec;
    const fs::path relative = fs::relative(file, fs::current_path(ec), ec);
    // The relative path is empty when none exists, as between two Windows drives; the file's path
    // is then passed on as it was given.
    return LoadSetupTable((ec || relative.empty() ? file : relative).string(), kTableLanguage);
  }

  // The resource wins over a "setup.csv" beside Setup.exe, as in the installer; the loose file
  // counts only where Setup.exe carries no table.
  void LoadStringTable()
  {
    std::vector<uint8_t> bytes;
    if (FindResource(L"setup.csv", bytes))
    {
      if (!LoadSetupTableText(std::string(bytes.begin(), bytes.end()), kTableLanguage))
        Problem("Setup.exe: resource SETUP.CSV: the string table cannot be read");
      return;
    }
    std::error_code ec;
    const fs::path loose = m_dist / "setup.csv";
    if (!fs::is_regular_file(loose, ec))
    {
      Problem("setup.csv: neither a resource of Setup.exe nor a file beside it (every text would be missing)");
      return;
    }
    if (!LoadTable(loose))
      Problem("setup.csv: the string table cannot be read");
  }

  // Only looks for damage: the parsed records supply the count in the message and are then
  // dropped. Later checks use m_setup.fileListRecords, which is not filled here. A Setup.exe
  // without the resource passes silently.
  void CheckFileListResource()
  {
    std::vector<uint8_t> bytes;
    if (!FindResource(Utf8ToWide(kFileListResourceName), bytes))
      return;
    std::vector<CFileListRecord> records;
    if (!ParseFileList(bytes.data(), bytes.size(), records))
      Problem(std::string(kSetupExeName) + ": resource " + kFileListResourceName + ": damaged after " +
              std::to_string(records.size()) + " records");
  }

  // Names are read in the code page the data bank records, as the installer does; a kit that
  // records none in the one the options give (UTF-8 when they give none either).
  void UseNameCodePage()
  {
    const unsigned recorded = m_dataBank ? BankCodePage(*m_dataBank) : 0;
    // A recorded code page wins: 1252 in the bank beats 932 in the options, while 0 in the bank
    // lets 932 through. If both are 0, the converter is left as it is.
    const unsigned codePage = recorded ? recorded : m_options.codePage;
    if (codePage && !EngineSetNameCodePage(codePage))
      Problem(std::string(kSetupExeName) + ": code page " + std::to_string(codePage) +
              " is not known to this system's converter");
  }

  // An embedded bank: every entry decoded and its name safe to extract.
  std::unique_ptr<QFBank> OpenEmbeddedBank(const wchar_t* resourceName)
  {
    std::vector<uint8_t> bytes;
    if (!FindResource(resourceName, bytes))
      return nullptr;
    const std::string label = std::string(kSetupExeName) + ": resource " + EngineNarrowName(resourceName);
    auto bank = std::make_unique<QFBank>();
    Ref<IFileBuffer> buffer(new FileBufferMemory(bytes.data(), bytes.size()));
    if (!bank->Open(buffer, EngineNarrowName(resourceName)))
    {
      Problem(label + ": not a readable bank");
      return nullptr;
    }
    for (const BankEntry& entry : bank->Entries())
    {
      ++m_report.entries;
      Digest digest;
      // The name is tested first, and an entry with an unsafe name is not decoded, so each entry
      // yields at most one line.
      if (!IsSafeEntryName(entry.name))
        Problem(label + ": entry " + entry.name + ": would be extracted outside the temp folder");
      else if (!ReadRawEntry(*bank, entry, digest))
        Problem(label + ": entry " + entry.name + ": " + digest.failure);
    }
    // The bank is returned even if some entries failed. They have their lines, and the remaining
    // entries are still needed for the checksum list and the item sources.
    return bank;
  }

  // The checksum list: "setup.crc" of the data bank (extracted to the temp folder first),
  // else the one beside Setup.exe.
  void LoadChecksums()
  {
    std::string text;
    const BankEntry* entry = m_dataBank ? m_dataBank->Find(kChecksumListName) : nullptr;
    Digest ignored;
    // The entry is read twice: this first pass proves that it decodes to its full length, so the
    // second can open it and fill a buffer of that size. An entry that fails here falls back to
    // the loose list.
    if (entry && ReadRawEntry(*m_dataBank, *entry, ignored))
    {
      std::unique_ptr<QIStream> stream = m_dataBank->OpenEntry(*entry);
      text.resize(entry->method == kBankMethodStored ? entry->dataSize : entry->unpackedSize);
      text.resize(stream->read(&text[0], text.size()));
    }
    else if (!ReadWholeFile((m_dist / kChecksumListName).string(), text))
    {
      // Having no list in either place is not a problem in itself; the items are then simply not
      // given checksums here.
      return;
    }
    m_setup.checksumList.clear();
    for (CCrcFile& line : ParseChecksumList(text.data(), text.size()))
      m_setup.checksumList.push_back(std::make_unique<CCrcFile>(std::move(line)));
    m_setup.checksumListLoaded = true;
    // Covers the items known at this moment. Files that come from folder items later get their
    // checksums in CheckItems.
    AssignChecksums(m_setup, 0, m_setup.fileList.size());
  }

  // Every volume the trailer, the file list or the script names, every entry decoded.
  void CheckVolumes()
  {
    std::vector<int> numbers;
    for (size_t i = 1; i <= m_slices.size(); ++i)
      numbers.push_back(static_cast<int>(i));
    for (const CFileListRecord& r : m_setup.fileListRecords)
      if (r.volumeIndex > 0)
        numbers.push_back(r.volumeIndex);
    for (const auto& item : m_setup.fileList)
      if (item->volumeIndex > 0)
        numbers.push_back(item->volumeIndex);
    // Sorting puts equal numbers side by side, which std::unique needs, and makes front() the
    // lowest. Two slices plus records naming volumes 2 and 3 give 1, 2, 2, 3 and then 1, 2, 3, so
    // each volume is checked once.
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    // Without appended volumes the installer finds the volume folder by "setup01.bin"; when
    // it is missing, every copy stops (volume 1's own line says so when it is used).
    std::string folder;
    const std::string here = EngineNarrowPath(m_setup.sourceFolder);
    if (m_slices.empty() && AnyEntryInVolumes(m_setup.fileListRecords) && !FindVolumeFolder(here, here, folder) &&
        (numbers.empty() || numbers.front() != 1))
      Problem(VolumeFileName(1) + ": missing: without it the installer finds no volume and copies nothing");
    for (int n : numbers)
      CheckVolume(n);
  }

  void CheckVolume(int n)
  {
    // The state is entered before anything can fail. A missing or broken volume therefore stays in
    // the map as unreadable, and CheckItem skips its items without adding a line for each.
    VolumeState& volume = m_volumes[n];
    const VolumeSlice slice = VolumeSliceOf(m_slices, n);
    volume.label = slice.size != 0 ? std::string(kSetupExeName) + " volume " + std::to_string(n) : VolumeFileName(n);
    VolumeLocation where;
    where.table = m_slices;
    where.modulePath = m_modulePath;
    where.volumeFolder = EngineNarrowPath(m_setup.volumeFolder);
    uint64_t bankSize = slice.size;
    // A slice size of 0 means that the volume is not appended to Setup.exe. It is then a file of
    // its own, whose length is needed for the truncation test below.
    if (slice.size == 0)
    {
      EngineFile file;
      if (!file.OpenForReading(where.volumeFolder + VolumeFileName(n)))
      {
        Problem(volume.label + ": missing (volume " + std::to_string(n) + ")");
        return;
      }
      bankSize = file.Size();
    }
    QFBank bank;
    if (!OpenVolumeBank(where, n, bank))
    {
      Problem(volume.label + ": not a readable bank");
      return;
    }
    volume.readable = true;
    ++m_report.volumes;
    uint64_t needed = 0;
    size_t cut = 0;
    for (const BankEntry& entry : bank.Entries())
    {
      // `needed` becomes the furthest end of any entry. With a bank of 1000 bytes and entries
      // ending at 600, 1200 and 1500, `cut` is 2 and the message says that the table needs 1500.
      needed = std::max(needed, entry.offset + entry.dataSize);
      if (entry.offset + entry.dataSize > bankSize)
        ++cut;
    }
    if (cut > 0)
      Problem(volume.label + ": truncated: " + std::to_string(bankSize) + " bytes where its table needs " +
              std::to_string(needed) + " (" + std::to_string(cut) + " entries cut off)");
    for (const BankEntry& entry : bank.Entries())
    {
      ++m_report.entries;
      // A reference into the map, so the result stays there for CheckItem, including the failure
      // of an entry that cannot be read.
      Digest& digest = volume.entries[entry.name];
      const bool isCut = entry.offset + entry.dataSize > bankSize;
      if (!ReadRawEntry(bank, entry, digest))
      {
        // An entry beyond the end of the bank is already covered by the volume's one truncation
        // line.
        if (!isCut)
          Problem(volume.label + ": entry " + entry.name + ": " + digest.failure);
        continue;
      }
      if (HasGzSuffix(entry.name.c_str()))
      {
        // The first read compared the packed length with the table. This second one replaces the
        // digest with that of the unpacked content, because checksums and install sizes refer to
        // the file as installed.
        digest = DigestOf(MakeStreamSource(bank.OpenEntry(entry), true).get());
        if (!digest.read)
          Problem(volume.label + ": entry " + entry.name + ": " + digest.failure);
      }
    }
  }

  // The folder that stands for a disc: DISTDIR, one of its sub-folders or a --disc folder
  // holding the check file (and naming the label in its label file, when it has one).
  const std::wstring* DiscRoot(const CCdRom* disc)
  {
    // Each disc is searched for once. An empty stored path means that the search failed, so its
    // problem line is not repeated for every item on the disc. The returned pointers stay valid,
    // since std::map does not move its elements when it grows.
    const auto known = m_discRoots.find(disc);
    if (known != m_discRoots.end())
      return known->second.empty() ? nullptr : &known->second;
    std::vector<fs::path> candidates = {m_dist};
    std::error_code ec;
    std::vector<fs::path> below;
    for (fs::directory_iterator it(m_dist, ec), end; !ec && it != end; it.increment(ec))
      if (it->is_directory())
        below.push_back(it->path());
    // Directory order is unspecified, and the first matching folder wins; sorting makes the choice
    // the same on every run.
    std::sort(below.begin(), below.end());
    candidates.insert(candidates.end(), below.begin(), below.end());
    for (const std::string& folder : m_options.discFolders)
      candidates.push_back(folder);
    // Creates the empty entry before the search, so a search without a match is remembered as
    // well.
    std::wstring& root = m_discRoots[disc];
    for (const fs::path& candidate : candidates)
    {
      const std::wstring base = InstallerFolder(candidate);
      if (!EngineFileExists(base + disc->checkFile))
        continue;
      std::string label;
      // The label is compared only if label testing is on and the folder has a readable label
      // file; otherwise the check file alone decides. This tells apart discs that share the name
      // of their check file.
      if (TestVolumeLabel() && ReadWholeFile((candidate / kLabelFileName).string(), label))
      {
        while (!label.empty() && (label.back() == '\n' || label.back() == '\r' || label.back() == ' '))
          label.pop_back();
        if (!EqualNoCaseAscii(label, EngineNarrowName(disc->volumeLabel)))
          continue;
      }
      root = base;
      return &root;
    }
    Problem("setup.dat: disc " + EngineNarrowName(disc->volumeLabel) + " (check file " +
            EngineNarrowName(disc->checkFile) + "): no folder of the distribution holds it");
    return nullptr;
  }

  void CheckItems()
  {
    // Folder items of a disc are expanded when their turn comes, from the disc.
    for (size_t i = 0; i < m_setup.fileList.size(); ++i)
    {
      // The loop goes by index and asks for the size each time, because expanded files are
      // appended to the same list and must get their turn. Three items, one of them a folder with
      // four files, make seven rounds and six checked items: the folder item itself is not
      // counted.
      CSetupFileItem& item = *m_setup.fileList[i];
      if (!item.folderItem)
      {
        m_unreadItems += CheckItem(item, true) ? 0 : 1;
        continue;
      }
      const std::wstring* root = item.disc ? DiscRoot(item.disc) : &m_setup.sourceFolder;
      if (!root)
      {
        ++m_unreadItems;  // the disc has its line
        continue;
      }
      ItemList<CSetupFileItem> found;
      ExpandFolderItem(m_setup, item, *root + (item.disc ? item.disc->discFolder : std::wstring()), found);
      const size_t first = m_setup.fileList.size();
      for (auto& expanded : found)
        m_setup.fileList.push_back(std::move(expanded));
      // Only the new items need this, as they were not in the list when LoadChecksums ran.
      AssignChecksums(m_setup, first, m_setup.fileList.size());
    }
  }

  // Finds the item's source where the installer will and compares what it installs with
  // the checksum list. `counted`: the item is installed (not just a checksum line).
  // False when the source is missing or cannot be read (its line is written).
  bool CheckItem(const CSetupFileItem& item, bool counted)
  {
    const std::string name = EngineNarrowName(item.sourceName);
    std::string where;
    Digest digest;
    bool reported = false;  // a damaged source already has its line
    if (item.volumeIndex == kVolumeLooseFile)
    {
      // The data bank is searched before the folders, so an entry there hides a loose file of the
      // same name.
      const BankEntry* extracted = m_dataBank ? m_dataBank->Find(name) : nullptr;
      if (extracted)
      {
        where = std::string(kSetupExeName) + ": data bank entry " + extracted->name;
        digest = DigestOf(MakeStreamSource(m_dataBank->OpenEntry(*extracted), true).get());
      }
      else
      {
        const std::wstring* root = item.disc ? DiscRoot(item.disc) : &m_setup.sourceFolder;
        // DiscRoot has already written the line for a disc that was not found.
        if (!root)
          return false;
        const std::wstring path = *root + (item.disc ? item.disc->discFolder : std::wstring()) + item.sourceName;
        where = item.disc ? EngineNarrowName(item.disc->volumeLabel) + ": " +
                                EngineNarrowName(item.disc->discFolder + item.sourceName)
                          : name;
        if (!EngineFileExists(path))
        {
          // The wording depends on who asked for the file: a checksum line that no item uses, an
          // item that the file list or a disc promises, or a script item with no source anywhere.
          if (!counted)
            Problem("setup.crc: " + name + ": names no file of the distribution");
          else if (FindFileListRecord(m_setup.fileListRecords, name) || item.disc)
            Problem(where + ": missing (a loose file)");
          else
            Problem("setup.dat: item " + name + ": no source: not in the file list, not in the data bank, no loose "
                    "file " + name);
          return false;
        }
        digest = DigestOf(OpenLooseSource(path).get());
      }
    }
    else if (item.volumeIndex == kVolumeResource)
    {
      where = std::string(kSetupExeName) + ": resource " + name;
      digest = DigestOf(OpenResourceSource(m_setup, item.sourceName, HasGzSuffix(name.c_str())).get());
      // This text stands for a source that could not be opened at all; other failures go on to the
      // general message below.
      if (!digest.read && digest.failure == "cannot be opened")
      {
        Problem(where + ": missing");
        return false;
      }
    }
    else
    {
      // Volume entries are not read again: the digests come from CheckVolumes, which must have run
      // before.
      const VolumeState& volume = m_volumes[item.volumeIndex];
      if (!volume.readable)
        return false;  // the volume has its line
      const auto entry = volume.entries.find(BankKey(name));
      if (entry == volume.entries.end())
      {
        Problem(volume.label + ": no entry " + name + " (the file list puts it there)");
        return false;
      }
      where = volume.label + ": entry " + entry->first;
      digest = entry->second;
      // CheckVolume has already written a line for a damaged or cut-off entry, so the failure
      // below stays silent.
      reported = true;
    }
    if (!digest.read)
    {
      if (!reported)
        Problem(where + ": " + digest.failure);
      return false;
    }
    if (counted)
    {
      ++m_report.items;
      // The size is that of the installed bytes, so a packed source counts with its unpacked
      // length. Run compares this sum with the script's total.
      m_report.installBytes += digest.size;
    }
    if (item.checkCrc)
    {
      ++m_report.checksums;
      // A wrong checksum still leads to true: the source was read and its size is known, so the
      // comparison of totals in Run remains possible.
      if (digest.crc != item.crc)
        Problem(where + ": checksum " + Hex(digest.crc) + ", list says " + Hex(item.crc));
    }
    return true;
  }

  // Checksum lines that no item uses are checked against the file list's source.
  void CheckUnusedChecksumLines()
  {
    for (const auto& line : m_setup.checksumList)
    {
      bool used = false;
      // Folder items are passed over because their files stand in the list themselves. This method
      // must therefore run after CheckItems has expanded them.
      for (const auto& item : m_setup.fileList)
        used = used || (!item->folderItem && ChecksumNamesMatch(line->name, EngineNarrowName(item->sourceName)));
      if (used)
        continue;
      CSetupFileItem item;
      item.sourceName = Utf8ToWide(line->name);
      item.volumeIndex = VolumeOfEntry(m_setup.fileListRecords, line->name);
      item.crc = line->crc;
      item.checkCrc = true;
      CheckItem(item, false);
    }
  }

  fs::path m_dist;
  const DistributionCheckOptions& m_options;
  DistributionReport& m_report;
  CollectedDiagnostics m_quiet;  // the readers' diagnostic lines are not the report
  CSetupObject m_setup;
  std::string m_modulePath;
  // Empty when Setup.exe has no appended volumes; otherwise the first element is volume 1.
  std::vector<VolumeSlice> m_slices;
  // Keyed by the upper-case form that UpperName makes.
  std::map<std::u16string, std::vector<uint8_t>> m_resources;
  // Null when Setup.exe has no data bank or it cannot be opened; its users test for that.
  std::unique_ptr<QFBank> m_dataBank;
  // Keyed by volume number, starting at 1.
  std::map<int, VolumeState> m_volumes;
  std::map<const CCdRom*, std::wstring> m_discRoots;
  bool m_scriptNotStopped = false;  // ApplySetupScript got past its last line
  size_t m_unreadItems = 0;         // items whose source is missing or damaged
};

}  // namespace

DistributionReport CheckDistribution(const std::string& distDir, const DistributionCheckOptions& options)
{
  DistributionReport report;
  // The checker is a temporary, destroyed at the end of this statement. That puts the previous
  // diagnostics receiver back, while the report lives on here.
  DistributionChecker(distDir, options, report).Run();
  // Undoes what UseNameCodePage set, so that a later check in the same process does not inherit
  // this distribution's code page.
  EngineSetNameCodePage(0);
  return report;
}

// Gives one line such as "dist: 12 items (34567 bytes), 2 volumes, 20 entries, 12 checksums
// checked: 1 problem". Only the last word adapts to its number.
std::string DistributionSummary(const std::string& distDir, const DistributionReport& report)
{
  const size_t n = report.problems.size();
  return distDir + ": " + std::to_string(report.items) + " items (" + std::to_string(report.installBytes) +
         " bytes), " + std::to_string(report.volumes) + " volumes, " + std::to_string(report.entries) +
         " entries, " + std::to_string(report.checksums) + " checksums checked: " +
         (n == 0 ? std::string("no problems") : std::to_string(n) + (n == 1 ? " problem" : " problems"));
}
