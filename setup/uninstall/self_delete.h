// The uninstaller removes its own program and log last. It cannot delete a running image, so it
// hands the removal to a copy of itself in the temporary folder:
//   1. the list of files and folders still to go is written beside the copy (copy + ".txt", in
//      the install-log line format: "F:" files, then "D:" folders);
//   2. the copy is started with "/finish <handle>", inheriting a handle of this process;
//   3. the copy waits for this process to end, removes the listed files (retrying while they are
//      still locked) and the folders that are now empty, through the same undo as the rollback,
//      then deletes its list and marks itself for deletion at the next restart.
// When the copy cannot be made or started, every listed item is marked for deletion at the next
// restart instead (MoveFileEx with MOVEFILE_DELAY_UNTIL_REBOOT; folders go then when empty).
#pragma once

#include <string>
#include <vector>

#ifdef _WIN32
// Starts the second stage; false when the restart fallback had to be used.
bool StartSelfDelete(const std::vector<std::wstring>& files, const std::vector<std::wstring>& folders);

// The second stage: `waitHandle` is the inherited handle of the first.
int RunSelfDeleteStage(unsigned long long waitHandle);
#endif
