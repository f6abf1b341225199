// Update signing with the studio's private key: key pairs, public-key text for the build setting,
// and the signature trailer appended to a module file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tovrel/crypto/update_signature.h"

// Appends the trailer naming `identity` (module kind and version) to `module` and signs it.
// False with a message in `error`.
bool SignUpdate(const std::vector<uint8_t>& module, const tovrel::crypto::UpdateIdentity& identity,
                const std::string& keyPemPath, std::vector<uint8_t>* signedFile, std::string* error);

// Makes a new P-256 key pair and writes its private half as PEM to `privatePemPath` (readable by
// the owner only; an existing file is never overwritten). `publicHex` receives the public key.
bool GenerateUpdateKey(const std::string& privatePemPath, std::string* publicHex, std::string* error);

// The public key of a PEM private (or public) key as the 130 hex digits the build setting takes.
bool PublicKeyHexOf(const std::string& pemPath, std::string* publicHex, std::string* error);
