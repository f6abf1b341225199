#pragma once
// The previous LZ encoder of the kit builder (greedy with one lazy step, chains of 96):
// the benchmark's reference for speed and compression ratio.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "lz_encoder.h"

std::vector<uint8_t> ReferenceLzEncode(const uint8_t* data, size_t size);
