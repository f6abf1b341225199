#pragma once
// Writing bank entries out as files below a folder (embedded banks into the temp
// folder, the kit builder's extract command). Entry names that would leave the folder
// are refused. Each file is written under a temporary name and renamed when complete,
// so a failure leaves no half-written file behind.
#include <filesystem>
#include <string>
#include <vector>

#include "qf_bank.h"

// Writes one entry to folder/name (see EntryTargetPath: on Windows the path stays wide),
// creating missing folders and replacing an existing file. False with a reason in
// `error` (naming the entry) when it cannot.
bool ExtractBankEntry(const QFBank& bank, const BankEntry& entry, const std::filesystem::path& folder,
                      std::string& error);

// Extracts every entry in table order; entries that fail are skipped (each reason
// appended to `errors`). Returns the number of files written.
size_t ExtractBank(const QFBank& bank, const std::filesystem::path& folder, std::vector<std::string>& errors);
