/*
 * Turns the file list resource into records and back, and answers which volume holds a source
 * entry. The overloads that take a setup object call LoadFileList first and then pass its cached
 * records to the plain lookups. Loading happens on demand, and the fileListLoaded flag keeps a
 * list that was once found from being fetched again.
 */
#include "file_list.h"

#include "byte_reader.h"
#include "installer_data.h"
#include "AppFrame.h"

namespace {

// The smallest record: an empty name's terminator, the value and the volume index.
const size_t kMinFileListRecord = 1 + 4 + 1;

char LowerAscii(char c)
{
  // Only A-Z is folded, whatever the locale; bytes above 0x7F must match exactly.
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool EqualNoCaseAscii(const std::string& a, const std::string& b)
{
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i)
  {
    if (LowerAscii(a[i]) != LowerAscii(b[i]))
      return false;
  }
  return true;
}

bool ParseFileList(const void* data, size_t size, std::vector<CFileListRecord>& records)
{
  records.clear();
  ByteReader reader(data, size);
  uint32_t count = 0;
  if (!reader.ReadU32(count))
    return false;
  // The count comes from outside: reserve no more than the bytes can hold.
  const size_t fits = reader.Remaining() / kMinFileListRecord;
  // With 12 bytes left, at most 12 / 6 = 2 records are reserved, even if the count claims a
  // million.
  records.reserve(count < fits ? count : fits);
  for (uint32_t i = 0; i < count; ++i)
  {
    CFileListRecord record;
    uint32_t value = 0;
    uint8_t volume = 0;
    reader.ReadCString(record.name);
    reader.ReadU32(value);
    reader.ReadU8(volume);
    // Tested before the record is stored, so a cut-off record is dropped and the complete ones
    // before it remain.
    if (reader.Failed())
      return false;
    record.value = static_cast<int32_t>(value);
    // The signed cast restores the loose-file mark: 0xFF becomes -1.
    record.volumeIndex = static_cast<int8_t>(volume);
    records.push_back(std::move(record));
  }
  return true;
}

std::vector<uint8_t> SerializeFileList(const std::vector<CFileListRecord>& records)
{
  std::vector<uint8_t> out(4);
  StoreLittleEndian32(out.data(), static_cast<uint32_t>(records.size()));
  for (const CFileListRecord& r : records)
  {
    // The name must not contain a zero byte, since the terminator marks its end. A record "a" with
    // value 1 and volume 2 is written as 61 00 01 00 00 00 02.
    out.insert(out.end(), r.name.begin(), r.name.end());
    out.push_back(0);
    uint8_t value[4];
    StoreLittleEndian32(value, static_cast<uint32_t>(r.value));
    out.insert(out.end(), value, value + 4);
    out.push_back(static_cast<uint8_t>(r.volumeIndex));
  }
  return out;
}

const CFileListRecord* FindFileListRecord(const std::vector<CFileListRecord>& records, const std::string& name)
{
  // The search runs in list order, so the first of several records with equal names decides.
  for (const CFileListRecord& r : records)
  {
    if (EqualNoCaseAscii(r.name, name))
      return &r;
  }
  return nullptr;
}

int8_t VolumeOfEntry(const std::vector<CFileListRecord>& records, const std::string& name)
{
  const CFileListRecord* r = FindFileListRecord(records, name);
  return r ? r->volumeIndex : static_cast<int8_t>(kVolumeLooseFile);
}

bool AnyEntryInVolumes(const std::vector<CFileListRecord>& records)
{
  for (const CFileListRecord& r : records)
  {
    if (r.volumeIndex > 0)
      return true;
  }
  return false;
}

void LoadFileList(CSetupObject& setup)
{
  if (setup.fileListLoaded || !setup.services.findDataResource)
    return;
  UseKitCodePage(setup);
  std::vector<uint8_t> bytes;
  // Returns without setting fileListLoaded, so the next call asks for the resource again.
  if (!setup.services.findDataResource(setup, L"SETUP_FILE_LIST", bytes))
    return;
  std::vector<CFileListRecord> records;
  // Damage is only logged: the records read so far are kept and the list counts as loaded, so
  // later lookups use this partial list.
  if (!ParseFileList(bytes.data(), bytes.size(), records))
    LogF("%s: damaged after %u records", kFileListResourceName, static_cast<unsigned>(records.size()));
  setup.fileListRecords = std::move(records);
  setup.fileListLoaded = true;
}

int8_t VolumeOfEntry(CSetupObject& setup, const std::string& name)
{
  LoadFileList(setup);
  return VolumeOfEntry(setup.fileListRecords, name);
}

bool AnyEntryInVolumes(CSetupObject& setup)
{
  LoadFileList(setup);
  return AnyEntryInVolumes(setup.fileListRecords);
}
