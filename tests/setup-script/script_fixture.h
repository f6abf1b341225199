// A setup configuration wired to recording stand-ins, and a way to run script text through it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "script_reader.h"
#include "setup_object.h"

struct RecordedMessage {
    std::wstring text;
    unsigned flags;
};

struct ResolvedFolder {
    std::wstring base, path, key, valueName, suffix;
};

class ScriptRun {
public:
    ScriptRun();

    // Reads `text` as the content of "setup.dat" and applies it; returns ApplySetupScript's answer.
    bool Apply(const std::string& text);

    CSetupObject setup;
    std::map<std::wstring, std::wstring> strings;         // "$NAME" -> text
    std::map<std::wstring, int8_t> volumes;               // entry name -> volume index
    std::vector<RecordedMessage> messages;
    std::vector<ResolvedFolder> resolved;
    std::vector<std::wstring> expandedFolders;            // source folders expanded at once
    int checksumLoads = 0;
};
