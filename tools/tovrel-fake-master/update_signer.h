// Signs a module file into the update format (module + trailer) with a PEM private key.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Appends the trailer to `module`. False with a message in `error`.
bool SignUpdate(const std::vector<uint8_t>& module, const std::string& keyPemPath,
                std::vector<uint8_t>* signedFile, std::string* error);
