#pragma once
// Authenticode signing of the distribution's executables with Debian's osslsigncode
// (SHA-256 digest, optional time stamp). The program is run from an argument vector,
// never through a shell; every path handed to it is absolute, so none can pass for an
// option, and the password goes to it on standard input ("-readpass /dev/stdin"), never
// on its command line.
#include <filesystem>
#include <string>

#include "signing_settings.h"

class CodeSigner
{
public:
  // Checks that the certificate exists and reads the password from its file or variable.
  // Relative paths are taken from `base` (the kit folder for kit.txt). False with a
  // message naming what is missing.
  bool Prepare(const SigningSettings& settings, const std::filesystem::path& certificateBase,
               const std::filesystem::path& passwordFileBase, std::string& error);

  // Writes the signed form of `in` to `out` (two different files). False with
  // osslsigncode's reason (wrong password, damaged certificate, not a PE file...),
  // naming `out`; `out` is then removed.
  bool Sign(const std::filesystem::path& in, const std::filesystem::path& out, std::string& error) const;

  // Signs `file` in place, through `scratch` (a file name nobody else uses, removed
  // afterwards). On failure `file` is gone too: the caller drops the whole distribution.
  bool SignInPlace(const std::filesystem::path& file, const std::filesystem::path& scratch, std::string& error) const;

private:
  std::filesystem::path m_certificate;
  std::string m_password;
  bool m_hasPassword = false;
  std::string m_timestampUrl;
};

// True when the file starts like a PE image ("MZ", then "PE\0\0" at e_lfanew).
bool IsPeFile(const std::filesystem::path& path);

// The name of the signing program, for messages and tests.
const char* const kSigningProgram = "osslsigncode";

// The kit's settings with the command line's put over them: a certificate replaces the
// kit's certificate and its password source; a password file or a time-stamp URL
// replaces just that.
SigningSettings CombineSigningSettings(const SigningSettings& kit, const SigningSettings& commandLine);
