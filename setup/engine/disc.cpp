/*
 * Finds the drive that holds a given disc and records it as the current one in the setup object.
 * MakeDiscAvailable returns at once when the disc is already current; otherwise it searches
 * through FindDisc, and when that fails it calls the installed request callback. The callback is
 * the state shared by SetDiscRequest and MakeDiscAvailable, guarded by a mutex.
 */
#include "disc.h"

#include <mutex>

#include "engine_platform.h"

namespace {

bool EqualNoCase(const std::wstring& a, const std::wstring& b)
{
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i)
  {
    wchar_t x = a[i], y = b[i];
    if (x >= L'a' && x <= L'z')
      x = static_cast<wchar_t>(x - 32);
    if (y >= L'a' && y <= L'z')
      y = static_cast<wchar_t>(y - 32);
    if (x != y)
      return false;
  }
  return true;
}

std::mutex g_requestLock;
DiscRequest g_request;

}  // namespace

DriveView SystemDrives()
{
  DriveView view;
  view.roots = EngineDriveRoots;
  view.label = EngineVolumeLabel;
  view.fileExists = [](const std::wstring& path) { return EngineFileExists(path) || EngineFolderExists(path); };
  return view;
}

bool FindDisc(const CCdRom& disc, std::wstring& driveRoot, bool testVolumeLabel, const DriveView& drives)
{
  std::vector<std::wstring> roots;
  if (!drives.roots || !drives.roots(roots))
    return false;
  for (const std::wstring& root : roots)
  {
    // The label comes first, so a drive with another label is not probed for the check file.
    if (testVolumeLabel && !EqualNoCase(drives.label(root), disc.volumeLabel))
      continue;
    if (drives.fileExists(root + disc.checkFile))
    {
      driveRoot = root;
      return true;
    }
  }
  return false;
}

bool FindDisc(const CCdRom& disc, std::wstring& driveRoot)
{
  return FindDisc(disc, driveRoot, TestVolumeLabel(), SystemDrives());
}

DiscRequest SetDiscRequest(DiscRequest request)
{
  std::lock_guard<std::mutex> hold(g_requestLock);
  DiscRequest previous = std::move(g_request);
  g_request = std::move(request);
  return previous;
}

bool MakeDiscAvailable(CSetupObject& setup, CCdRom* disc)
{
  if (disc == setup.currentDisc)
    return true;
  std::wstring root;
  // A null disc needs no search: it becomes current with an empty drive root.
  if (disc && !FindDisc(*disc, root))
  {
    DiscRequest request;
    {
      // The callback is copied under the lock and called after its release, so it may itself call
      // SetDiscRequest without deadlock.
      std::lock_guard<std::mutex> hold(g_requestLock);
      request = g_request;
    }
    if (!request || !request(setup, *disc, root))
      return false;
  }
  // Reached only on success; a refusal leaves the former disc and root in place.
  setup.currentDisc = disc;
  setup.currentDriveRoot = root;
  return true;
}
