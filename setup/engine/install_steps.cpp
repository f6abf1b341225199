/*
 * Runs one installation step per call and returns the number of the next, so the caller drives the
 * installation by feeding each result back in. Step 11 returns itself while the copy job runs and
 * takes the next item off setup.fileList once the job is idle; an empty list leads to step 12.
 * Steps 20 to 48 look up an installed action and move on to their successor when there is none.
 * Failures in steps 10 and 11 set resultCode and go to kStepFinal.
 */
#include "install_steps.h"

#include <map>
#include <mutex>

#include "checksum_list.h"
#include "confined_name.h"
#include "copy_job.h"
#include "disc.h"
#include "folder_expand.h"
#include "install_journal.h"
#include "install_log.h"
#include "root_folder.h"
#include "setup_run_log.h"
#include "setup_service_calls.h"
#include "setup_strings.h"

namespace {

constexpr unsigned kErrorIcon = 0x10;
constexpr unsigned kInformationIcon = 0x40;

// The lock guards only the map; the actions themselves run after it is released.
struct StepTable
{
  std::mutex lock;
  std::map<int32_t, InstallStepAction> actions;
};

StepTable& Steps()
{
  // Built on the first call, so code that registers an action during static initialisation finds a
  // ready table.
  static StepTable table;
  return table;
}

// The step after each integration step.
const std::map<int32_t, int32_t>& IntegrationNext()
{
  static const std::map<int32_t, int32_t> next = {
      {InstallStep::kDirectX, InstallStep::kOpenAL},       {InstallStep::kOpenAL, InstallStep::kFirewall},
      {InstallStep::kFirewall, InstallStep::kStartMenu},   {InstallStep::kStartMenu, InstallStep::kRegistry},
      {InstallStep::kRegistry, InstallStep::kGameExplorer}, {InstallStep::kGameExplorer, InstallStep::kRunAfter},
      {InstallStep::kRunAfter, InstallStep::kWriteLogs},
  };
  return next;
}

std::wstring WithBackslash(const std::wstring& folder)
{
  // An empty folder stays empty, so joining a name to it gives a relative path and not one at the
  // drive root.
  if (!folder.empty() && folder.back() != L'\\')
    return folder + L'\\';
  return folder;
}

// The list must not be empty, since front() would be undefined; both calls are made after a test
// for that. Ownership passes to the caller.
std::unique_ptr<CSetupFileItem> TakeFirst(CSetupObject& setup)
{
  std::unique_ptr<CSetupFileItem> item = std::move(setup.fileList.front());
  setup.fileList.erase(setup.fileList.begin());
  return item;
}

// A string table older than the message has no text for it.
bool Localized(const std::wstring& text, const std::wstring& key)
{
  // Besides an empty text, three forms count as a failed lookup: one that begins with the key
  // itself, one that begins with "!!!", and one that contains the "not localized!" phrase.
  return !text.empty() && text.compare(0, key.size(), key) != 0 && text.compare(0, 3, L"!!!") != 0 &&
         text.find(L"not localized!") == std::wstring::npos;
}

// An earlier run ended in the middle (killed, a power cut) and left its journal in this install
// folder: its rollback is finished before anything is copied, and the wizard says so.
void FinishEarlierRun(CSetupObject& setup)
{
  // The rollback is the left operand, so it runs in silent mode too; that mode only suppresses the
  // message.
  if (!FinishInterruptedInstallation(setup.installFolder) || setup.forceInstallMode == ForceInstallMode::Silent)
    return;
  std::wstring text = service_calls::Localize(setup, kRollbackFinishedKey);
  if (!Localized(text, kRollbackFinishedKey))
    text = kRollbackFinishedText;
  const size_t folder = text.find(L"%1");
  if (folder != std::wstring::npos)
    text.replace(folder, 2, setup.installFolder);
  service_calls::ShowMessage(setup, text, kInformationIcon);
}

}  // namespace

InstallStepAction SetInstallStepAction(int32_t step, InstallStepAction action)
{
  StepTable& table = Steps();
  std::lock_guard<std::mutex> hold(table.lock);
  // operator[] creates an empty action for a step that had none, so the first registration returns
  // an empty function. An action stored under a number that IntegrationNext lacks is never run.
  InstallStepAction previous = std::move(table.actions[step]);
  table.actions[step] = std::move(action);
  return previous;
}

