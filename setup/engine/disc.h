#pragma once
// Distribution discs: finding the drive that holds a disc, and asking for it.
#include <functional>
#include <string>
#include <vector>

#include "setup_object.h"

// The drives of the machine, as the presence test sees them.
struct DriveView
{
  std::function<bool(std::vector<std::wstring>& roots)> roots;   // false: enumeration failed
  std::function<std::wstring(const std::wstring& root)> label;    // empty: unreadable
  std::function<bool(const std::wstring& path)> fileExists;
};
// The real drives.
DriveView SystemDrives();

// The first drive root (in the system's order) whose label equals the disc's without
// regard to case (or any label when the label test is off) and that holds the check
// file. False when no drive does.
bool FindDisc(const CCdRom& disc, std::wstring& driveRoot, bool testVolumeLabel, const DriveView& drives);
bool FindDisc(const CCdRom& disc, std::wstring& driveRoot);

// Asks the user to insert `disc` until it is found (true, with its drive root) or the
// user gives up (false). The wizard installs the insert-disc dialog here; without one
// a missing disc counts as refused.
using DiscRequest = std::function<bool(CSetupObject& setup, const CCdRom& disc, std::wstring& driveRoot)>;
DiscRequest SetDiscRequest(DiscRequest request);

// Makes the item's disc the current one: tested once per change of disc, asked for
// when absent. False when the user refused to insert it.
bool MakeDiscAvailable(CSetupObject& setup, CCdRom* disc);
