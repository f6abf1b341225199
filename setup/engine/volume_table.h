#pragma once
// Volumes appended to the data module, described by the "BANK\0" trailer at its end:
//
//   T+0        5      "BANK" and a zero byte
//   T+5        4      N, the number of appended volumes
//   T+9        4*N    size of slice 1 .. slice N
//   T+9+4N     4      L = 9 + 4N (the trailer's length without this field)
//
// The last four bytes of the module are L, so T = file size - 4 - L. The slices lie
// back to back directly before T: slice N ends at T.
//
// A signed module carries its certificate table after all that (pe_certificate_table.h):
// when the end of the file holds no trailer but a certificate table that ends the file,
// the trailer is looked for just before that table (allowing the zero padding that
// aligns the table to 8 bytes). An unsigned module is read exactly as before.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "setup_object.h"  // VolumeSlice, CSetupObject

const char kVolumeTrailerMagic[5] = {'B', 'A', 'N', 'K', '\0'};
const size_t kVolumeTrailerMagicSize = 5;
const uint32_t kVolumeTrailerFixedSize = 9;  // magic + N
// Volume indices are signed 8-bit, so a trailer never needs more slices than this;
// anything larger is taken as a damaged trailer.
const uint32_t kMaxVolumeSlices = 127;
// Offsets in the trailer are 32-bit: a larger module carries no volumes the reader finds.
const uint64_t kMaxModuleSize = 0xFFFFFFFFu;

// Reads `size` bytes at `position` of the data module; false when they are not all there.
using ReadAtFunction = std::function<bool(uint64_t position, void* out, size_t size)>;

// Finds the trailer of a data module of `fileSize` bytes (at its end, or just before the
// certificate table of a signed module) and returns its slices. A module without a trailer, with another magic (the check is case-sensitive), with
// a length field that does not match N or with slices that do not fit before the
// trailer gives an empty list.
std::vector<VolumeSlice> ReadVolumeTrailer(const ReadAtFunction& readAt, uint64_t fileSize);

// Reads of `size` bytes held in memory (which must outlive the function).
ReadAtFunction MemoryReadAt(const void* data, size_t size);

// The same over a whole module held in memory.
std::vector<VolumeSlice> ReadVolumeTrailerFromMemory(const void* data, size_t size);

// The trailer bytes (magic to L) that describe slices of the given sizes; the kit
// builder appends them after the slices.
std::vector<uint8_t> MakeVolumeTrailer(const std::vector<uint32_t>& sliceSizes);

// Reads the trailer of the data module file `modulePath` (ANSI) into the
// configuration's volume table, writes "setup%02d.bin start=%u size=%u" to the
// diagnostic log per slice and sets the loaded flag whether or not a trailer was found.
void ReadVolumeTable(CSetupObject& setup, const std::string& modulePath);

// Volume n's slice when 1 <= n <= count, else {0, 0}.
VolumeSlice VolumeSliceOf(const std::vector<VolumeSlice>& table, int n);
// Makes volume n's slice the configuration's current selection.
void SelectVolume(CSetupObject& setup, int n);

// "setup%02d.bin" for volume n.
std::string VolumeFileName(int n);
