#pragma once
// The file list resource "SETUP_FILE_LIST": which volume holds each source entry.
//
//   u32 count, then count records of
//     name          zero-terminated byte string (ANSI), the source name of the script
//     value         s32, carried into the file item
//     volume index  s8: -1 loose file, 0 data-module resource, 1..127 volume
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "setup_object.h"  // CFileListRecord, CSetupObject

const char kFileListResourceName[] = "SETUP_FILE_LIST";

// Parses the resource bytes. Returns false when the data ends before the count's
// last record; `records` then holds the complete records before the damage.
bool ParseFileList(const void* data, size_t size, std::vector<CFileListRecord>& records);

// Writes the resource bytes for `records` (the kit builder's side).
std::vector<uint8_t> SerializeFileList(const std::vector<CFileListRecord>& records);

// The first record named `name` without regard to A-Z case, or nullptr.
const CFileListRecord* FindFileListRecord(const std::vector<CFileListRecord>& records, const std::string& name);
// The volume index of that record; -1 when there is none.
int8_t VolumeOfEntry(const std::vector<CFileListRecord>& records, const std::string& name);
// True when any record lies in a volume (index above 0).
bool AnyEntryInVolumes(const std::vector<CFileListRecord>& records);

// The configuration's list: loaded from the data module's "SETUP_FILE_LIST" (through
// the configuration's findDataResource service) at most once; a missing resource
// leaves it empty and unloaded, so it is asked again.
void LoadFileList(CSetupObject& setup);
// `name` in the ANSI code page.
int8_t VolumeOfEntry(CSetupObject& setup, const std::string& name);
bool AnyEntryInVolumes(CSetupObject& setup);

// Byte-wise comparison without regard to A-Z case.
bool EqualNoCaseAscii(const std::string& a, const std::string& b);
