#pragma once
// Copies a stored bank entry straight from the bank file: the kernel copies it when no
// checksum is wanted (where the system can), else the file is mapped a window at a time and
// every block is written from the mapping and checksummed where it lies, with no buffer in
// between and no second pass. At most one window (kSpanWindowSize) is mapped at a time, so
// the install memory stays the same whatever the entry's size.
#include <cstdio>

#include "copy_core.h"

constexpr size_t kSpanWindowSize = 8u << 20;

// Copies `span` to the end of `destination` (an unbuffered file opened "wb"). A file that ends
// before the span does, or whose bytes cannot be read, ends with ReadError; a failed write
// with WriteError. `afterChunk` is called per block of at most kCopyChunkSize bytes.
CopyResult CopyStoredSpan(const StoredSpan& span, std::FILE* destination, bool checksum,
                          const CopyChunkCallback& afterChunk);
