// Installing over an existing installation: whatever ends the run early (a later file that
// fails, a cancelled repair, a killed Setup finished by the next run) leaves every file and
// folder as it was before, byte for byte with its times and attributes; a finished run leaves
// no backup behind, and its log lists only what the product owns.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

#include "AppFrame.h"
#include "copy_job.h"
#include "engine_test_support.h"
#include "install_journal.h"
#include "install_log.h"
#include "install_steps.h"

namespace {

namespace fs = std::filesystem;

// What a file or folder looks like from outside: its bytes, write time and attributes.
struct Look
{
  bool folder = false;
  std::string bytes;
  fs::file_time_type written;
  unsigned attributes = 0;
  bool operator==(const Look& o) const
  {
    return folder == o.folder && bytes == o.bytes && written == o.written && attributes == o.attributes;
  }
};

unsigned AttributesOf(const fs::path& path)
{
#ifdef _WIN32
  return GetFileAttributesW(path.wstring().c_str());
#else
  std::error_code ec;
  return static_cast<unsigned>(fs::status(path, ec).permissions());
#endif
}

std::map<std::string, Look> LookOf(const std::wstring& folder)
{
  std::map<std::string, Look> tree;
  const fs::path root = EnginePath(folder);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
  {
    Look look;
    look.folder = entry.is_directory();
    if (!look.folder)
    {
      std::ifstream in(entry.path(), std::ios::binary);
      look.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      look.written = fs::last_write_time(entry.path());
    }
    look.attributes = AttributesOf(entry.path());
    tree[fs::relative(entry.path(), root).generic_string()] = look;
  }
  return tree;
}

std::vector<std::string> Names(const std::map<std::string, Look>& tree)
{
  std::vector<std::string> names;
  for (const auto& item : tree)
    names.push_back(item.first);
  return names;
}

void MakeReadOnly(const std::wstring& path)
{
#ifdef _WIN32
  SetFileAttributesW(path.c_str(), GetFileAttributesW(path.c_str()) | FILE_ATTRIBUTE_READONLY);
#else
  fs::permissions(EnginePath(path), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
#endif
}

class RecordedLines : public AppFrameFunctions
{
public:
  RecordedLines() : m_previous(CurrentAppFrameFunctions) { CurrentAppFrameFunctions = this; }
  ~RecordedLines() override { CurrentAppFrameFunctions = m_previous; }
  std::vector<std::string> lines;

protected:
  void WriteLine(const char* line) override { lines.push_back(line); }

private:
  AppFrameFunctions* m_previous;
};

// One run of the installer over the same source and install folder.
struct SetupRun
{
  CSetupObject setup;
  std::vector<std::wstring> messages;

  SetupRun(const EngineScratch& scratch, const std::vector<std::pair<std::wstring, std::wstring>>& files)
  {
    setup.sourceFolder = scratch / L"src\\";
    setup.volumeFolder = setup.sourceFolder;
    setup.installFolder = scratch / L"game";
    setup.dataModulePath = scratch / L"module.bin";
    setup.services.localize = [](const std::wstring& key) { return key + L" %1"; };
    setup.services.showMessage = [this](const std::wstring& text, unsigned) {
      messages.push_back(text);
      return 1;
    };
    setup.logGroups.emplace_back(new CSetupLogFileItem);
    setup.logGroups.back()->name = L"Uninstall.log";
    setup.logGroups.back()->groupList = {L"Uninstall.log"};
    setup.logGroups.back()->uninstallKeyName = L"Veskar";
    for (const auto& file : files)
    {
      setup.fileList.emplace_back(new CSetupFileItem);
      setup.fileList.back()->sourceName = file.first;
      setup.fileList.back()->destination = file.second;
      setup.fileList.back()->logGroups = {L"Uninstall.log"};
    }
  }

  // Steps from 10 until `last` or the final step; answers the step reached.
  int32_t Steps(int32_t last = kStepFinal)
  {
    int32_t step = InstallStep::kResetProgress;
    for (int guard = 0; guard < 100000 && step != last && step != kStepFinal; ++guard)
    {
      step = RunEngineInstallStep(setup, step);
      if (step == InstallStep::kCopyFiles)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    StopCopyJob(setup);
    return step;
  }
  std::wstring Installed(const std::wstring& name) const { return setup.installFolder + L"\\" + name; }
  std::vector<std::wstring> Log() const { return setup.logGroups[0]->entries; }
};

// The first installation, then the operator's changes: an edited read-only config with an old
// time, an empty save folder, and a file of the user's that the kit also installs.
struct InstalledGame
{
  EngineScratch scratch;
  const std::vector<std::pair<std::wstring, std::wstring>> files = {
      {L"game.exe", L"game.exe"}, {L"server.cfg", L"cfg\\server.cfg"}, {L"readme.txt", L"readme.txt"},
      {L"notes.txt", L"notes.txt"}, {L"slot.sav", L"saves\\slot.sav"}, {L"big.pak", L"big.pak"}};

  InstalledGame()
  {
    WriteBytes(scratch / L"src\\game.exe", "game v2");
    WriteBytes(scratch / L"src\\server.cfg", "port=2");
    WriteBytes(scratch / L"src\\readme.txt", "readme v2");
    WriteBytes(scratch / L"src\\notes.txt", "kit notes");
    WriteBytes(scratch / L"src\\slot.sav", "empty slot");
    WriteBytes(scratch / L"src\\big.pak", std::string(8u << 20, 'p'));
    // notes.txt was the user's before the first installation wrote over it.
    WriteBytes(scratch / L"game\\notes.txt", "the user's own notes");
    SetupRun first(scratch, {{L"game.exe", L"game.exe"}, {L"server.cfg", L"cfg\\server.cfg"}, {L"readme.txt", L"readme.txt"},
                        {L"notes.txt", L"notes.txt"}});
    EXPECT_EQ(first.Steps(), kStepFinal);
    WriteBytes(scratch / L"game\\cfg\\server.cfg", "port=27015 # edited by the operator");
    fs::last_write_time(EnginePath(scratch / L"game\\cfg\\server.cfg"),
                        fs::last_write_time(EnginePath(scratch / L"game\\readme.txt")) - std::chrono::hours(24 * 400));
    MakeReadOnly(scratch / L"game\\cfg\\server.cfg");
    fs::create_directories(EnginePath(scratch / L"game\\saves"));
  }
};

TEST(Reinstall, ALaterFailureOrACancelGivesBackEveryFileAsItWas)
{
  enum class End { MissingSource, ChecksumMismatch, Cancel };
  for (End end : {End::MissingSource, End::ChecksumMismatch, End::Cancel})
  {
    SCOPED_TRACE(static_cast<int>(end));
    InstalledGame game;
    const std::wstring folder = game.scratch / L"game";
    const auto before = LookOf(folder);
    SetupRun again(game.scratch, game.files);
    if (end == End::MissingSource)
      fs::remove(EnginePath(game.scratch / L"src\\big.pak"));
    if (end == End::ChecksumMismatch)
    {
      again.setup.fileList.back()->checkCrc = true;
      again.setup.fileList.back()->crc = 1;
    }
    if (end == End::Cancel)
    {
      // The player cancels while the last, large file is being copied (the wizard stops the job);
      // on a busy machine the copy may end before the click, which then comes right after it.
      int32_t step = InstallStep::kResetProgress;
      do
        step = RunEngineInstallStep(again.setup, step);
      while (step == InstallStep::kCopyFiles &&
             (!again.setup.fileList.empty() || !Exists(again.Installed(L"big.pak"))));
      ASSERT_TRUE(step == InstallStep::kCopyFiles || step == InstallStep::kStopCopying) << step;
      StopCopyJob(again.setup);
      again.setup.resultCode = kResultCancelUser;
    }
    else
    {
      EXPECT_EQ(again.Steps(), kStepFinal);
      EXPECT_EQ(again.setup.resultCode, kResultError);
    }
    EXPECT_EQ(ReadBytes(again.Installed(L"game.exe")), "game v2");  // replaced until the rollback
    RollbackInstallation(again.setup);
    const auto after = LookOf(folder);
    EXPECT_EQ(Names(after), Names(before));
    EXPECT_TRUE(after == before);
    EXPECT_EQ(ReadBytes(again.Installed(L"cfg\\server.cfg")), "port=27015 # edited by the operator");
  }
}

TEST(Reinstall, AFinishedRunLeavesNoBackupAndLogsOnlyWhatTheProductOwns)
{
  InstalledGame game;
  SetupRun again(game.scratch, game.files);
  EXPECT_EQ(again.Steps(), kStepFinal);
  EXPECT_EQ(again.setup.resultCode, kResultOk);
  EXPECT_TRUE(again.messages.empty());
  EXPECT_EQ(ReadBytes(again.Installed(L"cfg\\server.cfg")), "port=2");
  EXPECT_EQ(ReadBytes(again.Installed(L"notes.txt")), "kit notes");
  EXPECT_EQ(Names(LookOf(game.scratch / L"game")),
            (std::vector<std::string>{"Uninstall.log", "big.pak", "cfg", "cfg/server.cfg", "game.exe", "notes.txt",
                                      "readme.txt", "saves", "saves/slot.sav"}));
  const std::vector<std::wstring> log = again.Log();
  const auto has = [&log](const std::wstring& entry) { return std::find(log.begin(), log.end(), entry) != log.end(); };
  EXPECT_TRUE(has(L"F:" + again.Installed(L"cfg\\server.cfg")));  // installed by the first run
  EXPECT_TRUE(has(L"F:" + again.Installed(L"big.pak")));          // new
  EXPECT_FALSE(has(L"F:" + again.Installed(L"notes.txt")));       // the user's, before any installation
  // Rolling back after the commit has nothing left to put back: the new files simply go.
  RollbackInstallation(again.setup);
  EXPECT_FALSE(Exists(again.Installed(L"game.exe")));
}

TEST(Reinstall, TheNextRunFinishesTheRollbackOfAKilledOne)
{
  InstalledGame game;
  const std::wstring folder = game.scratch / L"game";
  const auto before = LookOf(folder);
  {
    // Killed in the middle of the copy: neither a rollback nor a commit ever runs.
    SetupRun killed(game.scratch, game.files);
    killed.setup.fileList.pop_back();
    ASSERT_EQ(killed.Steps(InstallStep::kStopCopying), InstallStep::kStopCopying);
    ASSERT_TRUE(Exists(killed.Installed(kJournalFileName)));
    ASSERT_EQ(ReadBytes(killed.Installed(L"cfg\\server.cfg")), "port=2");
  }
  RecordedLines diagnostics;
  SetupRun next(game.scratch, {});
  next.setup.installFolder += L"\\";
  EXPECT_EQ(next.Steps(InstallStep::kCopyFiles), InstallStep::kCopyFiles);
  EXPECT_TRUE(LookOf(folder) == before);
  ASSERT_EQ(next.messages.size(), 1u);
  EXPECT_EQ(next.messages[0], L"The last installation in " + next.setup.installFolder +
                                  L" did not finish. The files it had replaced were put back.");
  ASSERT_EQ(diagnostics.lines.size(), 1u);
  EXPECT_NE(diagnostics.lines[0].find("Rolled back an interrupted installation in " +
                                      EngineNarrowName(next.setup.installFolder)),
            std::string::npos);
  // Finished once: a further run finds nothing.
  SetupRun third(game.scratch, {});
  EXPECT_EQ(third.Steps(InstallStep::kCopyFiles), InstallStep::kCopyFiles);
  EXPECT_TRUE(third.messages.empty());
}

TEST(RollbackJournal, LinesThatLeaveTheInstallFolderAreDropped)
{
  const std::vector<JournalRecord> records = ParseJournal(
      "N:game.exe\r\nB:12:cfg\\server.cfg\r\nB:3:data/a.pak\n"
      "N:..\\..\\Windows\\x.dll\r\nN:C:\\Windows\\x.dll\r\nN:\\x\r\nN:a\\..\\..\\b\r\nB:0:a\r\nB::a\r\n"
      "B:1x:a\r\nB:1234567890:a\r\nX:a\r\nN:\r\nN:file.txt:stream\r\nB:7\r\n");
  ASSERT_EQ(records.size(), 3u);
  EXPECT_FALSE(records[0].replaced);
  EXPECT_EQ(records[0].path, L"game.exe");
  EXPECT_TRUE(records[1].replaced);
  EXPECT_EQ(records[1].backup, 12u);
  EXPECT_EQ(records[1].path, L"cfg\\server.cfg");
  EXPECT_EQ(records[2].path, L"data\\a.pak");
  for (const JournalRecord& record : records)
    EXPECT_EQ(ParseJournal(FormatJournalRecord(record))[0].path, record.path);
}

// A journal planted in a folder users may write to names a file behind a link to another
// folder: finishing the rollback must neither delete it nor move a "backup" over it.
TEST(RollbackJournal, APlantedJournalNeverReachesThroughALink)
{
  EngineScratch scratch;
  WriteBytes(scratch / L"system\\victim.dll", "system file");
  WriteBytes(scratch / L"system\\other.dll", "other");
  WriteBytes(scratch / L"system\\other.dll.1.setup-backup", "attacker");
  std::error_code ec;
  fs::create_directories(EnginePath(scratch / L"game"));
  fs::create_directory_symlink(EnginePath(scratch / L"system"), EnginePath(scratch / L"game\\link"), ec);
  if (ec || !EngineIsLink(scratch / L"game\\link"))
    GTEST_SKIP() << "no folder links here";
  WriteBytes(scratch / L"game\\setup-rollback.journal", "N:link\\victim.dll\r\nB:1:link\\other.dll\r\n");
  RecordedLines diagnostics;
  EXPECT_TRUE(FinishInterruptedInstallation(scratch / L"game"));
  EXPECT_EQ(ReadBytes(scratch / L"system\\victim.dll"), "system file");
  EXPECT_EQ(ReadBytes(scratch / L"system\\other.dll"), "other");
  EXPECT_FALSE(Exists(scratch / L"game\\setup-rollback.journal"));
}

}  // namespace
