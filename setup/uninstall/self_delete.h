// The uninstaller removes its own program and log last. It cannot delete a running image, so it
// hands the removal to a copy of itself in a private folder (CreatePrivateFolder in the temporary
// folder: a new name, closed to other users, so nothing planted there can load into the copy):
//   1. the list of files and folders still to go (in the install-log line format: "F:" files,
//      then "D:" folders) is put into an unnamed section of the paging file, never into a file;
//   2. the copy is started with "/finish <wait handle> <list handle>", inheriting a handle of this
//      process and a read-only handle of the section;
//   3. the copy waits for this process to end, removes the listed files (retrying while they are
//      still locked) and the folders that are now empty, through the same undo as the rollback,
//      then marks itself and its folder for deletion at the next restart.
// When the copy cannot be made or started, every listed item is marked for deletion at the next
// restart instead (MoveFileEx with MOVEFILE_DELAY_UNTIL_REBOOT; folders go then when empty).
#pragma once

#include <string>
#include <vector>

#ifdef _WIN32
// Starts the second stage; false when the restart fallback had to be used.
bool StartSelfDelete(const std::vector<std::wstring>& files, const std::vector<std::wstring>& folders);

// The second stage: `waitHandle` is the inherited handle of the first, `listHandle` the section.
int RunSelfDeleteStage(unsigned long long waitHandle, unsigned long long listHandle);
#endif
