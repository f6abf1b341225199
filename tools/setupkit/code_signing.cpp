/*
 * Turns signing settings into osslsigncode runs and tells whether a file is a PE image. Prepare
 * must succeed before Sign or SignInPlace: it resolves the certificate path and loads the password
 * into members that the const signing methods only read. SignInPlace wraps Sign in a rename, while
 * Sign builds the argument vector, feeds in the password and judges the result.
 * CombineSigningSettings merges two sources of settings before any of this.
 */
#include "code_signing.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <vector>

#include "byte_reader.h"
#include "program_runner.h"

namespace fs = std::filesystem;

namespace {

// With base "/work/kit", "../cert.pfx" becomes "/work/cert.pfx"; an absolute path ignores the
// base. If fs::absolute fails, the joined path is returned without being normalized.
fs::path Resolve(const std::string& written, const fs::path& base)
{
  fs::path path(written);
  if (path.is_relative())
    path = base / path;
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  return ec ? path : absolute.lexically_normal();
}

// The lines of a tool's output worth showing: OpenSSL's error-stack lines are dropped.
std::string Summary(const std::string& output)
{
  std::istringstream in(output);
  std::string summary;
  for (std::string line; std::getline(in, line);)
  {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
      line.pop_back();
    // Trailing '\r' and spaces are gone by now, so "Failed\r" is dropped too; "a\nFailed\nb" gives
    // "a; b".
    if (line.empty() || line.find(":error:") != std::string::npos || line == "Failed")
      continue;
    summary += (summary.empty() ? "" : "; ") + line;
  }
  return summary.empty() ? "no reason given" : summary;
}

}  // namespace

bool CodeSigner::Prepare(const SigningSettings& settings, const fs::path& certificateBase,
                         const fs::path& passwordFileBase, std::string& error)
{
  m_certificate = Resolve(settings.certificate, certificateBase);
  m_timestampUrl = settings.timestampUrl;
  m_password.clear();
  m_hasPassword = false;
  std::error_code ec;
  if (!fs::is_regular_file(m_certificate, ec))
  {
    error = m_certificate.string() + ": no such certificate file";
    return false;
  }
  if (!settings.passwordFile.empty())
  {
    const fs::path file = Resolve(settings.passwordFile, passwordFileBase);
    std::ifstream in(file, std::ios::binary);
    // Opening a directory as a stream can succeed on Linux, so a directory is refused explicitly.
    if (!in || fs::is_directory(file, ec))
    {
      error = file.string() + ": cannot read the certificate's password file";
      return false;
    }
    m_password.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    m_hasPassword = true;
  }
  else if (!settings.passwordVariable.empty())
  {
    const char* value = std::getenv(settings.passwordVariable.c_str());
    if (!value)
    {
      error = "the environment variable " + settings.passwordVariable +
              " (the certificate's password) is not set";
      return false;
    }
    m_password = value;
    m_hasPassword = true;
  }
  return true;
}

bool CodeSigner::Sign(const fs::path& in, const fs::path& out, std::string& error) const
{
  std::error_code ec;
  std::vector<std::string> argv = {kSigningProgram, "sign", "-pkcs12", m_certificate.string()};
  if (m_hasPassword)
    argv.insert(argv.end(), {"-readpass", "/dev/stdin"});
  argv.insert(argv.end(), {"-h", "sha256"});
  if (!m_timestampUrl.empty())
    argv.insert(argv.end(), {"-ts", m_timestampUrl});
  argv.insert(argv.end(), {"-in", fs::absolute(in, ec).string(), "-out", fs::absolute(out, ec).string()});
  std::string output;
  const int code = RunProgram(argv, m_password, output);
  // Exit code 0 is not enough on its own: the output file must exist as well.
  if (code != 0 || !fs::is_regular_file(out, ec))
  {
    fs::remove(out, ec);
    error = "cannot sign " + out.filename().string() + " with " + m_certificate.string() + ": " +
            (code < 0 ? output + " (install the Debian package osslsigncode)" : Summary(output));
    return false;
  }
  return true;
}

bool CodeSigner::SignInPlace(const fs::path& file, const fs::path& scratch, std::string& error) const
{
  std::error_code ec;
  // The rename frees the name `file`, so finding a file there after the run shows that the signing
  // wrote it. Both paths must lie on one file system, since a rename does not copy.
  fs::rename(file, scratch, ec);
  if (ec)
  {
    error = file.string() + ": cannot rename for signing (" + ec.message() + ")";
    return false;
  }
  const bool signedOk = Sign(scratch, file, error);
  fs::remove(scratch, ec);
  return signedOk;
}

bool IsPeFile(const fs::path& path)
{
  std::ifstream in(path, std::ios::binary);
  uint8_t header[0x40];
  // The 64 bytes take in the four offset bytes at 0x3C to 0x3F; a shorter file fails the read and
  // is no PE image.
  if (!in.read(reinterpret_cast<char*>(header), sizeof header) || header[0] != 'M' || header[1] != 'Z')
    return false;
  const uint32_t peOffset = LoadLittleEndian32(header + 0x3C);
  uint8_t signature[4];
  // An offset past the end of the file makes the read below fail, which answers false.
  in.seekg(peOffset);
  return in.read(reinterpret_cast<char*>(signature), 4) && signature[0] == 'P' && signature[1] == 'E' &&
         signature[2] == 0 && signature[3] == 0;
}

SigningSettings CombineSigningSettings(const SigningSettings& kit, const SigningSettings& commandLine)
{
  SigningSettings combined = kit;
  if (!commandLine.certificate.empty())
  {
    combined.certificate = commandLine.certificate;
    // This comes before the password file is applied below, so a file given together with the
    // certificate survives the clearing.
    combined.passwordFile.clear();
    combined.passwordVariable.clear();
  }
  if (!commandLine.passwordFile.empty())
  {
    combined.passwordFile = commandLine.passwordFile;
    combined.passwordVariable.clear();
  }
  if (!commandLine.timestampUrl.empty())
    combined.timestampUrl = commandLine.timestampUrl;
  return combined;
}
