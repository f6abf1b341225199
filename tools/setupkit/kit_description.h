#pragma once
// The kit description "kit.txt" of `setupkit build`: which files of the kit folder go
// where in the distribution. One statement per line, '#' starts a comment:
//
//   setup PATH             Setup.exe to build from (kit-relative or absolute)
//   loose PATH...          files (or every file below folders) copied beside Setup.exe
//   resource PATH...       files bound into Setup.exe as resources (volume index 0)
//   volume N PATH...       files packed into volume N (1..127), "setupNN.bin"
//   data FOLDER            the folder's files as the embedded bank SETUP_3RD_PARTY_AND_DATA
//   directx FOLDER         the folder's files as the embedded bank DIRECTX_INSTALLER,
//                          below "DirectX\"
//   compress               LZ-compress volume entries where that makes them smaller
//   append                 append the volumes to Setup.exe (a single-file installer)
//   crc                    write the checksum list "setup.crc" into the data bank
//   codepage N             the ANSI code page of the machines the kit is made for (names
//                          in banks and lists are written in it; 1252 when not stated)
//
// Paths use '/' or '\'; the entry name of a file is its kit-relative path with
// backslashes, which is what the setup script's file lines name.
#include <cstdint>
#include <string>
#include <vector>

struct KitPlacement
{
  int8_t volume = -1;             // -1 loose, 0 resource, 1..127 volume
  std::vector<std::string> paths; // kit-relative, as written
};

struct KitDescription
{
  std::string setupExe;
  std::vector<KitPlacement> placements;
  std::string dataFolder;
  std::string directXFolder;
  bool compress = false;
  bool append = false;
  bool crc = false;
  unsigned codePage = 0;  // 0: not stated
};

// Parses the text of "kit.txt". False with "line N: reason" in `error`.
bool ParseKitDescription(const std::string& text, KitDescription& kit, std::string& error);
