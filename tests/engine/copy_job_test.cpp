// The copy job and installation steps 10..12 on a scratch tree: loose, gzip, volume and
// resource sources, checksum retries, the error keys with their paths, cancel, folder items.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "AppFrame.h"
#include "bank_writer.h"
#include "checksum.h"
#include "copy_core.h"
#include "copy_job.h"
#include "engine_test_support.h"
#include "file_list.h"
#include "folder_expand.h"
#include "install_steps.h"

namespace {

std::string Gzip(const std::string& plain)
{
  z_stream z = {};
  // Adding 16 to the 15 window bits makes zlib write a gzip header and trailer instead of its own
  // wrapper.
  deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives room for the worst case, so a single deflate call with Z_FINISH can
  // complete the stream; resize then drops the unused tail.
  std::string out(deflateBound(&z, static_cast<uLong>(plain.size())) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  z.avail_in = static_cast<uInt>(plain.size());
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Gives the same bytes for the same size and seed, so expected contents need no stored files. The
// top byte of the state is used because the low bits of such a generator repeat after short
// periods.
std::string Pattern(size_t size, unsigned seed)
{
  std::string bytes(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (char& c : bytes)
  {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return bytes;
}

uint32_t Crc(const std::string& bytes) { return ComputeSetupChecksum(bytes.data(), bytes.size()); }

// A configuration over a scratch source folder and install folder, with messages recorded.
struct Installation
{
  EngineScratch scratch;
  CSetupObject setup;
  std::vector<std::wstring> messages;
  std::map<std::wstring, std::string> resources;

  Installation()
  {
    setup.sourceFolder = scratch / L"src\\";
    setup.volumeFolder = setup.sourceFolder;
    setup.installFolder = scratch / L"inst";
    setup.dataModulePath = scratch / L"module.bin";  // no trailer: volumes are files
    WriteBytes(setup.dataModulePath, "not a bank");
    // The localized text is the key itself plus a placeholder, so a recorded message shows both
    // which key was chosen and which path was put in, without any language table.
    setup.services.localize = [](const std::wstring& key) { return key + L" %1"; };
    // The callbacks capture this, so an Installation must stay where it was built: a copy's
    // callbacks would still write to the original.
    setup.services.showMessage = [this](const std::wstring& text, unsigned) {
      messages.push_back(text);
      return 1;
    };
    setup.services.findDataResource = [this](CSetupObject&, const std::wstring& name, std::vector<uint8_t>& out) {
      std::wstring key = name;  // resources are looked up upper-cased
      // Only ASCII letters are folded, by subtracting 32, so tests must store their keys in upper
      // case: a request for "res\one.txt" finds "RES\ONE.TXT".
      for (wchar_t& c : key)
        if (c >= L'a' && c <= L'z')
          c = static_cast<wchar_t>(c - 32);
      auto found = resources.find(key);
      if (found == resources.end())
        return false;
      out.assign(found->second.begin(), found->second.end());
      return true;
    };
    // Add() gives items this group's name, so what the job installs is logged in its entries.
    setup.logGroups.emplace_back(new CSetupLogFileItem);
    setup.logGroups.back()->name = L"Uninstall.log";
    setup.logGroups.back()->groupList = {L"Uninstall.log"};
  }

  // Volume -1 means a loose file, 0 a resource, and 1 or more a numbered volume. The item is
  // allocated on its own, so the returned reference stays valid when further items are added.
  CSetupFileItem& Add(const std::wstring& source, const std::wstring& destination, int8_t volume = -1)
  {
    setup.fileList.emplace_back(new CSetupFileItem);
    CSetupFileItem& item = *setup.fileList.back();
    item.sourceName = source;
    item.destination = destination;
    item.volumeIndex = volume;
    item.logGroups = {L"Uninstall.log"};
    return item;
  }

  // The list is not set on the setup directly; it is serialized and served through
  // findDataResource, so the job parses it as it would a real one.
  void SetFileList(const std::vector<CFileListRecord>& records)
  {
    const std::vector<uint8_t> bytes = SerializeFileList(records);
    resources[L"SETUP_FILE_LIST"] = std::string(bytes.begin(), bytes.end());
  }

  void WriteVolume(int n, const std::vector<std::pair<std::string, std::string>>& entries, bool compress = false)
  {
    std::vector<BankInput> inputs;
    for (const auto& entry : entries)
    {
      BankInput input;
      input.entryName = entry.first;
      input.bytes.assign(entry.second.begin(), entry.second.end());
      input.fromMemory = true;
      inputs.push_back(input);
    }
    std::string error;
    // Some tests have no loose source file, so the folder may not exist yet when the volume is
    // written.
    std::filesystem::create_directories(EnginePath(setup.sourceFolder));
    BankWriteOptions options;
    options.compress = compress;
    ASSERT_TRUE(WriteBank(inputs, options, EngineNarrowPath(VolumePath(n)), error)) << error;
  }

  std::wstring VolumePath(int n)
  {
    wchar_t name[16];
    // Two digits with a leading zero: 1 gives "setup01.bin", 11 characters and a terminator, which
    // fits the buffer of 16.
    swprintf(name, 16, L"setup%02d.bin", n);
    return setup.sourceFolder + name;
  }

  // Runs steps from 10 until the copying is over; answers the step reached (20 or 100).
  int32_t Run()
  {
    int32_t step = InstallStep::kResetProgress;
    // While files are being copied the step answers itself again, so the loop polls and sleeps a
    // millisecond to leave time for the copy thread. The guard turns a job that hangs into a wrong
    // step, not an endless test.
    for (int guard = 0; guard < 100000 && step != InstallStep::kDirectX && step != kStepFinal; ++guard)
    {
      step = RunEngineInstallStep(setup, step);
      if (step == InstallStep::kCopyFiles)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Stopped in every case, also when the guard ran out, before the caller looks at files,
    // messages and counters.
    StopCopyJob(setup);
    return step;
  }

  uint64_t BytesCopied() { return CopyProgressSnapshot(setup).bytesCopied; }
  std::wstring Installed(const std::wstring& name) { return setup.installFolder + L"\\" + name; }
};

TEST(CopyJob, InstallsLooseGzipVolumeAndResourceSources)
{
  Installation run;
  const std::string plain = Pattern(600000, 1), packed = Pattern(300000, 2), stored = Pattern(70000, 3),
                    resource = "resource bytes", gzEntry = Pattern(5000, 4), notGz = Gzip("stays packed");
  WriteBytes(run.setup.sourceFolder + L"game\\plain.dat", plain);
  WriteBytes(run.setup.sourceFolder + L"game\\packed.bin", Gzip(packed));  // any name: gzip is decoded
  // The last entry holds gzip data under a name without ".gz", to show that for volumes the name
  // decides, whereas the loose packed.bin above is recognised by its content.
  run.WriteVolume(1, {{"data\\stored.pak", stored}, {"data\\text.txt.gz", Gzip(gzEntry)}, {"data\\raw.bin", notGz}});
  run.resources[L"RES\\ONE.TXT"] = resource;
  // A record holds the entry name, a value and the volume number, here volume 1 for each.
  run.SetFileList({{"data\\stored.pak", 0, 1}, {"data\\text.txt.gz", 0, 1}, {"data\\raw.bin", 0, 1}});
  run.Add(L"game\\plain.dat", L"plain.dat").checkCrc = true;
  run.setup.fileList.back()->crc = Crc(plain);
  run.Add(L"game\\packed.bin", L"sub\\packed.bin");
  // The case differs from the stored entry name on purpose; the entry must be found all the same.
  run.Add(L"Data\\Stored.PAK", L"stored.pak", 1);
  run.Add(L"data\\text.txt.gz", L"text.txt", 1).checkCrc = true;
  // The expected checksum is that of the decoded text, not of the gzip bytes in the volume.
  run.setup.fileList.back()->crc = Crc(gzEntry);
  run.Add(L"data\\raw.bin", L"raw.bin", 1);
  run.Add(L"res\\one.txt", L"one.txt", 0);

  EXPECT_EQ(run.Run(), InstallStep::kDirectX);
  EXPECT_TRUE(run.messages.empty());
  EXPECT_EQ(ReadBytes(run.Installed(L"plain.dat")), plain);
  EXPECT_EQ(ReadBytes(run.Installed(L"sub\\packed.bin")), packed);
  EXPECT_EQ(ReadBytes(run.Installed(L"stored.pak")), stored);
  EXPECT_EQ(ReadBytes(run.Installed(L"text.txt")), gzEntry);
  EXPECT_EQ(ReadBytes(run.Installed(L"raw.bin")), notGz);  // volume entries decode only ".gz" names
  EXPECT_EQ(ReadBytes(run.Installed(L"one.txt")), resource);
  // Progress counts the bytes written to the destination: decoded sizes for the unpacked sources,
  // but the gzip size for raw.bin, which stays packed.
  EXPECT_EQ(run.BytesCopied(),
            plain.size() + packed.size() + stored.size() + gzEntry.size() + notGz.size() + resource.size());
  const StringList& entries = run.setup.logGroups[0]->entries;
  // "D:" entries record created folders and "F:" entries installed files, both with the full path.
  EXPECT_NE(std::find(entries.begin(), entries.end(), L"D:" + run.Installed(L"sub")), entries.end());
  EXPECT_NE(std::find(entries.begin(), entries.end(), L"F:" + run.Installed(L"sub\\packed.bin")), entries.end());
}

// Keeps the diagnostic lines written while it lives (the copy job writes from its thread).
class RecordedDiagnostics : public AppFrameFunctions
{
public:
  // Puts itself in place of the current functions and gives them back on destruction, so nested
  // recorders must be destroyed in reverse order, as local variables are.
  RecordedDiagnostics() : m_previous(CurrentAppFrameFunctions) { CurrentAppFrameFunctions = this; }
  ~RecordedDiagnostics() override { CurrentAppFrameFunctions = m_previous; }
  size_t CountContaining(const std::string& text)
  {
    std::lock_guard<std::mutex> hold(m_lock);
    // Counts lines, not occurrences: a line holding the text twice counts once.
    return std::count_if(m_lines.begin(), m_lines.end(),
                         [&](const std::string& line) { return line.find(text) != std::string::npos; });
  }

protected:
  void WriteLine(const char* line) override
  {
    std::lock_guard<std::mutex> hold(m_lock);
    // Storing a std::string copies the text, so the caller's buffer need not outlive the call.
    m_lines.push_back(line);
  }

private:
  AppFrameFunctions* m_previous;
  std::mutex m_lock;
  std::vector<std::string> m_lines;
};

TEST(CopyJob, LooseChecksumMismatchRetriesThenReportsWithNothingCounted)
{
  RecordedDiagnostics diagnostics;
  Installation run;
  WriteBytes(run.setup.sourceFolder + L"a.bin", Pattern(300000, 5));
  run.Add(L"a.bin", L"a.bin").checkCrc = true;
  run.setup.fileList.back()->crc = 0x12345678;
  // A second item that could be installed without trouble; its absence afterwards shows that the
  // job stops at the first failure.
  run.Add(L"a.bin", L"never.bin");
  EXPECT_EQ(run.Run(), kStepFinal);
  EXPECT_EQ(run.setup.resultCode, kResultError);
  ASSERT_EQ(run.messages.size(), 1u);
  EXPECT_EQ(run.messages[0], L"SETUP_STR_ERR_FILE_CRC " + run.Installed(L"a.bin"));
  // Each failed attempt takes its bytes off the counter again, so ten reads of 300000 bytes leave
  // zero.
  EXPECT_EQ(run.BytesCopied(), 0u);
  EXPECT_FALSE(Exists(run.Installed(L"never.bin")));
  // Every attempt read the whole file again: ten mismatches, the last one marked so.
  EXPECT_EQ(diagnostics.CountContaining("Checksum mismatch on "), 10u);
  EXPECT_EQ(diagnostics.CountContaining("attempt 10 of 10: expected 12345678"), 1u);
}

TEST(CopyJob, ErrorKeysNameTheirPaths)
{
  struct Case
  {
    const char* what;
    int8_t volume;
    bool writeVolume;
    std::wstring key;
    bool sourcePath;  // else the destination path, or none for the volume search
    int32_t result;
  };
  const Case cases[] = {
      {"volume entry missing", 1, true, L"SETUP_STR_ERR_FILE_READ", true, kResultError},
      {"no setup01.bin anywhere", 1, false, L"SETUP_STR_BIN_FILE_NOT_FOUND", false, kResultError},
      {"resource missing", 0, false, L"SETUP_STR_ERR_FILE_READ", true, kResultError},
      {"loose source missing", -1, false, L"SETUP_STR_ERR_FILE_NOT_FOUND", true, kResultError},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    Installation run;
    // The volume file exists but lacks the wanted entry, which must give a read error and not the
    // message about a missing volume.
    if (c.writeVolume)
      run.WriteVolume(1, {{"other", "x"}});
    // The record claims that volume 1 holds the file, so the failure arises on opening the volume
    // or the entry, not from a missing list record.
    if (c.volume > 0)
      run.SetFileList({{"missing.pak", 0, 1}});
    run.Add(L"missing.pak", L"missing.pak", c.volume);
    EXPECT_EQ(run.Run(), kStepFinal);
    EXPECT_EQ(run.setup.resultCode, c.result);
    ASSERT_EQ(run.messages.size(), 1u);
    // When no volume is found there is no path to insert, so the placeholder stays in the text.
    // The other cases name the source folder plus the item's name, even for a volume entry or a
    // resource.
    const std::wstring path = c.key == L"SETUP_STR_BIN_FILE_NOT_FOUND" ? L"%1"
                                                                      : run.setup.sourceFolder + L"missing.pak";
    EXPECT_EQ(run.messages[0], c.key + L" " + path);
  }
}

TEST(CopyJob, CannotCreateFolderOrThread)
{
  {
    Installation run;
    // A plain file occupies the install folder's path, so the folder cannot be created. The
    // message names the file to be installed, not the folder.
    WriteBytes(run.setup.installFolder, "a file where a folder should be");
    WriteBytes(run.setup.sourceFolder + L"a.bin", "a");
    run.Add(L"a.bin", L"a.bin");
    EXPECT_EQ(run.Run(), kStepFinal);
    ASSERT_EQ(run.messages.size(), 1u);
    EXPECT_EQ(run.messages[0], L"SETUP_STR_UNABLE_CREATE_PATH " + run.Installed(L"a.bin"));
  }
  {
    Installation run;
    WriteBytes(run.setup.sourceFolder + L"a.bin", "a");
    run.Add(L"a.bin", L"a.bin");
    // The replacement answers false without running anything, as if the system had refused a
    // thread.
    CopyThreadStarter previous = SetCopyThreadStarter([](CSetupObject&, void (*)(CSetupObject&)) { return false; });
    EXPECT_EQ(run.Run(), kStepFinal);
    // The starter is not part of this Installation, so without putting it back later copy jobs
    // would fail to start as well.
    SetCopyThreadStarter(previous);
    EXPECT_EQ(run.setup.resultCode, kResultError);
    // This text carries no "%1", so it did not pass through the localize callback.
    EXPECT_EQ(run.messages, (std::vector<std::wstring>{L"Cannot create Thread."}));
    EXPECT_FALSE(IsCopyJobRunning(run.setup));
  }
}

// A kit's "F:" destination that leaves the install folder is refused before anything is written
// (earlier versions wrote "..\\..\\windows\\system32\\x.txt" and logged it with its "..").
TEST(CopyJob, DestinationsOutsideTheInstallFolderAreRefused)
{
  // The forms differ in how they leave the folder: climbing at once, climbing after a subfolder, a
  // ".." followed by a space between forward slashes, a drive path and a rooted path. The last one
  // names a stream of a file by its colon.
  for (const wchar_t* destination : {L"..\\outside.txt", L"bin\\..\\..\\outside.txt", L"bin/.. /../outside.txt",
                                     L"C:\\outside.txt", L"\\..\\outside.txt", L"a.txt:stream"})
  {
    SCOPED_TRACE(testing::PrintToString(std::wstring(destination)));
    Installation run;
    WriteBytes(run.setup.sourceFolder + L"a.bin", "planted");
    // The valid item comes first, so its file shows that the job was working and stopped at the
    // refused destination.
    run.Add(L"a.bin", L"inside.txt");
    run.Add(L"a.bin", destination);
    EXPECT_EQ(run.Run(), kStepFinal);
    EXPECT_EQ(run.setup.resultCode, kResultError);
    ASSERT_EQ(run.messages.size(), 1u);
    EXPECT_EQ(run.messages[0], L"SETUP_STR_UNABLE_CREATE_PATH " + run.Installed(destination));
    EXPECT_TRUE(Exists(run.Installed(L"inside.txt")));
    // The install folder is scratch\inst, so "..\outside.txt" would end up directly in the scratch
    // folder.
    EXPECT_FALSE(Exists(run.scratch / L"outside.txt"));
    for (const auto& group : run.setup.logGroups)
      for (const std::wstring& entry : group->entries)
        EXPECT_EQ(entry.find(L".."), std::wstring::npos) << testing::PrintToString(entry);
  }
}

TEST(CopyJob, ReadOnlyDestinationIsReplacedFromLooseButNotFromVolume)
{
  Installation run;
  WriteBytes(run.Installed(L"loose.txt"), "old");
  WriteBytes(run.Installed(L"vol.txt"), "old");
  for (const wchar_t* name : {L"loose.txt", L"vol.txt"})
    std::filesystem::permissions(EnginePath(run.Installed(name)), std::filesystem::perms::owner_read |
                                                                      std::filesystem::perms::group_read);
  {
    // Append mode tests for write access without truncating the old contents. A user who may write
    // in spite of the permissions, such as root, cannot provoke the failure, so the test is
    // skipped.
    std::FILE* probe = EngineOpenFile(run.Installed(L"vol.txt"), "ab");
    if (probe)
    {
      std::fclose(probe);
      GTEST_SKIP() << "read-only files stay writable here (running as root)";
    }
  }
  WriteBytes(run.setup.sourceFolder + L"loose.txt", "new");
  run.WriteVolume(1, {{"vol.txt", "new"}});
  run.SetFileList({{"vol.txt", 0, 1}});
  run.Add(L"loose.txt", L"loose.txt");
  // The volume item follows the loose one because its failure ends the job; in the other order
  // loose.txt would not be reached.
  run.Add(L"vol.txt", L"vol.txt", 1);
  EXPECT_EQ(run.Run(), kStepFinal);
  EXPECT_EQ(ReadBytes(run.Installed(L"loose.txt")), "new");
  ASSERT_EQ(run.messages.size(), 1u);
  EXPECT_EQ(run.messages[0], L"SETUP_STR_ERR_CREATE_FILE " + run.Installed(L"vol.txt"));
}

TEST(CopyJob, CancelStopsWithinAChunkAndLeavesThePartialFileForTheRollback)
{
  Installation run;
  // 48 MiB, large enough that the copy should still be running when the first counted bytes are
  // noticed.
  const size_t size = 48u << 20;
  WriteBytes(run.setup.sourceFolder + L"big.bin", std::string(size, 'x'));
  run.Add(L"big.bin", L"big.bin");
  ASSERT_EQ(RunEngineInstallStep(run.setup, InstallStep::kResetProgress), InstallStep::kCopyFiles);
  ASSERT_EQ(RunEngineInstallStep(run.setup, InstallStep::kCopyFiles), InstallStep::kCopyFiles);
  // Waits until some bytes are counted, so the cancel falls in the middle of the file. The running
  // check ends the wait if the job stops early.
  while (IsCopyJobRunning(run.setup) && run.BytesCopied() == 0)
    std::this_thread::yield();
  StopCopyJob(run.setup);
  const uint64_t copied = run.BytesCopied();
  EXPECT_GT(copied, 0u);
  EXPECT_LT(copied, size);
  // Cancelling takes effect between chunks, so the count is a whole number of them.
  EXPECT_EQ(copied % kCopyChunkSize, 0u);
  EXPECT_TRUE(Exists(run.Installed(L"big.bin")));
  std::wstring error;
  // A cancel is not a failure, so no error text may be waiting to be shown.
  EXPECT_FALSE(TakeCopyError(run.setup, error));
}

// Answers reads of one file short from a given position on, as a failing drive does.
class FailingReads : public QIFileServerFunctions
{
public:
  explicit FailingReads(QFileSize failFrom) : m_failFrom(failFrom) {}
  size_t ReadAt(QFileHandle handle, QFileSize pos, void* dst, size_t len) override
  {
    if (pos + QFileSize(len) <= m_failFrom)
      return QIFileServerFunctions::ReadAt(handle, pos, dst, len);
    // A read across the limit is shortened and one from the limit on gives nothing. With the limit
    // at 100, reading 20 bytes from 90 returns 10, and the next read from 100 returns 0.
    const size_t good = pos >= m_failFrom ? 0 : size_t(m_failFrom - pos);
    return good == 0 ? 0 : QIFileServerFunctions::ReadAt(handle, pos, dst, good);
  }

private:
  QFileSize m_failFrom;
};

// A damaged or short source never installs a truncated file: the job ends with the read
// error naming the source, with or without an expected checksum.
TEST(CopyJob, DamagedOrShortSourcesEndWithTheReadError)
{
  const std::string data = Pattern(700000, 9);
  const std::string packed = Gzip(data);
  std::string badCrc = packed;
  // A gzip stream ends with four CRC bytes and four length bytes, so size - 6 is the third CRC
  // byte. The compressed data stays intact, and just the comparison of the checksum can reveal the
  // damage.
  badCrc[badCrc.size() - 6] ^= 0x55;  // inside the CRC-32 of the trailer
  struct Case
  {
    const char* what;
    int8_t volume;         // -1 loose, 1 volume entry, 0 resource
    std::string name;      // source or entry name
    std::string bytes;     // what the source or entry holds
    bool compress;         // LZ entries
    size_t cutFromEnd;     // bytes cut off the end of the loose file, volume or resource
    bool failReads;        // the bank's reads fail from the middle of the entry on
    int attempts;          // read attempts logged (loose files retry)
  };
  // Loose files log ten read attempts, while volume entries and resources log none and fail
  // directly. The cut of 3 bytes removes part of the length field alone, so even a fully decoded
  // file counts as damaged when its trailer is incomplete.
  const Case cases[] = {
      {"loose gzip cut short", -1, "game.pak", packed, false, packed.size() / 2, false, 10},
      {"loose gzip cut inside its trailer", -1, "game.pak", packed, false, 3, false, 10},
      {"loose gzip with a bad CRC", -1, "game.pak", badCrc, false, 0, false, 10},
      {"stored entry cut short", 1, "game.pak", data, false, 1000, false, 0},
      {"stored entry cut by one byte", 1, "game.pak", data, false, 1, false, 0},
      {"stored entry whose read fails", 1, "game.pak", data, false, 0, true, 0},
      {"gzip entry cut short", 1, "game.pak.gz", packed, false, 1000, false, 0},
      {"LZ entry cut short", 1, "game.txt", std::string(500000, 'z') + data.substr(0, 1000), true, 100, false, 0},
      {"gzip resource cut short", 0, "game.pak.gz", packed.substr(0, packed.size() / 2), false, 0, false, 0},
  };
  // Without an expected checksum the damage has to be noticed by the reading itself, so each case
  // runs both ways with the same outcome.
  for (bool checked : {false, true})
  {
    for (const Case& c : cases)
    {
      SCOPED_TRACE(std::string(c.what) + (checked ? ", with checksum" : ", without checksum"));
      RecordedDiagnostics diagnostics;
      Installation run;
      const std::wstring name(c.name.begin(), c.name.end());
      std::wstring cut;
      if (c.volume == kVolumeLooseFile)
      {
        WriteBytes(run.setup.sourceFolder + name, c.bytes);
        cut = run.setup.sourceFolder + name;
      }
      else if (c.volume == kVolumeResource)
        run.resources[L"GAME.PAK.GZ"] = c.bytes;
      else
      {
        run.WriteVolume(1, {{c.name, c.bytes}}, c.compress);
        run.SetFileList({{c.name, 0, 1}});
        cut = run.VolumePath(1);
      }
      // A resource has no file, so cut stays empty for it; its case must keep cutFromEnd at 0 and
      // shorten its bytes in the table instead.
      if (c.cutFromEnd)
      {
        const std::string whole = ReadBytes(cut);
        WriteBytes(cut, whole.substr(0, whole.size() - c.cutFromEnd));
      }
      CSetupFileItem& item = run.Add(name, L"out.pak", c.volume);
      item.checkCrc = checked;
      // The checksum belongs to the decoded content: the entry's own bytes for the LZ case, and
      // data for the others, whether stored or packed with gzip.
      item.crc = Crc(c.compress ? c.bytes : data);
      std::unique_ptr<FailingReads> failing;
      // Reads fail from 350000 bytes before the end of the bank, which lies inside the 700000-byte
      // entry, so its beginning still arrives.
      if (c.failReads)
        failing.reset(new FailingReads(QFileSize(ReadBytes(cut).size() - data.size() / 2)));
      // Declared after failing, so it is destroyed first and the replacement server is still alive
      // at that moment. Without a failing reader the current server is used again.
      ScopedFileServer server(failing ? failing.get() : GFileServerFunctions);
      EXPECT_EQ(run.Run(), kStepFinal);
      EXPECT_EQ(run.setup.resultCode, kResultError);
      ASSERT_EQ(run.messages.size(), 1u);
      EXPECT_EQ(run.messages[0], L"SETUP_STR_ERR_FILE_READ " + run.setup.sourceFolder + name);
      EXPECT_EQ(diagnostics.CountContaining("Read error on "), size_t(c.attempts));
      if (c.volume == kVolumeLooseFile)
      {
        EXPECT_EQ(run.BytesCopied(), 0u);  // failed attempts are taken back
      }
    }
  }
}

// Stored entries are read from the bank file in large pieces: entries at odd offsets of
// volume files and of data-module slices, larger than one read, arrive whole, with and
// without a checksum.
TEST(CopyJob, StoredEntriesArriveWholeFromVolumeFilesAndSlices)
{
  // The big entry takes three full reads and a partial one of 12345 bytes; the small one fits into
  // a few kilobytes.
  const std::string big = Pattern(3 * kStoredReadSize + 12345, 11), small = Pattern(4097, 12);
  for (bool slice : {false, true})
  {
    for (bool checked : {false, true})
    {
      SCOPED_TRACE(std::string(slice ? "slice" : "volume file") + (checked ? ", with checksum" : ""));
      Installation run;
      run.WriteVolume(1, {{"odd", "x"}, {"big.pak", big}, {"small.pak", small}});
      if (slice)
      {
        // The bank appended to the data module behind some bytes, with the volume trailer.
        std::string module = "MZ data module " + std::string(5000, 'm');
        const std::string bank = ReadBytes(run.VolumePath(1));
        // With the volume file gone, the slice in the data module is the one place left to find
        // the entries.
        std::filesystem::remove(EnginePath(run.VolumePath(1)));
        module += bank;
        // The trailer is built by hand: five bytes of magic, the slice count 1, the slice size and
        // the length 13, each number little-endian. The length covers what precedes it, 5 + 4 + 4
        // = 13, and not its own four bytes.
        std::string trailer("BANK\0", 5);
        for (uint32_t v : {1u, static_cast<uint32_t>(bank.size()), 13u})
          for (int shift = 0; shift < 32; shift += 8)
            trailer.push_back(static_cast<char>(v >> shift));
        WriteBytes(run.setup.dataModulePath, module + trailer);
      }
      run.SetFileList({{"big.pak", 0, 1}, {"small.pak", 0, 1}});
      for (const wchar_t* name : {L"big.pak", L"small.pak"})
      {
        CSetupFileItem& item = run.Add(name, name, 1);
        item.checkCrc = checked;
        // The first letter of the name picks the contents whose checksum is expected.
        item.crc = Crc(name[0] == L'b' ? big : small);
      }
      EXPECT_EQ(run.Run(), InstallStep::kDirectX);
      EXPECT_TRUE(run.messages.empty());
      EXPECT_TRUE(ReadBytes(run.Installed(L"big.pak")) == big);
      EXPECT_TRUE(ReadBytes(run.Installed(L"small.pak")) == small);
      EXPECT_EQ(run.BytesCopied(), big.size() + small.size());
    }
  }
}

TEST(FolderItems, ExpandFromFileListMatchesByPrefixAndDropsGz)
{
  Installation run;
  run.SetFileList({{"data\\a.pak", 7, 2}, {"DATA\\sub\\b.txt.gz", 0, 1}, {"database\\x", 0, 1}, {"other", 0, 1}});
  CSetupFileItem folder;
  folder.sourceName = L"data";
  folder.destination = L"gamedata";
  folder.logGroups = {L"G"};
  folder.folderItem = true;
  ItemList<CSetupFileItem> out;
  ExpandFolderItem(run.setup, folder, run.setup.sourceFolder, out);
  // The prefix "data" is compared without case and cut off, and the rest is appended to
  // "gamedata". So "data\a.pak" leaves "\a.pak", and "database\x" leaves "base\x", which gives
  // "gamedatabase\x". "other" does not match and is dropped.
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0]->sourceName, L"data\\a.pak");
  EXPECT_EQ(out[0]->destination, L"gamedata\\a.pak");
  // Volume and value come from the list record, while the log groups come from the folder item.
  EXPECT_EQ(out[0]->volumeIndex, 2);
  EXPECT_EQ(out[0]->value, 7);
  EXPECT_EQ(out[0]->logGroups, StringList{L"G"});
  EXPECT_EQ(out[1]->destination, L"gamedata\\sub\\b.txt");
  EXPECT_EQ(out[2]->destination, L"gamedatabase\\x");  // only the letters have to match
}

TEST(FolderItems, ListRecordsOutsideAsciiAreReadInTheCopyJobsCodePage)
{
  // "Spielstände\Œuvre €.txt": "Œ" and "€" lie in 0x80-0x9F of code page 1252, where one
  // byte per character would give control characters, and in two or three bytes of UTF-8.
  const std::wstring saves = L"Spielst\u00e4nde", file = L"\u0152uvre \u20ac.txt";
  Installation run;
  // The record is stored as single-byte names, so the expansion has to convert it back with the
  // matching code page to yield the wide names checked below.
  run.SetFileList({{EngineNarrowName(saves + L"\\" + file), 0, 1}});
  CSetupFileItem folder;
  folder.sourceName = saves;
  folder.destination = L"saves";
  folder.folderItem = true;
  ItemList<CSetupFileItem> out;
  ExpandFolderItem(run.setup, folder, run.setup.sourceFolder, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]->sourceName, saves + L"\\" + file);
  EXPECT_EQ(out[0]->destination, L"saves\\" + file);
  EXPECT_EQ(EngineWideName(EngineNarrowName(file)), file);
}

// A kit's data bank records the code page of its names: the installer reads the file list and
// the volume's entries in it, whatever the machine's ANSI code page (UTF-8 on this build).
TEST(FolderItems, NamesAreReadInTheCodePageTheKitRecords)
{
  const std::string saves1251 = "\xD1\xEE\xF5\xF0\xE0\xED\xE5\xED\xE8\xFF";  // "Сохранения"
  // The literal is split because a hex escape takes in every hex digit after it: "\xF21" would be
  // read as one number instead of a byte and the digit 1.
  const std::string slot1251 = "\xF1\xEB\xEE\xF2" "1.sav";                      // "слот1.sav"
  const std::wstring saves = L"\u0421\u043E\u0445\u0440\u0430\u043D\u0435\u043D\u0438\u044F";
  const std::wstring slot = L"\u0441\u043B\u043E\u0442" L"1.sav";
  // The code page is global state. A destructor resets it even when a failed ASSERT leaves the
  // test early.
  struct MachineCodePageAfterwards
  {
    ~MachineCodePageAfterwards() { EngineSetNameCodePage(0); }
  } restore;
  for (const char* recorded : {"1251", "65001"})
  {
    SCOPED_TRACE(recorded);
    const bool utf8 = std::string(recorded) == "65001";
    // The same name is stored in the bytes of the recorded code page, for both the file list and
    // the volume entry, so that they match each other.
    const std::string stored = utf8 ? EngineUtf8(saves) + "\\" + EngineUtf8(slot) : saves1251 + "\\" + slot1251;
    Installation run;
    run.SetFileList({{stored, 0, 1}});
    run.WriteVolume(1, {{stored, "slot"}});
    BankWriteOptions options;
    // The bank is built just to carry this property; its one entry is empty and is not installed.
    options.properties.emplace_back("codepage", recorded);
    BankInput readme;
    readme.entryName = "readme.txt";
    readme.fromMemory = true;
    std::ostringstream bank;
    uint64_t size = 0;
    std::string error;
    ASSERT_TRUE(WriteBankTo(bank, "data", {readme}, options, size, error)) << error;
    run.resources[L"SETUP_3RD_PARTY_AND_DATA"] = bank.str();
    // A folder item over a volume: the list supplies its files, so the names are decoded during
    // expansion and again when the entry is looked up.
    run.Add(saves, L"saves", 1).folderItem = true;
    EXPECT_EQ(run.Run(), InstallStep::kDirectX);
    EXPECT_EQ(ReadBytes(run.Installed(L"saves\\" + slot)), "slot");
    EXPECT_TRUE(run.messages.empty());
    // Without this reset the second round would start with the code page chosen in the first and
    // could pass by accident.
    EngineSetNameCodePage(0);
  }
}

TEST(FolderItems, StepElevenExpandsFromDiskBeforeTheItemsThatFollow)
{
  Installation run;
  WriteBytes(run.setup.sourceFolder + L"maps\\one.map", "1");
  WriteBytes(run.setup.sourceFolder + L"maps\\deep\\two.map.gz", Gzip("2"));
  // Version control folders such as ".svn" must be left out of the expansion.
  WriteBytes(run.setup.sourceFolder + L"maps\\.svn\\skip", "s");
  WriteBytes(run.setup.sourceFolder + L"after.txt", "after");
  run.Add(L"maps", L"levels").folderItem = true;
  // An ordinary item behind the folder item: the expansion adds entries to the list, and this one
  // must still be installed afterwards.
  run.Add(L"after.txt", L"after.txt");
  EXPECT_EQ(run.Run(), InstallStep::kDirectX);
  EXPECT_EQ(ReadBytes(run.Installed(L"levels\\one.map")), "1");
  EXPECT_EQ(ReadBytes(run.Installed(L"levels\\deep\\two.map")), "2");
  EXPECT_FALSE(Exists(run.Installed(L"levels\\.svn")));
  EXPECT_EQ(ReadBytes(run.Installed(L"after.txt")), "after");
}

TEST(InstallSteps, EmptyListGoesToTwelveAndIntegrationStepsMoveOn)
{
  CSetupObject setup;
  // With no files to copy, the step goes straight on to stopping the job, without waiting for a
  // thread.
  EXPECT_EQ(RunEngineInstallStep(setup, InstallStep::kCopyFiles), InstallStep::kStopCopying);
  // Each pair is a step and the step expected after it. The numbers 13 and 99 are not in the chain
  // and lead to the final step 100.
  const int32_t expected[][2] = {{12, 20}, {20, 25}, {25, 28}, {28, 30}, {30, 40}, {40, 45}, {45, 48}, {48, 50},
                                 {50, 100}, {13, 100}, {99, 100}};
  for (const auto& step : expected)
    EXPECT_EQ(RunEngineInstallStep(setup, step[0]), step[1]) << step[0];
  int calls = 0;
  // The action holds its step by answering the step itself for the first two calls, then passes on
  // the successor it was given, so the loop below calls it three times.
  InstallStepAction previous = SetInstallStepAction(InstallStep::kRunAfter, [&](CSetupObject&, int32_t next) {
    return ++calls < 3 ? InstallStep::kRunAfter : next;
  });
  int32_t step = InstallStep::kRunAfter;
  while (step == InstallStep::kRunAfter)
    step = RunEngineInstallStep(setup, step);
  // Actions are registered outside the setup object, so the previous one is put back for the tests
  // that follow.
  SetInstallStepAction(InstallStep::kRunAfter, previous);
  EXPECT_EQ(step, InstallStep::kWriteLogs);
  EXPECT_EQ(calls, 3);
}

}  // namespace
