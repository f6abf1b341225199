#pragma once
// Where the bytes of volume n come from: slice n of the data module when the trailer
// lists it, else the volume file "setupNN.bin" in the volume folder.
#include <memory>
#include <string>
#include <vector>

#include "qf_bank.h"
#include "setup_object.h"  // VolumeSlice

// What a copy job needs to open any volume; a copy taken under the setup lock.
struct VolumeLocation
{
  std::vector<VolumeSlice> table;  // slices of the data module's trailer
  std::string modulePath;          // data module file (ANSI)
  std::string volumeFolder;        // with trailing separator (ANSI)
};

// Opens the bank of volume n. False (with the bank's diagnostic written) when it
// cannot be opened.
bool OpenVolumeBank(const VolumeLocation& where, int n, QFBank& bank);

// A stream over entry `entryName` of volume n (decoded when compressed), or nullptr
// when the volume cannot be opened or the entry cannot be read. The stream keeps the
// volume's file open; the bank object is not needed after the call.
std::unique_ptr<QIStream> OpenVolumeEntry(const VolumeLocation& where, int n, const std::string& entryName);

// The volume folder search, done when no trailer lists the volumes: the source
// folder when it holds "setup01.bin", else the data module's folder when that does.
// Both with trailing separator. False when neither holds it.
bool FindVolumeFolder(const std::string& sourceFolder, const std::string& moduleFolder, std::string& volumeFolder);
