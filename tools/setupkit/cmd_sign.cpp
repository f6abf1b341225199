// setupkit sign FILE... --sign-pfx CERT.pfx [--sign-pass-file FILE] [--sign-timestamp URL]
// Authenticode-signs finished executables in place, the way `setupkit build` signs a
// distribution's (scripts/release signs the deliverables with it).
#include <filesystem>
#include <system_error>

#include "code_signing.h"
#include "command_line.h"
#include "commands.h"

namespace fs = std::filesystem;

int RunSign(const CommandArgs& args, std::ostream& out, std::ostream& err)
{
  const ParsedArgs parsed = ParseArgs(args, {"--sign-pfx", "--sign-pass-file", "--sign-timestamp"}, {});
  if (!parsed.error.empty() || parsed.positional.empty() || !parsed.values.count("--sign-pfx"))
  {
    err << "setupkit sign: " << (parsed.error.empty() ? "expected FILE... --sign-pfx CERT.pfx" : parsed.error) << "\n";
    return 2;
  }
  SigningSettings settings;
  settings.certificate = parsed.values.at("--sign-pfx");
  if (parsed.values.count("--sign-pass-file"))
    settings.passwordFile = parsed.values.at("--sign-pass-file");
  if (parsed.values.count("--sign-timestamp"))
    settings.timestampUrl = parsed.values.at("--sign-timestamp");
  std::error_code ec;
  const fs::path here = fs::current_path(ec);
  CodeSigner signer;
  std::string error;
  if (!signer.Prepare(settings, here, here, error))
  {
    err << "setupkit sign: " << error << "\n";
    return 1;
  }
  // Every file is checked before the first is touched: a wrong name leaves all of them unsigned.
  for (const std::string& file : parsed.positional)
  {
    if (!IsPeFile(file))
    {
      err << "setupkit sign: " << file << ": not a Windows executable\n";
      return 1;
    }
  }
  // The signed form is written beside the file and renamed over it: a failure leaves it as it was.
  for (const std::string& file : parsed.positional)
  {
    const std::string signedFile = file + ".signed.partial";
    if (!signer.Sign(file, signedFile, error))
    {
      err << "setupkit sign: " << error << "\n";
      return 1;
    }
    fs::rename(signedFile, file, ec);
    if (ec)
    {
      fs::remove(signedFile, ec);
      err << "setupkit sign: " << file << ": cannot replace it with its signed form (" << ec.message() << ")\n";
      return 1;
    }
    out << "signed " << file << "\n";
  }
  return 0;
}
