/*
 * Connects the engine's functions to the setup object's services and the flow's hooks, and
 * supplies the checksum loading step that one of those services runs. The lambdas only adapt
 * signatures.
 */
#include "install_engine_hooks.h"

#include "checksum_list.h"
#include "copy_job.h"
#include "engine_platform.h"
#include "file_list.h"
#include "folder_expand.h"
#include "install_log.h"
#include "install_steps.h"
#include "installer_data.h"

void LoadAndAssignChecksums(CSetupObject& setup)
{
  ExtractInstallerData(setup);
  std::vector<std::filesystem::path> candidates;
  const std::wstring temp = TempFolder();
  if (!temp.empty())
    candidates.push_back(EnginePath(temp + L"\\" + L"setup.crc"));
  // Unlike the temp folder, sourceFolder gets no separator here, so it must already end with one.
  // It is the sole candidate when the temp folder name is empty.
  candidates.push_back(EnginePath(setup.sourceFolder + L"setup.crc"));
  LoadChecksumList(setup, candidates);
  AssignChecksums(setup, 0, setup.fileList.size());
}

void AddInstallEngine(CSetupObject& setup, SetupFlowHooks& hooks)
{
  setup.services.volumeOfEntry = [](CSetupObject& s, const std::wstring& name) {
    return VolumeOfEntry(s, EngineNarrowName(name));
  };
  setup.services.expandFolderItem = ExpandFolderItem;
  setup.services.loadChecksums = LoadAndAssignChecksums;
  hooks.extractInstallerData = ExtractInstallerData;
  hooks.runInstallationStep = RunEngineInstallStep;
  hooks.stopCopyJob = StopCopyJob;
  hooks.rollback = RollbackInstallation;
  hooks.deleteTempFolder = [](CSetupObject&) { DeleteTempFolder(); };
  // The hook drops the success flag that WriteInstallLogs() returns.
  hooks.writeLogGroups = [](CSetupObject& s) { WriteInstallLogs(s); };
}
