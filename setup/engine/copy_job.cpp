#include "copy_job.h"

#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "AppFrame.h"
#include "copy_core.h"
#include "engine_platform.h"
#include "file_list.h"
#include "gz_stream.h"
#include "install_log.h"
#include "install_journal.h"
#include "installer_data.h"
#include "setup_service_calls.h"
#include "volume_source.h"
#include "volume_table.h"

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

constexpr unsigned kErrorIcon = 0x10;

void ReplaceEvery(std::wstring& text, const std::wstring& what, const std::wstring& with)
{
  for (size_t at = text.find(what); at != std::wstring::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

std::wstring FolderOf(const std::wstring& path)
{
  const size_t cut = path.find_last_of(L"\\/");
  return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut + 1);
}

// The job's copy of the state it works from, taken under the lock.
struct JobFields
{
  std::wstring sourcePath;
  std::wstring destinationPath;
  uint32_t expectedCrc = 0;
  bool checkCrc = false;
  int8_t volumeIndex = kVolumeLooseFile;
  std::wstring entryName;
  VolumeLocation volumes;
};

void SetError(CSetupObject& setup, const wchar_t* key, const std::wstring& path)
{
  std::wstring text = CopyErrorText(setup, key, path);
  Lock hold(setup.setupLock);
  setup.copyJob.errorText = std::move(text);
}

// Reads the volume trailer and, when needed, finds the volume folder: once per run.
bool PrepareVolumes(CSetupObject& setup)
{
  if (setup.volumeTableLoaded)
    return true;
  const std::wstring module = setup.dataModulePath.empty() ? EngineOwnModulePath() : setup.dataModulePath;
  ReadVolumeTable(setup, EngineNarrowPath(module));
  setup.volumeTableLoaded = true;
  if (!setup.volumeTable.empty() || !AnyEntryInVolumes(setup))
    return true;
  std::string found;
  if (!FindVolumeFolder(EngineNarrowPath(setup.sourceFolder), EngineNarrowPath(FolderOf(module)), found))
    return false;
  const std::wstring source = setup.sourceFolder;
  setup.volumeFolder = EngineNarrowPath(source) == found ? source : FolderOf(module);
  return true;
}

bool TakeJobFields(CSetupObject& setup, JobFields& job)
{
  Lock hold(setup.setupLock);
  if (!PrepareVolumes(setup))
  {
    setup.copyJob.errorText = service_calls::Localize(setup, CopyErrorKey::kBinFileNotFound);
    return false;
  }
  job.sourcePath = setup.copyJob.sourcePath;
  job.destinationPath = setup.copyJob.destinationPath;
  job.expectedCrc = setup.copyJob.expectedCrc;
  job.checkCrc = setup.copyJob.checkCrc;
  job.volumeIndex = setup.copyJob.volumeIndex;
  job.entryName = setup.copyJob.entryName;
  job.volumes.table = setup.volumeTable;
  job.volumes.modulePath =
      EngineNarrowPath(setup.dataModulePath.empty() ? EngineOwnModulePath() : setup.dataModulePath);
  job.volumes.volumeFolder = EngineNarrowPath(setup.volumeFolder);
  SelectVolume(setup, job.volumeIndex);
  return true;
}

// Counts a chunk and answers whether to go on.
bool CountChunk(CSetupObject& setup, size_t bytes)
{
  Lock hold(setup.setupLock);
  setup.copyJob.bytesCopied += bytes;
  return !setup.copyJob.cancel;
}

void TakeBackBytes(CSetupObject& setup, uint64_t bytes)
{
  Lock hold(setup.setupLock);
  setup.copyJob.bytesCopied -= bytes < setup.copyJob.bytesCopied ? bytes : setup.copyJob.bytesCopied;
}

// Copies the whole source into the job's destination. False when the copy ended early:
// the error text is set (a read error only when `reportReadError`), or the job was
// cancelled; the caller checks the checksum otherwise.
bool CopyToDestination(CSetupObject& setup, const JobFields& job, CopySource& source, std::vector<uint8_t>& buffer,
                       CopyResult& result, bool reportReadError = true)
{
  CopyDestination destination;
  if (!destination.Open(job.destinationPath))
  {
    SetError(setup, CopyErrorKey::kCreateFile, job.destinationPath);
    return false;
  }
  result = CopyChunks(source, destination, buffer, job.checkCrc, [&](size_t n) { return CountChunk(setup, n); });
  const bool closed = destination.Close();
  if (result.end == CopyEnd::WriteError || !closed)
    SetError(setup, CopyErrorKey::kFileWrite, job.destinationPath);
  else if (result.end == CopyEnd::ReadError && reportReadError)
    SetError(setup, CopyErrorKey::kFileRead, job.sourcePath);
  return result.end == CopyEnd::Done && closed;
}

// A loose source gets up to ten attempts: a damaged or short read and a checksum mismatch
// each cost one (a flaky drive may read the file right the next time). The last failure
// names the error.
void CopyLooseFile(CSetupObject& setup, const JobFields& job, std::vector<uint8_t>& buffer)
{
  const wchar_t* lastFailure = CopyErrorKey::kFileCrc;
  for (int attempt = 1; attempt <= kLooseCopyAttempts; ++attempt)
  {
    std::unique_ptr<CopySource> source = OpenLooseSource(job.sourcePath);
    if (!source)
      return SetError(setup, CopyErrorKey::kFileRead, job.sourcePath);
    // An earlier installation may have left the file read-only: loose copies replace it.
    if (EngineFileExists(job.destinationPath) && !EngineMakeWritable(job.destinationPath))
      return SetError(setup, CopyErrorKey::kCreateFile, job.destinationPath);
    CopyResult result;
    const bool copied = CopyToDestination(setup, job, *source, buffer, result, false);
    source.reset();
    if (result.end == CopyEnd::ReadError)
    {
      LogF("Read error on %s, attempt %d of %d", EngineNarrowName(job.sourcePath).c_str(), attempt,
           kLooseCopyAttempts);
      TakeBackBytes(setup, result.bytes);
      lastFailure = CopyErrorKey::kFileRead;
      if (!CountChunk(setup, 0))
        return;  // cancelled meanwhile: no further attempt
      continue;
    }
    if (!copied)
      return;
    if (!job.checkCrc || result.checksum == job.expectedCrc)
      return;
    // One line per failed attempt: a support log then shows a flaky drive (mismatches that
    // differ) apart from a damaged file (the same checksum every time).
    LogF("Checksum mismatch on %s, attempt %d of %d: expected %08X, got %08X", EngineNarrowName(job.sourcePath).c_str(),
         attempt, kLooseCopyAttempts, static_cast<unsigned>(job.expectedCrc), static_cast<unsigned>(result.checksum));
    TakeBackBytes(setup, result.bytes);
    lastFailure = CopyErrorKey::kFileCrc;
  }
  SetError(setup, lastFailure, lastFailure == CopyErrorKey::kFileRead ? job.sourcePath : job.destinationPath);
}

void CopyEntry(CSetupObject& setup, const JobFields& job, std::vector<uint8_t>& buffer)
{
  const bool gunzip = HasGzSuffix(EngineNarrowName(job.entryName).c_str());
  std::unique_ptr<CopySource> source;
  if (job.volumeIndex == kVolumeResource)
    source = OpenResourceSource(setup, job.entryName, gunzip);
  else
  {
    QFBank bank;
    if (OpenVolumeBank(job.volumes, job.volumeIndex, bank))
      source = OpenEntrySource(bank, EngineNarrowName(job.entryName), gunzip);
  }
  if (!source)
    return SetError(setup, CopyErrorKey::kFileRead, job.sourcePath);
  CopyResult result;
  if (!CopyToDestination(setup, job, *source, buffer, result))
    return;
  if (job.checkCrc && result.checksum != job.expectedCrc)
  {
    TakeBackBytes(setup, result.bytes);
    SetError(setup, CopyErrorKey::kFileCrc, job.destinationPath);
  }
}

void RunCopyJob(CSetupObject& setup)
{
  JobFields job;
  if (TakeJobFields(setup, job))
  {
    std::vector<uint8_t> buffer;
    if (job.volumeIndex == kVolumeLooseFile)
      CopyLooseFile(setup, job, buffer);
    else
      CopyEntry(setup, job, buffer);
  }
  Lock hold(setup.setupLock);
  setup.copyJob.running = false;
}

bool StartStdThread(CSetupObject& setup, void (*body)(CSetupObject&))
{
  // The configuration keeps the thread as an opaque pointer; only this file creates and
  // joins it.
  try
  {
    setup.copyJob.thread = new std::thread(body, std::ref(setup));
    return true;
  }
  catch (...)
  {
    return false;
  }
}

CopyThreadStarter g_startThread = StartStdThread;

void JoinThread(CSetupObject& setup)
{
  auto* thread = static_cast<std::thread*>(setup.copyJob.thread);
  setup.copyJob.thread = nullptr;
  if (!thread)
    return;
  if (thread->joinable())
    thread->join();
  delete thread;
}

// Every folder level of `folder` below its root, from the top down.
std::vector<std::wstring> FolderLevels(const std::wstring& folder)
{
  std::vector<std::wstring> levels;
  std::wstring trimmed = folder;
  while (!trimmed.empty() && (trimmed.back() == L'\\' || trimmed.back() == L'/'))
    trimmed.pop_back();
  size_t from = 0;
  if (trimmed.size() >= 2 && trimmed[1] == L':')
    from = 3;  // "C:\"
  else if (trimmed.compare(0, 2, L"\\\\") == 0)
    from = trimmed.find(L'\\', trimmed.find(L'\\', 2) + 1);  // "\\server\share"
  for (size_t at = trimmed.find_first_of(L"\\/", from == std::wstring::npos ? trimmed.size() : from);
       at != std::wstring::npos; at = trimmed.find_first_of(L"\\/", at + 1))
  {
    if (at > 0)
      levels.push_back(trimmed.substr(0, at));
  }
  if (!trimmed.empty() && trimmed.size() > from)
    levels.push_back(trimmed);
  return levels;
}

// Creates the destination's folders, recording a "D:" entry per level into `group`
// (or into none). False when a folder cannot be created.
bool CreateDestinationFolders(CSetupObject& setup, const std::wstring& destination, const std::wstring* group)
{
  for (const std::wstring& level : FolderLevels(FolderOf(destination)))
  {
    const bool existed = EngineFolderExists(level);
    if (!existed)
    {
      std::error_code ec;
      std::filesystem::create_directory(EnginePath(level), ec);
      if (!EngineFolderExists(level))
        return false;
    }
    NoteFolder(setup, level, existed);
    if (group)
      AddUndoEntry(setup, *group, UndoLetter::kFolder, level);
  }
  return true;
}

}  // namespace

