// Basic types of the stream library.
#pragma once

#include <cstddef>
#include <cstdint>

// A byte position or size in a stream or file. Signed so that -1 / -2 can mark "unknown" / "to the end".
using QFileSize = int64_t;

// An open file of the file server: valid unless 0 or -1.
using QFileHandle = intptr_t;

// Length argument of the open-by-name calls meaning "up to the end of the file".
constexpr QFileSize QFileSizeToEnd = -2;
