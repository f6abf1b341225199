// Resampling of 32-bit pixels (BGRA, rows top-down) to another size with a tent filter whose
// width follows the scale: bilinear when enlarging, an area average when shrinking. Pictures
// keep smooth edges and fine detail either way, unlike a nearest-pixel copy.
#pragma once

#include <cstdint>
#include <vector>

// Empty when a size is not positive or the source is too small for sw x sh.
std::vector<uint32_t> ResamplePixels(const std::vector<uint32_t>& source, int sourceWidth, int sourceHeight,
                                     int width, int height);
