#pragma once
// The checksum list "setup.crc": one line per source entry, "<name> <hex checksum>".
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "setup_object.h"  // CCrcFile, CSetupFileItem, CSetupObject

const char kChecksumListName[] = "setup.crc";

// Lines are read through a buffer of this many bytes, so a line longer than
// kChecksumLineBuffer - 1 bytes is read as several lines.
const size_t kChecksumLineBuffer = 1024;

// Parses the whole text of a checksum list. Lines without a blank are skipped; the
// name is the text before the first blank, the checksum the hexadecimal number after
// it (unparsable gives 0). A carriage return before the line feed is dropped, as
// text-mode reading does on Windows.
std::vector<CCrcFile> ParseChecksumList(const char* text, size_t size);

// The value of a hexadecimal number as the original 32-bit strtoul(.., 16) reads it:
// leading white space, an optional sign and "0x", digits up to the first non-digit,
// saturating at 0xFFFFFFFF. No digits give 0.
uint32_t ParseChecksumHex(const char* text);

// Compares a checksum line's name with a file item's source name: without regard to
// A-Z case and after removing a final ".gz" (any case) from both.
bool ChecksumNamesMatch(const std::string& listName, const std::string& itemName);

// Reads the first of `candidates` (tried in order) that opens into the configuration's
// checksum list and marks it loaded. Returns false when none opens: the list stays empty
// and no item will be checked.
bool LoadChecksumList(CSetupObject& setup, const std::vector<std::filesystem::path>& candidates);

// Attaches the list's checksums to the file items at [first, end) of the file list,
// skipping folder items. For each line the first matching item gets the checksum and
// its check switched on.
void AssignChecksums(CSetupObject& setup, size_t first, size_t end);
