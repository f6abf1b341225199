#pragma once
// What `setupkit build` signs with: the "sign" statement of kit.txt or --sign-pfx /
// --sign-pass-file / --sign-timestamp. The password itself never appears here, on a
// command line or in a message: only where to read it.
#include <string>

struct SigningSettings
{
  std::string certificate;       // PKCS#12 file (.pfx); empty: no signing
  std::string passwordFile;      // file holding the password, or empty
  std::string passwordVariable;  // environment variable holding it, or empty
  std::string timestampUrl;      // RFC 3161 time-stamp server, or empty

  bool Enabled() const { return !certificate.empty(); }
};