int32_t CopyNextFileItem(CSetupObject& setup)
{
  // Only one item is copied at a time. The error of a finished job is collected below, before
  // another item leaves the list.
  if (IsCopyJobRunning(setup))
    return InstallStep::kCopyFiles;
  std::wstring error;
  if (TakeCopyError(setup, error))
  {
    service_calls::ShowMessage(setup, error, kErrorIcon);
    setup.resultCode = kResultError;
    return kStepFinal;
  }
  if (setup.fileList.empty())
    return InstallStep::kStopCopying;
  std::unique_ptr<CSetupFileItem> item = TakeFirst(setup);
  if (item->disc != setup.currentDisc && !MakeDiscAvailable(setup, item->disc))
  {
    setup.resultCode = kResultError;
    return kStepFinal;
  }
  if (item->folderItem)
  {
    ItemList<CSetupFileItem> found;
    ExpandFolderItem(setup, *item, SourceRootForDisc(setup), found);
    const size_t count = found.size();
    // The folder's files take its place at the head, ahead of the items behind it. With a folder
    // holding a and b followed by x, the list becomes a, b, x; a is then taken in this same call.
    setup.fileList.insert(setup.fileList.begin(), std::make_move_iterator(found.begin()),
                          std::make_move_iterator(found.end()));
    // The new items hold positions 0 to count - 1 only until TakeFirst shifts them, so the
    // checksums are assigned first.
    AssignChecksums(setup, 0, count);
    item.reset();
    // A folder that yields nothing can leave an empty list or another folder item at the head; a
    // new pass through step 11 handles both.
    if (setup.fileList.empty() || setup.fileList.front()->folderItem)
      return InstallStep::kCopyFiles;
    item = TakeFirst(setup);
    // Behind a folder that yielded nothing, the head may be an item of a different disc, so the
    // disc is checked again.
    if (item->disc != setup.currentDisc && !MakeDiscAvailable(setup, item->disc))
    {
      setup.resultCode = kResultError;
      return kStepFinal;
    }
  }
  const std::wstring destination = WithBackslash(setup.installFolder) + item->destination;
  // A destination outside the install folder ("..\", a drive, a stream) is never written.
  if (!StaysBelowFolder(item->destination))
  {
    service_calls::ShowMessage(setup, CopyErrorText(setup, CopyErrorKey::kUnableCreatePath, destination), kErrorIcon);
    setup.resultCode = kResultError;
    return kStepFinal;
  }
  // The item is destroyed when this function returns, so the job must not hold on to the reference
  // afterwards.
  if (!StartCopyJob(setup, *item, destination))
  {
    setup.resultCode = kResultError;
    return kStepFinal;
  }
  SetupRunLogLine(L"copy " + destination);
  return InstallStep::kCopyFiles;
}

int32_t RunEngineInstallStep(CSetupObject& setup, int32_t step)
{
  switch (step)
  {
  case InstallStep::kResetProgress:
  {
    // The folder a script names, or a silent installation takes, is checked here.
    if (IsDriveOrShareRoot(setup.installFolder))
    {
      service_calls::ShowMessage(setup, LocalizeSetupStringOr(kRootFolderKey, kRootFolderEnglish), kErrorIcon);
      setup.resultCode = kResultError;
      return kStepFinal;
    }
    std::lock_guard<std::recursive_mutex> hold(setup.setupLock);
    setup.copyJob.bytesCopied = 0;
    FinishEarlierRun(setup);
    return InstallStep::kCopyFiles;
  }
  case InstallStep::kCopyFiles:
    return CopyNextFileItem(setup);
  case InstallStep::kStopCopying:
    StopCopyJob(setup);
    return InstallStep::kDirectX;
  case InstallStep::kWriteLogs:
    // The P entries go in first because WriteInstallLogs writes the groups as they stand when it
    // is called.
    RecordProductEntries(setup);
    WriteInstallLogs(setup);
    CommitReplacedFiles(setup);  // the installation is complete: its backups go
    return kStepFinal;
  default:
    break;
  }
  const auto next = IntegrationNext().find(step);
  if (next == IntegrationNext().end())
    return kStepFinal;
  InstallStepAction action;
  {
    StepTable& table = Steps();
    std::lock_guard<std::mutex> hold(table.lock);
    // The action is copied out so that it runs without the lock; it may then call
    // SetInstallStepAction itself without a deadlock.
    action = table.actions[step];
  }
  // With no action for step 25 this returns 28; with one, the action receives 28 and decides.
  return action ? action(setup, next->second) : next->second;
}
