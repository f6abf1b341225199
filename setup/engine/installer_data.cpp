#include "installer_data.h"

#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "AppFrame.h"
#include "FileBuffer.h"
#include "QIStream.h"
#include "bank_extract.h"
#include "engine_platform.h"
#include "qf_bank.h"
#include "setup_service_calls.h"
#include "setup_strings.h"

namespace {

bool FindResource(CSetupObject& setup, const std::wstring& name, std::vector<uint8_t>& bytes)
{
  return setup.services.findDataResource && setup.services.findDataResource(setup, name, bytes);
}

void MakeTreeWritable(const std::filesystem::path& folder)
{
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
  {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, ec);
    ec.clear();
  }
}

}  // namespace

std::wstring TempFolder()
{
  const std::wstring base = EngineTempPath();
  if (base.empty())
    return std::wstring();
  std::wstring product = SetupProductName();
  for (wchar_t& c : product)
    if (c == L':')
      c = L' ';
  return base + product + kTempFolderSuffix;
}

bool ExtractEmbeddedBank(CSetupObject& setup, const std::wstring& resourceName)
{
  std::vector<uint8_t> bytes;
  if (!FindResource(setup, resourceName, bytes))
    return true;
  Ref<IFileBuffer> buffer(new FileBufferMemory(bytes.data(), bytes.size()));
  QFBank bank;
  const std::string name = EngineNarrowName(resourceName);
  if (!bank.Open(buffer, name))
    return false;
  std::vector<std::string> errors;
  const std::string folder = EngineNarrowPath(TempFolder());
  if (folder.empty())
    return false;
  ExtractBank(bank, folder, errors);
  for (const std::string& error : errors)
    LogF("%s: %s", name.c_str(), error.c_str());
  return errors.empty();
}

void ExtractInstallerData(CSetupObject& setup)
{
  if (setup.installerDataExtracted)
    return;
  setup.installerDataExtracted = true;
  ExtractEmbeddedBank(setup, kInstallerDataBank);
}

void DeleteTempFolder()
{
  const std::wstring folder = TempFolder();
  if (folder.empty())
    return;
  const std::filesystem::path path = EnginePath(folder);
  MakeTreeWritable(path);
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

std::string LoadNamedDataItem(CSetupObject& setup, const std::wstring& name, bool reportMissing)
{
  std::vector<uint8_t> bytes;
  if (FindResource(setup, name, bytes))
    return std::string(bytes.begin(), bytes.end());
  ExtractInstallerData(setup);
  std::string content;
  const std::wstring temp = TempFolder();
  for (const std::wstring& path : {temp.empty() ? std::wstring() : temp + L"\\" + name, name})
  {
    if (path.empty() || !EngineFileExists(path))
      continue;
    std::ifstream in(EnginePath(path), std::ios::binary);
    content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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
  auto owned = std::make_shared<const std::string>(bytes.begin(), bytes.end());
  std::unique_ptr<QIStream> stream(new QIStrStream(owned->data(), owned->size()));
  return MakeStreamSource(std::move(stream), gunzip, owned);
}
