#pragma once
// The pre-flight check of a built distribution (`setupkit verify DISTDIR`): reads it the
// way the installer will, through the installer's own readers. Setup.exe and its
// resources (script, string table, file list, embedded banks), the volume trailer, every
// volume (appended or "setupNN.bin") and every entry in it decoded, every file item of
// the script found where the installer looks for it (volume, resource, data bank, loose
// file, disc folder), every checksum of "setup.crc" recomputed over the bytes as
// installed, and the script's total size compared with what the items install.
#include <cstdint>
#include <string>
#include <vector>

struct DistributionCheckOptions
{
  // Folders standing for the discs of the script's 'C' lines, besides DISTDIR itself and
  // its sub-folders: a folder is a disc when it holds the disc's check file (and, when it
  // has a ".windows-label" file, that file names the disc's label).
  std::vector<std::string> discFolders;
  // The code page of a kit's names when its data bank records none (0: UTF-8).
  unsigned codePage = 0;
};

struct DistributionReport
{
  // One line per problem: "where: what", e.g.
  // "setup02.bin: entry data\maps\one.map: checksum 1a2b3c4d, list says 5e6f7a8b".
  std::vector<std::string> problems;
  size_t items = 0;          // file items checked (folder items expanded)
  uint64_t installBytes = 0; // what they install
  size_t volumes = 0;        // volumes read
  size_t entries = 0;        // bank entries decoded (volumes and embedded banks)
  size_t checksums = 0;      // checksums compared
};

DistributionReport CheckDistribution(const std::string& distDir, const DistributionCheckOptions& options);

// The closing line of the report: what was checked and how many problems were found.
std::string DistributionSummary(const std::string& distDir, const DistributionReport& report);
