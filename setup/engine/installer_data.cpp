/*
 * Serves the installer's embedded data, which it finds as resources through setup.services. Banks
 * are unpacked into one temp folder per process, created on demand under a lock, while single
 * items are looked up as a resource, then in that folder, then as a path. The code page for stored
 * names has to be set before the data bank is unpacked, and flags in setup limit both steps to one
 * attempt.
 */
#include "installer_data.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "AppFrame.h"
#include "FileBuffer.h"
#include "QIStream.h"
#include "bank_extract.h"
#include "engine_platform.h"
#include "private_folder.h"
#include "qf_bank.h"
#include "safe_delete.h"
#include "setup_service_calls.h"
#include "setup_strings.h"

namespace {

bool FindResource(CSetupObject& setup, const std::wstring& name, std::vector<uint8_t>& bytes)
{
  // The left operand guards against calling an empty service; a setup without one behaves as if it
  // had no resources.
  return setup.services.findDataResource && setup.services.findDataResource(setup, name, bytes);
}

// This run's temp folder, made on first use and forgotten when deleted.
std::mutex g_tempFolderLock;
// An empty path means there is no folder at present, so a failed creation is tried again on the
// next TempFolder() call.
std::filesystem::path g_tempFolder;

}  // namespace

std::wstring TempFolder()
{
  std::lock_guard<std::mutex> hold(g_tempFolderLock);
  if (g_tempFolder.empty())
  {
    const std::wstring base = EngineTempPath();
    if (!base.empty())
      g_tempFolder = CreatePrivateFolder(EnginePath(base), kTempFolderPrefix);
    if (g_tempFolder.empty())
      LogF("No private temp folder could be created");
  }
  return g_tempFolder.wstring();
}

bool ExtractEmbeddedBank(CSetupObject& setup, const std::wstring& resourceName)
{
  // Declared before the buffer and the bank and so destroyed after them, which keeps the bytes
  // valid for as long as either may read them.
  std::vector<uint8_t> bytes;
  if (!FindResource(setup, resourceName, bytes))
    return true;
  Ref<IFileBuffer> buffer(new FileBufferMemory(bytes.data(), bytes.size()));
  QFBank bank;
  const std::string name = EngineNarrowName(resourceName);
  if (!bank.Open(buffer, name))
    return false;
  std::vector<std::string> errors;
  const std::wstring folder = TempFolder();
  if (folder.empty())
    return false;
  ExtractBank(bank, EnginePath(folder), errors);
  for (const std::string& error : errors)
    LogF("%s: %s", name.c_str(), error.c_str());
  // One collected error is enough for false, but all of them are logged first.
  return errors.empty();
}

void UseKitCodePage(CSetupObject& setup)
{
  if (setup.kitCodePageRead)
    return;
  // Set before the lookup, so a missing or unreadable bank is not tried again.
  setup.kitCodePageRead = true;
  std::vector<uint8_t> bytes;
  if (!FindResource(setup, kInstallerDataBank, bytes))
    return;
  QFBank bank;
  const std::string name = EngineNarrowName(kInstallerDataBank);
  if (!bank.Open(Ref<IFileBuffer>(new FileBufferMemory(bytes.data(), bytes.size())), name))
    return;
  const unsigned codePage = BankCodePage(bank);
  // Zero means that the bank records no usable code page; the current setting then stays.
  if (codePage && !EngineSetNameCodePage(codePage))
    LogF("%s: code page %u is not known to this system; names are read in the ANSI code page", name.c_str(),
         codePage);
}

void ExtractInstallerData(CSetupObject& setup)
{
  UseKitCodePage(setup);
  if (setup.installerDataExtracted)
    return;
  // The flag goes up before the attempt, so a failed extraction is not repeated.
  setup.installerDataExtracted = true;
  ExtractEmbeddedBank(setup, kInstallerDataBank);
}

void DeleteTempFolder()
{
  std::lock_guard<std::mutex> hold(g_tempFolderLock);
  if (g_tempFolder.empty())
    return;
  if (!DeleteTreeNoFollow(g_tempFolder))
    LogF("The temp folder %s could not be removed completely", EngineUtf8(g_tempFolder.wstring()).c_str());
  // Forgotten even when something was left behind, so a later call starts with a new folder and
  // not with the remains.
  g_tempFolder.clear();
}

std::string LoadNamedDataItem(CSetupObject& setup, const std::wstring& name, bool reportMissing)
{
  std::vector<uint8_t> bytes;
  if (FindResource(setup, name, bytes))
    return std::string(bytes.begin(), bytes.end());
  ExtractInstallerData(setup);
  std::string content;
  const std::wstring temp = TempFolder();
  // Without a temp folder the first candidate is an empty string, which the loop skips; joining
  // anyway would give "\name", a path at the root of the current drive.
  for (const std::wstring& path : {temp.empty() ? std::wstring() : temp + L"\\" + name, name})
  {
    if (path.empty() || !EngineFileExists(path))
      continue;
    std::ifstream in(EnginePath(path), std::ios::binary);
    content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // The first file that exists ends the search even when it is empty, so an empty result alone
    // does not mean that the item is missing.
    return content;
  }
  if (reportMissing)
  {
    std::wstring text = service_calls::Localize(setup, L"SETUP_STR_ERR_FILE_NOT_FOUND");
    ReplaceAll(text, L"%1", name);
    service_calls::ShowMessage(setup, text, 0x10 /* error icon */);
    setup.resultCode = kResultInterErr;
  }
  return content;
}

std::unique_ptr<CopySource> OpenResourceSource(CSetupObject& setup, const std::wstring& entryName, bool gunzip)
{
  std::vector<uint8_t> bytes;
  if (!FindResource(setup, entryName, bytes))
    return nullptr;
  // Shared ownership lets the source hold the bytes together with the stream built over them,
  // after this function has returned.
  auto owned = std::make_shared<const std::string>(bytes.begin(), bytes.end());
  std::unique_ptr<QIStream> stream(new QIStrStream(owned->data(), owned->size()));
  return MakeStreamSource(std::move(stream), gunzip, owned);
}
