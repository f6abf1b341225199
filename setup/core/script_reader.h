// The setup script "setup.dat": reading it into the configuration and applying its commands.
#pragma once

#include <string>

#include "script_text.h"
#include "setup_object.h"

// The fixed English text that reports an unrecognised line in debug mode ("%s": the line).
constexpr wchar_t kUnrecognisedLineWarning[] =
    L"Warning: The following setup.dat line was not recognized as command\n\n%s";

// Loads "setup.dat" (the data-module resource, else the file at setup.scriptPath, else
// setup.sourceFolder + "setup.dat") and keeps its lines and tokens, expanded, in the
// configuration. When it cannot be read: shows "SETUP_STR_ERR_FILE_READ" with "%1" = the path,
// sets the result to INTERERR and returns false.
bool ReadSetupScript(CSetupObject& setup);

// The text half of ReadSetupScript: cuts `bytes` into lines and tokens, converts them from UTF-8
// and expands their placeholders (script mode) into setup.scriptLines / setup.scriptTokens.
void LoadSetupScriptText(CSetupObject& setup, const std::string& bytes);

// Interprets the kept lines in order, then loads the checksum list and the picture thresholds.
// False when the script is unusable: a 'C' line with fewer than 4 tokens, an 'L' line without a
// number, an item that cannot be allocated (these stop at once), or no total install size.
bool ApplySetupScript(CSetupObject& setup);

// Parses the value of a "registry" option: name:string:root:key:data (the data may hold colons).
// False (entry dropped) when a part is missing, the type is not "string" or the root unknown.
bool ParseRegistryEntry(const std::wstring& text, CRegistryEntry& entry);

// Log file name of a group: the program's extension (from its last '.') replaced by ".log", or
// ".log" appended when there is no '.' or the only one starts the name.
std::wstring LogGroupNameFor(const std::wstring& program);

// Start thresholds of the pictures: each picture's share of the total size follows its weight.
void ComputePictureThresholds(CSetupObject& setup);