std::wstring CopyErrorText(CSetupObject& setup, const wchar_t* key, const std::wstring& path)
{
  std::wstring text = service_calls::Localize(setup, key);
  ReplaceEvery(text, L"%1", path);
  return text;
}

std::wstring SourceRootForDisc(const CSetupObject& setup)
{
  if (setup.currentDisc)
    return setup.currentDriveRoot + setup.currentDisc->discFolder;
  return setup.sourceFolder;
}

CopyThreadStarter SetCopyThreadStarter(CopyThreadStarter starter)
{
  CopyThreadStarter previous = g_startThread;
  g_startThread = starter ? starter : StartStdThread;
  return previous;
}

bool StartCopyJob(CSetupObject& setup, const CSetupFileItem& item, const std::wstring& destinationPath)
{
  std::wstring sourcePath = SourceRootForDisc(setup) + item.sourceName;
  {
    Lock hold(setup.setupLock);
    if (setup.copyJob.running)
      return false;
    JoinThread(setup);  // the previous job's thread has ended; release it
    setup.copyJob.destinationPath = destinationPath;
    setup.copyJob.sourcePath = sourcePath;
    setup.copyJob.expectedCrc = item.crc;
    setup.copyJob.checkCrc = item.checkCrc;
    setup.copyJob.cancel = false;
    setup.copyJob.running = false;
    setup.copyJob.errorText.clear();
    setup.copyJob.volumeIndex = item.volumeIndex;
    setup.copyJob.value = item.value;
    setup.copyJob.entryName = item.sourceName;
  }
  if (item.volumeIndex == kVolumeLooseFile)
  {
    ExtractInstallerData(setup);
    const std::wstring temp = TempFolder();
    const std::wstring extracted = temp.empty() ? std::wstring() : temp + L"\\" + item.sourceName;
    if (!extracted.empty() && EngineFileExists(extracted))
    {
      sourcePath = extracted;
      Lock hold(setup.setupLock);
      setup.copyJob.sourcePath = sourcePath;
    }
    else if (!EngineFileExists(sourcePath))
    {
      service_calls::ShowMessage(setup, CopyErrorText(setup, CopyErrorKey::kFileNotFound, sourcePath), kErrorIcon);
      setup.resultCode = kResultInterErr;
      return false;
    }
  }
  bool foldersMade = true;
  if (item.logGroups.empty())
    foldersMade = CreateDestinationFolders(setup, destinationPath, nullptr);
  for (const std::wstring& group : item.logGroups)
    foldersMade = foldersMade && CreateDestinationFolders(setup, destinationPath, &group);
  if (!foldersMade)
  {
    service_calls::ShowMessage(setup, CopyErrorText(setup, CopyErrorKey::kUnableCreatePath, destinationPath),
                               kErrorIcon);
    return false;
  }
  // An existing destination is moved aside for the rollback (a read-only one only for loose
  // sources, which replace it); one that existed before the product's first installation is not
  // the product's, and the install log does not list it for the uninstaller.
  bool productOwns = true;
  if (!PrepareDestination(setup, destinationPath, item.volumeIndex == kVolumeLooseFile, productOwns))
  {
    service_calls::ShowMessage(setup, CopyErrorText(setup, CopyErrorKey::kCreateFile, destinationPath), kErrorIcon);
    return false;
  }
  {
    Lock hold(setup.setupLock);
    setup.copyJob.running = true;
    if (!g_startThread(setup, RunCopyJob))
    {
      // Without a thread the job would never end: the installation stops here with ERROR.
      setup.copyJob.running = false;
      service_calls::ShowMessage(setup, kCannotCreateThreadText, kErrorIcon);
      return false;
    }
  }
  for (const std::wstring& group : item.logGroups)
    if (productOwns)
      AddUndoEntry(setup, group, UndoLetter::kFile, destinationPath);
  return true;
}

bool IsCopyJobRunning(CSetupObject& setup)
{
  Lock hold(setup.setupLock);
  return setup.copyJob.running;
}

void StopCopyJob(CSetupObject& setup)
{
  {
    Lock hold(setup.setupLock);
    if (setup.copyJob.running)
      setup.copyJob.cancel = true;
  }
  // Joined outside the lock: the job takes the lock once per chunk.
  auto* thread = static_cast<std::thread*>(setup.copyJob.thread);
  if (thread && thread->joinable())
    thread->join();
  Lock hold(setup.setupLock);
  JoinThread(setup);
}

bool TakeCopyError(CSetupObject& setup, std::wstring& text)
{
  Lock hold(setup.setupLock);
  if (setup.copyJob.running || setup.copyJob.errorText.empty())
    return false;
  text = setup.copyJob.errorText;
  return true;
}

CopyProgress CopyProgressSnapshot(CSetupObject& setup)
{
  Lock hold(setup.setupLock);
  CopyProgress progress;
  progress.bytesCopied = setup.copyJob.bytesCopied;
  progress.sourcePath = setup.copyJob.sourcePath;
  progress.destinationPath = setup.copyJob.destinationPath;
  return progress;
}
