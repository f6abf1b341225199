#pragma once
// Names in banks, the file list and checksum lists are bytes in the ANSI code page of the
// machine a kit is made for (the installer compares and opens them in that code page). The
// kit folder's names are UTF-8; these turn them into the kit's code page.
#include <map>
#include <ostream>
#include <string>

// Western European: what a kit is made for unless it says otherwise.
const unsigned kDefaultKitCodePage = 1252;

// A code page number as written in kit.txt or on the command line: 1 to 65535.
bool ParseCodePage(const std::string& text, unsigned& codePage);

// The "--codepage N" option among a command's option values: `codePage` keeps its value when the
// option is absent. 0 when the code page is usable; otherwise the command's exit code (2 for a
// bad number, 1 for a code page the converter does not know) after a message on `err`.
int ReadCodePageOption(const std::map<std::string, std::string>& values, const std::string& command,
                       std::ostream& err, unsigned& codePage);

// True when the converter of this system knows `codePage` (1252, 1251, 932, ...).
bool IsKnownCodePage(unsigned codePage);

// `utf8` in `codePage`. False when the text is not UTF-8 or has a character that code page
// cannot hold (no best-fit substitutes: "ö" never becomes "o").
bool Utf8ToCodePage(const std::string& utf8, unsigned codePage, std::string& converted);

// `text` stored in `codePage`, as UTF-8. False when the bytes are not valid in that code page.
bool CodePageToUtf8(const std::string& text, unsigned codePage, std::string& utf8);

// A stored name for display: UTF-8 when `codePage` is known and the bytes are valid in it,
// otherwise the bytes as stored (codePage 0: names of a bank that records no code page).
std::string StoredNameForDisplay(const std::string& stored, unsigned codePage);

// An entry name (components separated by '\\') in `codePage`. Each component is converted
// on its own and may not come out holding a separator byte (a double-byte character whose
// second byte is '\\' would split the name on the installer's side), and converting it back must
// give the same text (no look-alike stands in for a character: 932's 0x81 0x60 reads back as
// U+FF5E, not the U+301C a converter may have mapped onto it). False with a message
// naming the name and the code page in `error`.
bool EntryNameInCodePage(const std::string& utf8Name, unsigned codePage, std::string& converted,
                         std::string& error);
